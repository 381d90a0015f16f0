// The "Import score" dialog of the real application over the fakes, drawn
// inside headless ImGui frames on a 1280 × 800 display.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>  // FindWindowByName, HasCloseButton

#include "../app_fixture.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/score/voices.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::app {
namespace {

using score::MidiChannel;
using ui_testing::HeadlessUi;

// Drives the import dialog through headless frames and checks what it draws, what a cancel leaves
// behind and which job an import queues. SetUp starts the application and draws a first frame;
// `open` then puts a dialog state straight into the panels, and `press` and `pick` click on items
// found by their probe names. Probes answer for what was drawn last, so a changed state needs a
// frame before it can be looked up. The fixture, the dialog state and the queued job share one
// byte buffer, whose reference count tells who still holds it.
class ImportDialog : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        app = start();
        ASSERT_NE(app, nullptr);
        // A known text, so that the status checks below can pass only after an action has written
        // its own.
        app->status = "before";
        // The draw function is handed over once; the later calls of `frame` without an argument
        // draw the dialog through it again.
        ui.frame([this] { app->import_dialog_frame(); });
    }

    // Skips the file picking and reading and sets the state directly. The first pitched channel
    // becomes the source, as 0 does for {0, 2}; an empty list leaves the source unset, since
    // `front` may not be called on it.
    void open(im_export::FormatHint format, std::vector<MidiChannel> pitched) {
        // Read before the initializer below moves `format` away. The two MusicXML options start
        // switched on for that format alone.
        const bool musicxml = std::holds_alternative<im_export::FormatHint::MusicXml>(format);
        app->panels.import_dialog = app_state::ImportDialogState{
            .path = "/songs/song.mid",
            .bytes = bytes,
            .format = std::move(format),
            .pitched_channels = pitched,
            .source_channel = pitched.empty() ? std::nullopt : std::optional(pitched.front()),
            .destination_channel = MidiChannel{0},
            .cast_id = "",
            .auto_slur = true,
            .filter_unvoiced = musicxml,
            .unroll_lyrics = musicxml,
        };
        ui.frame();
        ui.frame();  // the auto-sized window is measured on its first frame
    }
    // An item that was not drawn is a fatal failure, which ends this helper but not the test that
    // called it.
    void press(const char* name) {
        const foundation::ProbedItem* b = ui.probe(name);
        ASSERT_NE(b, nullptr) << name;
        ui.click(b->rect.centre());
    }
    // Picks entry `entry` of the combo probed as `combo`.
    void pick(const char* combo, const std::string& entry) {
        press(combo);
        // Gives the opened list a frame to be drawn before one of its entries is probed.
        ui.frame();
        press(entry.c_str());
        ui.frame();
    }

    // Declared before `app` and therefore destroyed after it, so the headless UI outlives the
    // application drawn in it.
    HeadlessUi ui;
    std::unique_ptr<VelmoraApp> app;
    // The tests look at the buffer's address and reference count, not at its contents.
    workers::SharedBytes bytes =
        std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'M', 'T'});
};

// The two MusicXML rows follow the format and the warning follows the empty channel list; the five
// named controls must be there in both cases.
TEST_F(ImportDialog, TheWindowTheFormatsAndTheWarning) {
    struct Case {
        const char* what;
        im_export::FormatHint format;
        std::vector<MidiChannel> pitched;
        bool musicxml_rows;
        bool warning;
    };
    const Case cases[] = {
        {"midi", im_export::FormatHint::Midi{}, {MidiChannel{1}}, false, false},
        {"musicxml, nothing pitched", im_export::FormatHint::MusicXml{}, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.format, c.pitched);
        EXPECT_EQ(ui.probe("import.filter_unvoiced") != nullptr, c.musicxml_rows);
        EXPECT_EQ(ui.probe("import.unroll_lyrics") != nullptr, c.musicxml_rows);
        EXPECT_EQ(ui.probe("import.warning") != nullptr, c.warning);
        for (const char* name : {"import.source", "import.destination", "import.cast",
                                 "import.cancel", "import.import"}) {
            EXPECT_NE(ui.probe(name), nullptr) << name;
        }
        const foundation::ProbedItem* window = ui.probe("import.window");
        ASSERT_NE(window, nullptr);
        EXPECT_NEAR(window->rect.width(), 460.0f, 0.5f);
        // The close button and the window flags leave no probed item, so they are read from
        // ImGui's own window record.
        const ImGuiWindow* w = ImGui::FindWindowByName("Import score");
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->HasCloseButton);
        constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoCollapse |
                                            ImGuiWindowFlags_NoResize |
                                            ImGuiWindowFlags_AlwaysAutoResize;
        // Masking first means that the three flags must be set together, while other flags on the
        // window do not matter.
        EXPECT_EQ(w->Flags & kFixed, kFixed);
    }
}

