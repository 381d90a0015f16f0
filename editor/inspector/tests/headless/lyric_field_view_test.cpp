// The lyric field under real ImGui input: the commit rules and the
// toolkit's traps (Escape deactivates, Tab cycles focus, a click elsewhere
// may move the selection before the field reports its deactivation).

#include <gtest/gtest.h>

#include "inspector_host.hpp"

namespace velmora::inspector {
namespace {

using testing::centre_of;
using testing::Host;
using ui_testing::HeadlessUi;

TEST(LyricFieldView, EnterTabEscapeAndFocusLoss) {
    {
        SCOPED_TRACE("\"la li lo\" and Enter fill three notes");
        HeadlessUi ui;
        Host host;
        const auto ids = host.add_song({std::nullopt, std::nullopt, std::nullopt});
        host.selection = {ids[0]};
        host.attach(ui);
        ui.click(centre_of(ui, "inspector.lyric"));
        ui.text("la li lo");
        EXPECT_EQ(host.lyric(ids[0]), "<none>");  // nothing before the commit
        host.changed_since = false;
        ui.key(ImGuiKey_Enter);
        EXPECT_TRUE(host.changed_since);
        EXPECT_EQ(host.lyric(ids[0]), "la");
        EXPECT_EQ(host.lyric(ids[1]), "li");
        EXPECT_EQ(host.lyric(ids[2]), "lo");
        EXPECT_EQ(host.state.lyric_text, "la");
    }
    {
        SCOPED_TRACE("Tab moves the focus to the next note's field");
        HeadlessUi ui;
        Host host;
        const auto ids = host.add_song({"a", "b", "c"});
        host.selection = {ids[0]};
        host.attach(ui);
        ui.click(centre_of(ui, "inspector.lyric"));
        ui.key(ImGuiKey_End);
        ui.text("x");
        ui.key_down(ImGuiKey_Tab);
        EXPECT_EQ(host.lyric(ids[0]), "ax");
        EXPECT_EQ(host.selection, std::set<score::NoteId>{ids[1]});
        ui.key_up(ImGuiKey_Tab);  // this frame asks for the focus,
        ui.frame();               // this one gives it (a field focused by the
        ui.text("yo");            // toolkit ignores that frame's characters)
        ui.key(ImGuiKey_Enter);
        EXPECT_EQ(host.lyric(ids[1]), "yo");
        EXPECT_EQ(host.lyric(ids[0]), "ax");
    }
    {
        SCOPED_TRACE("Tab at the channel's last note keeps the selection and the focus");
        HeadlessUi ui;
        Host host;
        const auto ids = host.add_song({"a", "b", "c"});
        host.selection = {ids[2]};
        host.attach(ui);
        ui.click(centre_of(ui, "inspector.lyric"));
        ui.key(ImGuiKey_End);
        ui.text("z");
        ui.key(ImGuiKey_Tab);
        ui.frame();
        EXPECT_EQ(host.lyric(ids[2]), "cz");
        EXPECT_EQ(host.selection, std::set<score::NoteId>{ids[2]});
        EXPECT_TRUE(ImGui::GetIO().WantTextInput);
        ui.text("q");
        ui.key(ImGuiKey_Enter);
        EXPECT_EQ(host.lyric(ids[2]), "czq");
    }
    {
        SCOPED_TRACE("Escape restores the lyric and commits nothing");
        HeadlessUi ui;
        Host host;
        const auto ids = host.add_song({"a", "b", "c"});
        host.selection = {ids[0]};
        host.attach(ui);
        ui.click(centre_of(ui, "inspector.lyric"));
        ui.text("zz");
        host.changed_since = false;
        ui.key(ImGuiKey_Escape);
        ui.frame();
        EXPECT_FALSE(host.changed_since);
        EXPECT_EQ(host.lyric(ids[0]), "a");
        EXPECT_EQ(host.state.lyric_text, "a");
        EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    }
}

TEST(LyricFieldView, AClickThatMovesTheSelectionCommitsToTheNoteTypedFor) {
    // Drawn before the panel and selecting on press, the other widget moves
    // the selection before the field can report its deactivation: the field
    // of the first note is never drawn again.
    const struct {
        const char* name;
        bool on_press;
        bool first;
    } cases[] = {{"a later widget selecting on click", false, false},
                 {"a later widget selecting on press", true, false},
                 {"an earlier widget selecting on press", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessUi ui;
        Host host;
        const auto ids = host.add_song({"a", "b", "c"});
        host.selection = {ids[0]};
        host.other_note = ids[2];
        host.other_on_press = c.on_press;
        host.other_first = c.first;
        host.attach(ui);
        ui.click(centre_of(ui, "inspector.lyric"));
        ui.key(ImGuiKey_End);
        ui.text("m");
        host.changed_since = false;
        ui.click(ImVec2(640.0f, 670.0f));  // the other widget
        ui.frame();
        EXPECT_EQ(host.selection, std::set<score::NoteId>{ids[2]});
        EXPECT_EQ(host.lyric(ids[0]), "am");
        EXPECT_EQ(host.lyric(ids[2]), "c");
        EXPECT_TRUE(host.changed_since);
        EXPECT_EQ(host.state.lyric_note, ids[2]);
        EXPECT_EQ(host.state.lyric_text, "c");
    }
}

}  // namespace
}  // namespace velmora::inspector
