/*
 * Checks which text a note shows and in what colour. lyric_text decides from the note, three flags
 * and the width in view, and returns no value where nothing is to be drawn. visible_width gives
 * that kind of width by cutting a body to the grid's left and right edges.
 */
#include "velmora/piano_roll/note_text.hpp"

#include <gtest/gtest.h>

#include "note_fixture.hpp"

namespace velmora::piano_roll {
namespace {

TEST(NoteText, LyricsAndTheEllipsisNeedRoom) {
    score::Note sung = testing::note(1, 0, 480);
    sung.lyric = "là";
    const score::Note bare = testing::note(2, 0, 480);
    struct Case {
        const char* name;
        // A reference, so both notes have to outlive the table.
        const score::Note& note;
        bool active;
        bool selected;
        bool editing;
        float visible;
        std::optional<NoteText> text;
    };
    // A lyric shows at 20 points and not at 12. The ellipsis needs 29, and also a selected note of
    // the active channel. Editing hides the text even with 200 points in view.
    const Case cases[] = {
        {"lyric, 20 visible", sung, true, false, false, 20.0f, NoteText{"là", {255, 255, 255}}},
        {"lyric, 12 visible", sung, true, false, false, 12.0f, std::nullopt},
        {"ghost lyric", sung, false, false, false, 20.0f, NoteText{"là", {100, 116, 139}}},
        {"editing", sung, true, true, true, 200.0f, std::nullopt},
        {"selected, none, 28", bare, true, true, false, 28.0f, std::nullopt},
        {"selected, none, 29", bare, true, true, false, 29.0f, NoteText{"…", {255, 255, 255, 120}}},
        {"unselected, none", bare, true, false, false, 200.0f, std::nullopt},
        {"ghost, selected, none", bare, false, true, false, 200.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lyric_text(c.note, c.active, c.selected, c.editing, c.visible), c.text) << c.name;
    }
    const foundation::Rect grid{ImVec2(56, 0), ImVec2(500, 400)};
    // The part from 56 to 80 is in view, 24 points; the next body keeps 490 to 500.
    EXPECT_EQ(visible_width(foundation::Rect{ImVec2(40, 10), ImVec2(80, 26)}, grid), 24.0f);
    EXPECT_EQ(visible_width(foundation::Rect{ImVec2(490, 10), ImVec2(600, 26)}, grid), 10.0f);
}

}  // namespace
}  // namespace velmora::piano_roll
