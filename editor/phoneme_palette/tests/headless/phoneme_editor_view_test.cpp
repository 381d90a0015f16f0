// The phoneme section under real ImGui input, one button change per frame:
// opening, the palette, Enter and Escape, the same-phrase button, selection
// changes and the preview of a blank text.

#include <string>
#include <vector>

#include <imgui.h>

#include <gtest/gtest.h>

#include "editor_host.hpp"
#include "velmora/foundation/theme.hpp"

namespace velmora::phoneme_palette {
namespace {

using testing::centre_of;
using testing::find_text;
using testing::Host;
using ui_testing::HeadlessUi;

// Opens the editor of the selected note on `text`, as "Edit phones…" and typing would.
void open_on(HeadlessUi& ui, Host& host, std::string text) {
    // The editor is opened by writing the state directly, with no click. The frame drawn
    // afterwards lets the caller look up the field, the palette and the buttons straight away,
    // since probes describe what a frame drew.
    host.state.phoneme_edit_note = host.selected;
    host.state.phoneme_text = std::move(text);
    ui.frame();
}

TEST(PhonemeEditorView, OpenThePaletteAndTheKeys) {
    {
        SCOPED_TRACE("Edit phones… fills the planned phones");
        HeadlessUi ui;
        Host host;
        host.attach(ui);
        ASSERT_NE(find_text(ui, "auto"), nullptr);
        EXPECT_EQ(find_text(ui, "override"), nullptr);
        EXPECT_NE(ui.probe("phonemes.chip.row.1"), nullptr);
        EXPECT_EQ(ui.probe("phonemes.reset"), nullptr);  // no override
        EXPECT_EQ(ui.probe("phonemes.text"), nullptr);
        ui.click(centre_of(ui, "phonemes.edit"));
        EXPECT_EQ(host.state.phoneme_text, "k,a");
        EXPECT_EQ(host.state.phoneme_edit_note, host.selected);
        EXPECT_FALSE(host.changed_since);
        // The click stores the note and the text in the state. One more frame is drawn from that
        // state before the field and the palette are looked up.
        ui.frame();
        EXPECT_NE(ui.probe("phonemes.text"), nullptr);
        EXPECT_NE(ui.probe("phonemes.palette"), nullptr);
    }
    {
        SCOPED_TRACE("palette clicks");
        HeadlessUi ui;
        Host host;
        host.attach(ui);
        open_on(ui, host, "");
        // The steps share one editor, so each starts from the text the step before left: ""
        // becomes "a", then "a,N", the pop takes "N" off again, and clear leaves "". Reordering
        // the rows changes the expected texts.
        const struct {
            const char* probe;
            const char* want;
        } steps[] = {{"phonemes.chip.vowels.a", "a"},
                     {"phonemes.chip.coda.N", "a,N"},
                     {"phonemes.pop", "a"},
                     {"phonemes.clear", ""}};
        for (const auto& s : steps) {
            ui.click(centre_of(ui, s.probe));
            EXPECT_EQ(host.state.phoneme_text, s.want) << s.probe;
        }
        // The text is already empty here, yet the button still gives its hover text. The pointer
        // has to rest on it while time passes before the text can be read.
        ui.move(centre_of(ui, "phonemes.pop"));
        ui.advance(1.0f);
        EXPECT_EQ(ui.probe("phonemes.pop")->hover_text, "Pop last phone");
        EXPECT_EQ(host.state.phoneme_text, "");
        EXPECT_EQ(host.state.phoneme_edit_note, host.selected);
        // Palette clicks edit the text in the state and leave the document alone until something
        // applies it.
        EXPECT_FALSE(host.changed_since);
    }
    {
        SCOPED_TRACE("Enter in the field applies");
        HeadlessUi ui;
        Host host;
        host.attach(ui);
        open_on(ui, host, "");
        // The click gives the field the keyboard focus, without which the typed characters and
        // Enter would not reach it.
        ui.click(centre_of(ui, "phonemes.text"));
        ui.text("k, o ");
        EXPECT_EQ(host.state.phoneme_text, "k, o ");
        EXPECT_FALSE(host.changed_since);
        ui.key(ImGuiKey_Enter);
        // Applying trims the ends and keeps the inside: "k, o " is stored as "k, o", with the
        // blank after the comma.
        EXPECT_EQ(host.override_of(0), "k, o");
        EXPECT_EQ(host.state.phoneme_edit_note, std::nullopt);
        EXPECT_TRUE(host.changed_since);
        // The badge and the reset button depend on the stored override, so they are looked up in a
        // frame drawn after Enter has stored it.
        ui.frame();
        EXPECT_NE(ui.probe("phonemes.badge"), nullptr);
        EXPECT_NE(ui.probe("phonemes.reset"), nullptr);
    }
    {
        SCOPED_TRACE("Escape beats Apply in the same frame");
        HeadlessUi ui;
        Host host;
        host.attach(ui);
        open_on(ui, host, "k,a,N");
        ui.move(centre_of(ui, "phonemes.apply"));
        // An ImGui button fires on release by default, so holding the mouse down on Apply applies
        // nothing yet.
        ui.press();
        // The release and Escape in one frame.
        ImGuiIO& io = ImGui::GetIO();
        // ImGui normally spreads queued input over several frames. With that on, Escape and the
        // release could land in different frames, and the test would not show which of the two
        // wins.
        io.ConfigInputTrickleEventQueue = false;
        io.AddKeyEvent(ImGuiKey_Escape, true);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        ui.frame();
        EXPECT_EQ(host.override_of(0), std::nullopt);
        EXPECT_EQ(host.state.phoneme_edit_note, std::nullopt);
        EXPECT_EQ(host.state.phoneme_text, "k,a,N");
        EXPECT_FALSE(host.changed_since);
    }
    {
        SCOPED_TRACE("Apply alone applies");
        HeadlessUi ui;
        Host host;
        host.attach(ui);
        open_on(ui, host, "k,a,N");
        // The same text without Escape. It shows that the click on Apply does store the override,
        // so the result above is due to Escape.
        ui.click(centre_of(ui, "phonemes.apply"));
        EXPECT_EQ(host.override_of(0), "k,a,N");
        EXPECT_TRUE(host.changed_since);
    }
}

TEST(PhonemeEditorView, SamePhraseSelectionAndBlankText) {
    const foundation::Theme theme;
    {
        SCOPED_TRACE("Same phrase (3)");
        HeadlessUi ui;
        Host host;
        // With this scope the apply targets are the matching notes as well as the selected one,
        // three here, which is the number in the button's label.
        host.scope.scope = sinsy::apply_scope::ApplyScope::Same;
        host.attach(ui);
        open_on(ui, host, "k,a");
        const foundation::ProbedItem* same = ui.probe("phonemes.same_phrase");
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(same->hover_text, std::nullopt);  // shown only on hover
        // The width is that of the label plus the frame padding on both sides, so a different
        // count or wording of another width would fail here.
        EXPECT_FLOAT_EQ(same->rect.width(), ImGui::CalcTextSize("Same phrase (3)").x +
                                                2.0f * ImGui::GetStyle().FramePadding.x);
        ui.move(centre_of(ui, "phonemes.same_phrase"));
        ui.advance(1.0f);
        // The probe is looked up again because the hover text belongs to a frame drawn after the
        // pointer moved.
        EXPECT_EQ(ui.probe("phonemes.same_phrase")->hover_text,
                  "Apply this phone override to matching phrases on this voice");
        ui.press();
        ui.release();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(host.override_of(i), "k,a") << i;
        }
        // None of the three notes had timing offsets, so there is no count to report.
        EXPECT_EQ(host.state.retargeted_offset_notes, std::nullopt);
        EXPECT_TRUE(host.changed_since);
    }
    {
        SCOPED_TRACE("the editor stays with its note");
        HeadlessUi ui;
        Host host;
        host.attach(ui);
        ui.click(centre_of(ui, "phonemes.edit"));
        ui.frame();
        ui.click(centre_of(ui, "phonemes.text"));
        // End puts the caret behind "k,a" wherever the click left it, so ",i" is appended and not
        // inserted in the middle.
        ui.key(ImGuiKey_End);
        ui.text(",i");
        EXPECT_EQ(host.state.phoneme_text, "k,a,i");
        // Only the selection moves. The state still names the first note as the one being edited,
        // so the second note's section is drawn closed, and going back shows the editor with its
        // typed text.
        host.selected = host.ids[1];
        ui.frame();
        ui.frame();
        EXPECT_EQ(ui.probe("phonemes.text"), nullptr);
        EXPECT_NE(ui.probe("phonemes.edit"), nullptr);
        host.selected = host.ids[0];
        ui.frame();
        EXPECT_NE(ui.probe("phonemes.text"), nullptr);
        EXPECT_EQ(host.state.phoneme_text, "k,a,i");
        EXPECT_FALSE(host.changed_since);
    }
    // An empty text and one made of separators hold no phones either way and must give the same
    // message.
    for (const char* blank : {"", ",  ,"}) {
        SCOPED_TRACE(std::string("blank text \"") + blank + "\"");
        HeadlessUi ui;
        Host host;
        // The stored override gives the auto button something to clear, so the click counts as a
        // change to the document.
        host.document.note(host.ids[0])->phoneme_override = "k,a";
        host.attach(ui);
        open_on(ui, host, blank);
        const foundation::Text* message = find_text(ui, "empty phoneme override");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->colour, theme.error);
        EXPECT_EQ(ui.probe("phonemes.chip_row"), nullptr);
        ui.move(centre_of(ui, "phonemes.auto"));
        ui.advance(1.0f);
        EXPECT_EQ(ui.probe("phonemes.auto")->hover_text, "Clear override");
        ui.press();
        ui.release();
        EXPECT_EQ(host.override_of(0), std::nullopt);
        EXPECT_EQ(host.state.phoneme_edit_note, std::nullopt);
        EXPECT_TRUE(host.changed_since);
    }
    {
        SCOPED_TRACE("a stored override that does not parse");
        HeadlessUi ui;
        Host host;
        // Stored directly, without the editor. The badge tells that an override exists, not that
        // it parses, so it appears together with the error.
        host.document.note(host.ids[0])->phoneme_override = "xyz";
        host.attach(ui);
        EXPECT_NE(ui.probe("phonemes.badge"), nullptr);
        const foundation::Text* message = find_text(ui, "unsupported phones: xyz");
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->colour, theme.error);
        EXPECT_NE(find_text(ui, "—"), nullptr);
        ui.click(centre_of(ui, "phonemes.reset"));
        EXPECT_EQ(host.override_of(0), std::nullopt);
        EXPECT_TRUE(host.changed_since);
        ui.frame();
        EXPECT_NE(find_text(ui, "auto"), nullptr);
    }
    {
        SCOPED_TRACE("Cancel keeps the note and the text");
        HeadlessUi ui;
        Host host;
        host.attach(ui);
        open_on(ui, host, "xyz");
        // No override is stored here, so the message comes from the text in the open editor.
        EXPECT_NE(find_text(ui, "unsupported phones: xyz"), nullptr);
        ui.click(centre_of(ui, "phonemes.cancel"));
        EXPECT_EQ(host.state.phoneme_edit_note, std::nullopt);
        // Cancel closes the editor by resetting the note id. The text stays behind in the state
        // without being applied.
        EXPECT_EQ(host.state.phoneme_text, "xyz");
        EXPECT_EQ(host.override_of(0), std::nullopt);
        EXPECT_FALSE(host.changed_since);
    }
}

}  // namespace
}  // namespace velmora::phoneme_palette