TEST_F(ImportDialog, CancelDropsTheImportAndLeavesTheDocument) {
    const workers::DocumentSnapshot before = app->document;
    open(im_export::FormatHint::Midi{}, {MidiChannel{0}, MidiChannel{2}});
    press("import.cancel");
    EXPECT_FALSE(app->panels.import_dialog.has_value());
    EXPECT_EQ(app->status, "Import cancelled");
    // Compares the snapshot handles and not the documents behind them: a cancel may not even swap
    // in an equal copy.
    EXPECT_EQ(app->document, before);
    EXPECT_TRUE(app->undo.undo_snapshots().empty());
    EXPECT_EQ(bytes.use_count(), 1);  // the dialog let go of the file
    // The state is already gone; this frame is drawn without it, so the probe below cannot find
    // the old window.
    ui.frame();
    EXPECT_EQ(ui.probe("import.window"), nullptr);
    EXPECT_TRUE(gate->started_jobs().empty());
}

TEST_F(ImportDialog, ImportQueuesTheJobWithTheChosenOptions) {
    const models::ModelCatalog& catalog = models::catalog();
    ASSERT_FALSE(catalog.models.empty());
    const models::ModelMetadata& model = catalog.models.front();
    // One registered format, which the job must carry along: its list is checked for size 1 below.
    app->plugin_io_formats = {im_export::PluginIoFormat{}};
    open(im_export::FormatHint::MusicXml{}, {MidiChannel{0}, MidiChannel{2}});

    // Source channel 2 (shown as "Ch 3"), mapped to voice channel 4.
    app->panels.import_dialog->source_channel = MidiChannel{2};
    app->panels.import_dialog->destination_channel = MidiChannel{4};

    // A click on a catalogue model's name sets the cast and closes the list.
    pick("import.cast", "import.cast." + model.id);
    EXPECT_EQ(app->panels.import_dialog->cast_id, score::voices::cast_id_from_model_id(model.id));
    // With this flag ImGui ignores the name and reports any popup open at this level, so the model
    // list must have closed.
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    EXPECT_EQ(ui.probe(("import.cast." + model.id).c_str()), nullptr);

    // Taken while the dialog is open, so the count includes at least the fixture's and the dialog
    // state's references. After the import the job's reference stands in for the dialog's, and the
    // count may not have dropped.
    const long refs = bytes.use_count();
    press("import.import");
    EXPECT_FALSE(app->panels.import_dialog.has_value());
    EXPECT_EQ(app->status, "Importing score\u2026");
    // The gate records a job when it starts, so the list is read only after one start has been
    // seen.
    ASSERT_TRUE(gate->wait_started(1));
    const std::vector<workers::IoJob> jobs = gate->started_jobs();
    ASSERT_EQ(jobs.size(), 1U);
    const auto* job = std::get_if<workers::ImportScore>(&jobs.front());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->path, "/songs/song.mid");
    // Equal addresses show that the file's bytes were shared with the job and not copied.
    EXPECT_EQ(job->bytes.get(), bytes.get());
    EXPECT_EQ(job->formats.size(), 1U);
    const im_export::ImportOptions& o = job->options;
    EXPECT_EQ(o.source_channel, MidiChannel{2});
    EXPECT_EQ(o.target_channel, MidiChannel{4});
    EXPECT_EQ(o.cast_id, score::voices::cast_id_from_model_id(model.id));
    EXPECT_EQ(o.cast_name, model.name);
    EXPECT_FALSE(o.language.has_value());
    EXPECT_TRUE(std::holds_alternative<im_export::FormatHint::MusicXml>(o.hint));
    EXPECT_TRUE(o.auto_slur_melisma);
    EXPECT_TRUE(o.filter_unvoiced_notes);
    EXPECT_TRUE(o.unroll_lyrics);
    // The state let go of its reference; the queued job (and the gate's
    // record of it) hold the same buffer.
    EXPECT_GE(bytes.use_count(), refs);
    ui.frame();
    EXPECT_EQ(ui.probe("import.window"), nullptr);
}

TEST_F(ImportDialog, UnassignedAndAllChannelsGiveNoCastAndNoTarget) {
    open(im_export::FormatHint::Midi{}, {MidiChannel{0}});
    // Gives the pick of "unassigned" something to clear.
    app->panels.import_dialog->cast_id = "zz";
    app->panels.import_dialog->destination_channel = MidiChannel{3};
    ui.frame();
    pick("import.cast", "import.cast.unassigned");
    EXPECT_EQ(app->panels.import_dialog->cast_id, "");
    app->panels.import_dialog->source_channel.reset();
    press("import.import");
    ASSERT_TRUE(gate->wait_started(1));
    const std::vector<workers::IoJob> jobs = gate->started_jobs();
    const auto* job = std::get_if<workers::ImportScore>(&jobs.front());
    ASSERT_NE(job, nullptr);
    EXPECT_FALSE(job->options.cast_id.has_value());
    EXPECT_FALSE(job->options.cast_name.has_value());
    EXPECT_FALSE(job->options.source_channel.has_value());
    // The destination still holds channel 3 in the dialog state, but with no single source channel
    // there is nothing to map and the target is left out.
    EXPECT_FALSE(job->options.target_channel.has_value());
    EXPECT_FALSE(job->options.filter_unvoiced_notes);
    EXPECT_FALSE(job->options.unroll_lyrics);
}

}  // namespace
}  // namespace velmora::app
