// The Export page drawn in headless frames over its own document, as the
// settings dialog hosts it; the frame's undoable apply is the host's and is
// played here by setting the document's template.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <imgui.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/ui_memory.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/stem_template_page.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::shell {
namespace {

using ui_testing::HeadlessUi;

class StemTemplatePage : public ::testing::Test {
  protected:
    void SetUp() override {
        ui.frame([this] {
            if (shown) {
                show_stem_template_page(document, "Song", pending, memory);
            }
        });
        ui.frame();
    }
    void press(const char* name) {
        const foundation::ProbedItem* b = ui.probe(name);
        ASSERT_NE(b, nullptr) << name;
        ui.click(b->rect.centre());
    }
    void type(const std::string& text) {
        press("stem.field");
        ui.key_down(ImGuiMod_Ctrl);
        ui.key(ImGuiKey_A);
        ui.key_up(ImGuiMod_Ctrl);
        ui.text(text);
        ui.frame();
    }
    // Whether "Apply to project" takes a click: a click fills `pending`.
    bool apply_takes_a_click() {
        pending.reset();
        press("stem.apply");
        const bool took = pending.has_value();
        return took;
    }
    bool painted(const std::string& text) const {
        for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
            if (t.text == text) {
                return true;
            }
        }
        return false;
    }
    std::string draft() { return memory.text(stem_draft_id(document.meta.stem_export_template)); }

    HeadlessUi ui;
    score::ScoreDocument document;
    std::optional<std::string> pending;
    foundation::UiMemory memory;
    bool shown = true;
};

TEST_F(StemTemplatePage, DraftPreviewApplyAndUndo) {
    EXPECT_NE(ui.probe("stem.preview"), nullptr);
    EXPECT_EQ(ui.probe("stem.error"), nullptr);
    EXPECT_FALSE(apply_takes_a_click());  // the draft equals the template

    // A draft that names two voices alike shows the error in place of the list.
    document.notes.push_back(score::Note{});
    document.notes.back().channel = score::MidiChannel{2};
    type("{{project}}");
    EXPECT_EQ(draft(), "{{project}}");
    EXPECT_NE(ui.probe("stem.error"), nullptr);
    EXPECT_EQ(ui.probe("stem.preview"), nullptr);
    EXPECT_FALSE(apply_takes_a_click());

    // A draft typed survives leaving the page.
    type("{{project}} {{channel_number}}");
    shown = false;
    ui.frame();
    shown = true;
    ui.frame();
    EXPECT_EQ(draft(), "{{project}} {{channel_number}}");
    EXPECT_TRUE(painted("Voice 1  \u2192  Song 1.wav"));
    EXPECT_TRUE(painted("Voice 3  \u2192  Song 3.wav"));
    ASSERT_TRUE(apply_takes_a_click());
    EXPECT_EQ(pending, "{{project}} {{channel_number}}");

    // The host applies it; the next frame's draft is the new template.
    const std::string before = document.meta.stem_export_template;
    document.meta.stem_export_template = *pending;
    ui.frame();
    EXPECT_FALSE(apply_takes_a_click());

    // Undo brings the old template back, and its draft still holds the
    // applied text, so Apply is offered again.
    document.meta.stem_export_template = before;
    ui.frame();
    EXPECT_EQ(draft(), "{{project}} {{channel_number}}");
    EXPECT_TRUE(apply_takes_a_click());
}

TEST_F(StemTemplatePage, ResetOnTheDefaultTemplateLeavesApplyDisabled) {
    // An emptied draft stays empty, and cannot name a file.
    type("");
    ui.key(ImGuiKey_Backspace);
    ui.frame();
    EXPECT_EQ(draft(), "");
    EXPECT_NE(ui.probe("stem.error"), nullptr);

    type("{{channel}} x");
    press("stem.reset");
    ui.frame();
    EXPECT_EQ(draft(), "{{project}} - {{channel}}.wav");
    EXPECT_FALSE(apply_takes_a_click());
}

}  // namespace
}  // namespace velmora::shell
