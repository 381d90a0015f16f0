#include "velmora/lyrics_panel/lyrics_panel_view.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include <gtest/gtest.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/lyrics_panel/testing/panel_host.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::lyrics_panel {
namespace {

using ui_testing::HeadlessUi;

// The panel's state as the application keeps it, counting the frames in
// which Fill was pressed.
struct Host : testing::PanelHost {
    int fills = 0;

    void draw() { fills += PanelHost::draw() ? 1 : 0; }
};

ImVec2 centre_of(const HeadlessUi& ui, const char* probe) {
    const foundation::ProbedItem* p = ui.probe(probe);
    EXPECT_NE(p, nullptr) << probe;
    return p == nullptr ? ImVec2(-1, -1)
                        : ImVec2(std::floor(p->rect.centre().x), std::floor(p->rect.centre().y));
}

bool drew_text(const HeadlessUi& ui, const std::string& text) {
    for (const auto& t : ui.recorder().all<foundation::Text>()) {
        if (t.text == text) {
            return true;
        }
    }
    return false;
}

TEST(LyricsPanel, OptionsCounterAndFills) {
    {
        // "Auto-slur markers" is disabled while "Fill every note" is off and
        // keeps its value.
        HeadlessUi ui;
        Host host;
        host.auto_slur = true;
        ui.frame([&] { host.draw(); });
        ui.click(centre_of(ui, "lyrics.auto_slur"));
        EXPECT_TRUE(host.auto_slur);
        ui.click(centre_of(ui, "lyrics.fill_every_note"));
        EXPECT_TRUE(host.every_note);
        ui.click(centre_of(ui, "lyrics.auto_slur"));
        EXPECT_FALSE(host.auto_slur);
    }
    {
        // The counter follows the typing; the hint shows while empty.
        HeadlessUi ui;
        Host host;
        ui.frame([&] { host.draw(); });
        EXPECT_TRUE(drew_text(ui, "0 tokens · 3 lyric slots on active voice"));
        EXPECT_NE(ui.probe("lyrics.hint"), nullptr);
        EXPECT_TRUE(drew_text(ui, kLyricsHint));
        ui.click(centre_of(ui, "lyrics.text"));
        ui.text("la li");
        ui.frame();
        EXPECT_EQ(host.text, "la li");
        EXPECT_TRUE(drew_text(ui, "2 tokens · 3 lyric slots on active voice"));
        EXPECT_EQ(ui.probe("lyrics.hint"), nullptr);
        EXPECT_TRUE(host.undo.undo_snapshots().empty());
        EXPECT_FALSE(host.edit.unsaved);
    }
    {
        // An empty fill changes nothing and is no undo step; a fill of words
        // is one, the document before it; "Clear" is none.
        HeadlessUi ui;
        Host host;
        const undo::Snapshot before = host.document;
        ui.frame([&] { host.draw(); });
        ui.click(centre_of(ui, "lyrics.fill_start"));
        EXPECT_EQ(host.fills, 1);
        EXPECT_TRUE(host.undo.undo_snapshots().empty());
        EXPECT_EQ(*host.document, *before);
        EXPECT_EQ(host.edit, app_state::EditFlags{});

        host.text = "la li lo";
        host.selection = {score::NoteId{2}};
        const undo::Snapshot before_words = host.document;
        ui.click(centre_of(ui, "lyrics.fill_selection"));
        ASSERT_EQ(host.undo.undo_snapshots().size(), 1u);
        EXPECT_EQ(host.undo.undo_snapshots()[0], before_words);
        EXPECT_EQ(host.edit, (app_state::EditFlags{true, true, true, true}));
        EXPECT_EQ(host.document->notes[0].lyric, std::nullopt);
        EXPECT_EQ(host.document->notes[1].lyric, "la");
        EXPECT_EQ(host.document->notes[2].lyric, "li");

        ui.click(centre_of(ui, "lyrics.clear"));
        EXPECT_TRUE(host.text.empty());
        EXPECT_EQ(host.undo.undo_snapshots().size(), 1u);
        EXPECT_EQ(host.fills, 2);
    }
}

bool overlap(const foundation::Rect& a, const foundation::Rect& b) {
    return std::min(a.max.x, b.max.x) > std::max(a.min.x, b.min.x) &&
           std::min(a.max.y, b.max.y) > std::max(a.min.y, b.min.y);
}

// The commands are right-aligned on the options' row while it has room for
// them; in a narrower panel they give way to the options, never covering them
// nor leaving the panel.
TEST(LyricsPanel, TheCommandsGiveWayToTheOptionsInANarrowPanel) {
    for (const float width : {1280.0f, 640.0f, 500.0f, 420.0f}) {
        SCOPED_TRACE(width);
        HeadlessUi ui;
        ui.set_display_size(ImVec2(width, 400.0f));
        Host host;
        ui.frame([&] { host.draw(); });
        ui.frame([&] { host.draw(); });
        for (const char* command : {"lyrics.clear", "lyrics.fill_selection", "lyrics.fill_start"}) {
            const foundation::ProbedItem* c = ui.probe(command);
            ASSERT_NE(c, nullptr) << command;
            EXPECT_LE(c->rect.max.x, width) << command;
            for (const char* option :
                 {"lyrics.title", "lyrics.voice", "lyrics.fill_every_note", "lyrics.auto_slur"}) {
                const foundation::ProbedItem* o = ui.probe(option);
                ASSERT_NE(o, nullptr) << option;
                EXPECT_FALSE(overlap(c->rect, o->rect)) << command << " over " << option;
            }
        }
    }
}

}  // namespace
}  // namespace velmora::lyrics_panel
