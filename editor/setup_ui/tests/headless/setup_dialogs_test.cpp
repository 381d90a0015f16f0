/*
 * Drives the runtime dialog and the voice-model dialog through a headless UI, clicking and typing
 * into them and reading back what was painted. In each test a small host struct keeps the dialog's
 * state between frames, draws it as the UI's body and collects the requests or actions it answers.
 * Widgets are found by probe name or by painted text, so frames must have run before the first
 * lookup, and again after a test changes the host's fields, or the lookup sees the older picture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/setup_dialogs/testing/dialog_fixture.hpp"
#include "velmora/setup_ui/model_dialog.hpp"
#include "velmora/setup_ui/runtime_dialog.hpp"
#include "velmora/ui_testing/fake_platform.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::setup_ui {
namespace {

namespace fixture = setup_dialogs::testing;
using app_state::ModelDialogAction;
using setup_dialogs::initial_model_selection;
using setup_dialogs::kRuntimeCudaHint;
using setup_dialogs::ModelDialogFields;
using setup_dialogs::ModelDialogInputs;
using ui_testing::HeadlessUi;

// Returns a reference, so a missing probe needs an object that outlives the call: the static empty
// item. The failure is recorded and the test carries on with an empty rectangle.
const foundation::ProbedItem& probe(const HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    EXPECT_NE(item, nullptr) << name;
    static const foundation::ProbedItem none;
    return item != nullptr ? *item : none;
}

// A click, and the frames that draw what it changed.
void click(HeadlessUi& ui, ImVec2 at) {
    ui.click(at);
    ui.frame();
    ui.frame();
}

// Clicks the centre of the probed rectangle, whether or not the widget there is enabled, which is
// how the greyed buttons are tested.
void click(HeadlessUi& ui, std::string_view name) {
    click(ui, probe(ui, name).rect.centre());
}

// Matches the whole text, not a part, and gives the first hit. The result is a copy, so it stays
// usable after later frames have been painted.
std::optional<foundation::Text> text_op(const HeadlessUi& ui, std::string_view text) {
    for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
        if (t.text == text) {
            return t;
        }
    }
    return std::nullopt;
}

void settle(HeadlessUi& ui) {
    // ImGui sizes a fitted window from content measured in an earlier frame, so positions read
    // after the very first frame could still move.
    for (int i = 0; i < 3; ++i) {
        ui.frame();
    }
}

// The runtime dialog over the built-in host list, its requests kept.
struct RuntimeWindow {
    bool open = true;
    std::size_t selection = 0;
    // The spaces around the path are deliberate: the request must carry "/r", while the field
    // itself keeps its text as typed.
    std::string folder = "  /r  ";
    bool busy = false;
    std::vector<const runtime::catalog::RuntimeMetadata*> host = runtime::catalog::host_runtimes();
    std::vector<runtime::install::RuntimeInstallRequest> requests;

    void draw() {
        const app_state::RuntimeAnswer answer =
            show_runtime_dialog(open, selection, folder, busy, host);
        // Every request is kept, so a test can tell one install from two and see that a greyed
        // button adds none.
        if (answer.request) {
            requests.push_back(*answer.request);
        }
    }
};

TEST(RuntimeDialog, InstallsKeepTheDialogOpen) {
    HeadlessUi ui;
    ui.set_host_window(false);
    RuntimeWindow w;
    ui.set_body([&w] { w.draw(); });
    settle(ui);

    EXPECT_TRUE(text_op(ui, "cpu 1.24.1"));
    EXPECT_FALSE(text_op(ui, std::string(kRuntimeCudaHint)));
    // Opens the popup, whose entries are painted only while it is open; the next lookups depend on
    // that.
    click(ui, "runtime.combo");
    EXPECT_TRUE(text_op(ui, "openvino · linux"));
    click(ui, text_op(ui, "cuda · linux")->rect.centre());
    // The cuda entry is the second in the host list, so its index is 1.
    EXPECT_EQ(w.selection, 1u);
    const std::optional<foundation::Text> hint = text_op(ui, std::string(kRuntimeCudaHint));
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->colour, ui.toolkit().theme.warning);

    click(ui, "runtime.install");
    ASSERT_EQ(w.requests.size(), 1u);
    // The package follows the new selection, and the folder arrives without its surrounding
    // spaces.
    EXPECT_EQ(w.requests[0], (runtime::install::RuntimeInstallRequest{"onnxruntime-gpu", "/r"}));
    EXPECT_TRUE(w.open);
    EXPECT_NE(ui.probe("runtime.window"), nullptr);

    // Greyed while a job runs.
    w.busy = true;
    // Draws the dialog once with the new flag, so that the click meets the button already greyed.
    ui.frame();
    click(ui, "runtime.install");
    EXPECT_EQ(w.requests.size(), 1u);

    // Typing edits the setting in place.
    click(ui, "runtime.directory");
    // ImGui sets this while a text field is active, so it shows that the click gave the field the
    // keyboard.
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    // The click leaves the caret where it landed; End moves it behind the trailing spaces, so "x"
    // comes last.
    ui.key(ImGuiKey_End);
    ui.text("x");
    ui.frame();
    EXPECT_EQ(w.folder, "  /r  x");

    // An empty host list: "Unavailable", and Install gives nothing.
    w.busy = false;
    // Only the list is emptied and the selection is not reset, so the dialog has to cope with an
    // index that names no entry.
    w.host.clear();
    ui.frame();
    EXPECT_TRUE(text_op(ui, "Unavailable"));
    click(ui, "runtime.install");
    EXPECT_EQ(w.requests.size(), 1u);
}

// The voice-model dialog over the fixture catalogue, as the host runs it:
// "Later" and the use of an installed copy close it.
struct CastsWindow {
    // Must be declared before `selection`, whose initialiser reads it; members are initialised in
    // declaration order.
    models::ModelCatalog catalog = fixture::catalog();
    fixture::Folder folder;
    bool open = true;
    std::size_t selection = initial_model_selection(catalog);
    bool terms_accepted = false;
    bool use_for_active_voice = true;
    bool busy = false;
    ui_testing::FakeLauncher launcher;
    ui_testing::FakeRepaint repaint;
    std::vector<ModelDialogAction> actions;

    void draw() {
        // The dialog writes the selection and the two flags back into this struct through the
        // fields, while the inputs carry what it reads.
        const app_state::ModelDialogAnswer answer = show_model_dialog(
            open, ModelDialogFields{selection, terms_accepted, use_for_active_voice},
            ModelDialogInputs{catalog, folder.settings, score::MidiChannel{}, busy}, launcher,
            repaint);
        if (answer.action) {
            actions.push_back(*answer.action);
            if (std::holds_alternative<ModelDialogAction::UseInstalled>(answer.action->value)) {
                open = false;
            }
        }
        if (answer.close) {
            open = false;
        }
    }
};

TEST(ModelDialog, RowsTermsInstallAndUse) {
    HeadlessUi ui;
    ui.set_host_window(false);
    CastsWindow w;
    ui.set_body([&w] { w.draw(); });
    settle(ui);

    const foundation::Rect window = probe(ui, "casts.window").rect;
    EXPECT_FLOAT_EQ(window.width(), kModelDialogWidth);
    EXPECT_FLOAT_EQ(window.height(), kModelDialogHeight);
    // The catalogue's column is 190 × 390 and the pane at least 470 × 390.
    const foundation::Rect column = probe(ui, "casts.catalog").rect;
    EXPECT_FLOAT_EQ(column.width(), 190.0f);
    EXPECT_FLOAT_EQ(column.height(), 390.0f);
    EXPECT_GE(probe(ui, "casts.pane").rect.width(), 470.0f);
    EXPECT_GE(probe(ui, "casts.pane").rect.height(), 390.0f);
    EXPECT_EQ(w.selection, 1u);
    EXPECT_TRUE(text_op(ui, "Voice B"));
    EXPECT_TRUE(text_op(ui, "Full model: T + P + S + V"));

    // A terms link opens its page; a row click withdraws the terms.
    click(ui, text_op(ui, "Alpha terms")->rect.centre());
    // Compares the whole list, so the click must have opened this page and no other.
    EXPECT_EQ(w.launcher.opened, std::vector<std::string>{"https://example.org/alpha"});
    click(ui, "casts.terms");
    EXPECT_TRUE(w.terms_accepted);
    click(ui, "casts.row.1");
    EXPECT_FALSE(w.terms_accepted);
    // The terms were just withdrawn, so this click must give no action; once they are accepted
    // again, the same click gives exactly one.
    click(ui, "casts.install");
    EXPECT_TRUE(w.actions.empty());
    click(ui, "casts.terms");
    click(ui, "casts.install");
    ASSERT_EQ(w.actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ModelDialogAction::Install>(w.actions[0].value));
    EXPECT_TRUE(w.open);

    // Busy: both actions greyed, the spinner turns and asks for frames.
    w.busy = true;
    // Drops the requests of earlier frames, so anything found below was asked for by the busy
    // frame.
    w.repaint.after_requests.clear();
    ui.frame();
    EXPECT_FALSE(w.repaint.after_requests.empty());
    click(ui, "casts.install");
    click(ui, "casts.use_installed");
    // Still the one action from before: neither click got through while busy.
    EXPECT_EQ(w.actions.size(), 1u);
    w.busy = false;

    // An installed copy: the parts in green, and "Use installed" closes.
    const std::filesystem::path installed = w.folder.install_voice("B");
    ui.frame();
    for (const models::ModelPart part : models::kModelParts) {
        EXPECT_NE(ui.probe("casts.part." + std::string(models::part_name(part))), nullptr);
    }
    const std::optional<foundation::Text> cell = text_op(ui, "Installed");
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->colour, kInstalledColour);
    click(ui, "casts.use_installed");
    ASSERT_EQ(w.actions.size(), 2u);
    // Compares the entire action, including the path install_voice returned, so the dialog must
    // have found that very copy.
    EXPECT_EQ(w.actions[1], (ModelDialogAction{ModelDialogAction::UseInstalled{
                                "B", "Voice B", installed, score::MidiChannel{}}}));
    // The dialog is closed by the host's draw() on seeing this action.
    EXPECT_FALSE(w.open);
}

TEST(ModelDialog, LaterLanguagesAndAnEmptyCatalogue) {
    HeadlessUi ui;
    ui.set_host_window(false);
    CastsWindow w;
    // Set before the first frame, so the dialog is drawn in Vietnamese from the start.
    w.folder.settings.language = settings::UiLanguage::Vietnamese;
    ui.set_body([&w] { w.draw(); });
    settle(ui);
    EXPECT_TRUE(text_op(ui, "Đủ model: T + P + S + V"));
    EXPECT_TRUE(text_op(ui, "Danh mục"));

    // Without models: the pane's text, and "Later" still closes.
    w.catalog.models.clear();
    ui.frame();
    EXPECT_TRUE(text_op(ui, "Danh mục không có giọng nào."));
    EXPECT_EQ(ui.probe("casts.row.0"), nullptr);
    // The short pane keeps its height, the list its column.
    EXPECT_GE(probe(ui, "casts.pane").rect.width(), 470.0f);
    EXPECT_FLOAT_EQ(probe(ui, "casts.pane").rect.height(), 390.0f);
    EXPECT_FLOAT_EQ(probe(ui, "casts.catalog").rect.height(), 390.0f);
    // click() also expects the probe to exist, so both buttons must still be drawn with no models
    // and yet give no action.
    click(ui, "casts.install");
    click(ui, "casts.use_installed");
    EXPECT_TRUE(w.actions.empty());
    // This takes the other way out, answer.close, which carries no action.
    click(ui, "casts.later");
    EXPECT_FALSE(w.open);
}

}  // namespace
}  // namespace velmora::setup_ui
