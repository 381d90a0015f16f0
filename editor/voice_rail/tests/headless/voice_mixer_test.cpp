/*
 * Drives the mixer view with simulated mouse and keyboard input and checks what reaches its host:
 * the edited document, the dirty flags, the undo history and the counts of publishes, repaints and
 * reloads. A fresh HeadlessUi and RailHost per scenario keep counters from carrying over. The
 * document is prepared through host.doc(), a first ui.frame with a draw callback puts probed items
 * on screen, and input is aimed at the centres of those probes. A later ui.frame() without a
 * callback draws the same view again, which is how the tests see a menu close or a card appear.
 */
#include "velmora/voice_rail/voice_mixer_view.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <imgui.h>

#include <gtest/gtest.h>

#include "rail_host.hpp"
#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/voice_rail/strip_layout.hpp"

namespace velmora::voice_rail {
namespace {

using testing::RailHost;
using ui_testing::HeadlessUi;

// A missing probe is recorded as a failure but does not stop the test: the point (-1, -1) avoids
// reading through null, and input aimed there misses the controls. The centre is rounded down to
// whole pixels, so 40.5 becomes 40.
ImVec2 centre_of(const HeadlessUi& ui, const char* probe) {
    const foundation::ProbedItem* p = ui.probe(probe);
    EXPECT_NE(p, nullptr) << probe;
    return p == nullptr ? ImVec2(-1, -1)
                        : ImVec2(std::floor(p->rect.centre().x), std::floor(p->rect.centre().y));
}

// Compares whole strings, so a label that the view shortened is not found, and "1 active" does not
// match "11 active".
bool drew_text(const HeadlessUi& ui, const std::string& text) {
    for (const auto& t : ui.recorder().all<foundation::Text>()) {
        if (t.text == text) {
            return true;
        }
    }
    return false;
}

// A right click on channel `ch`'s portrait opens its menu.
void open_menu(HeadlessUi& ui, const std::string& ch) {
    ui.click(centre_of(ui, ("card." + ch + ".portrait").c_str()), ImGuiMouseButton_Right);
}

TEST(VoiceMixer, MixerEditsAndTheCardMenu) {
    {
        // Pan only: unsaved and republished, nothing invalidated.
        HeadlessUi ui;
        RailHost host;
        // A cast still called by its channel's default name does not count as in use, so a name of
        // its own is what gives channel 0 a card.
        host.doc().casts[0].name = "Lead";
        ui.frame([&] { host.draw(); });
        const ImVec2 k = centre_of(ui, "card.0.pan");
        ui.drag(k, ImVec2(k.x, k.y - 20.0f));
        EXPECT_TRUE(host.edit.unsaved);
        EXPECT_GE(host.publishes, 1);
        EXPECT_GE(host.repaints, 1);
        // Pan belongs to the mix and not to the synthesised sound, so synthesis_differs ignores it
        // and the channel need not be rendered again.
        EXPECT_TRUE(host.invalidations.empty());
        EXPECT_FALSE(host.edit.sound_stale);
        EXPECT_EQ(host.reloads, 0);
    }
    {
        // A cast read with NaN, left alone: no edit, no republish, no repaint.
        HeadlessUi ui;
        RailHost host;
        score::VocalCast& cast = host.doc().casts[0];
        cast.name = "Lead";
        cast.gain = std::numeric_limits<float>::quiet_NaN();
        cast.vietnamese_tone_weight = std::numeric_limits<float>::quiet_NaN();
        cast.vietnamese_tone_shape.attack_ms = std::numeric_limits<float>::quiet_NaN();
        // NaN compares unequal to itself, so a plain before-and-after comparison would report an
        // edit on each of these frames. Drawing without input shows that the stored values are
        // neither rewritten nor taken for a change.
        for (int i = 0; i < 3; ++i) {
            ui.frame([&] { host.draw(); });
        }
        EXPECT_FALSE(host.edit.unsaved);
        EXPECT_EQ(host.publishes, 0);
        EXPECT_EQ(host.repaints, 0);
        EXPECT_TRUE(host.invalidations.empty());
        EXPECT_FALSE(host.edit.sound_stale);
    }
    {
        // A model from the card menu: invalidated, stale, no preset.
        HeadlessUi ui;
        RailHost host;
        host.doc().casts[0].name = "Lead";
        ui.frame([&] { host.draw(); });
        open_menu(ui, "0");
        EXPECT_TRUE(drew_text(ui, "Voice 1"));
        ui.click(centre_of(ui, "menu.model.1"));
        EXPECT_EQ(host.document->casts[0].cast_id, "vudazide.bass");
        EXPECT_EQ(host.document->casts[0].name, "Bass");
        EXPECT_EQ(host.invalidations, (std::vector<std::vector<std::uint8_t>>{{0}}));
        EXPECT_TRUE(host.edit.sound_stale);
        EXPECT_EQ(host.publishes, 1);
        // A preset is asked for when a voice is added, as the next test shows with {0}, and not
        // when an existing cast changes its model.
        EXPECT_TRUE(host.presets.empty());
        ui.frame();
        EXPECT_EQ(ui.probe("menu.model.1"), nullptr) << "the choice closes the menu";
    }
    {
        // A language module on the active channel reloads once.
        HeadlessUi ui;
        RailHost host;
        host.doc().casts[0].name = "Lead";
        host.doc().casts[0].language_plugin_id = "lang.old";
        ui.frame([&] { host.draw(); });
        open_menu(ui, "0");
        ui.click(centre_of(ui, "menu.language"));
        EXPECT_TRUE(drew_text(ui, "Missing: lang.old"));
        ui.click(centre_of(ui, "menu.module.1"));
        EXPECT_EQ(host.document->casts[0].language_plugin_id, "lang.en");
        EXPECT_EQ(host.reloads, 1);
        // An idle frame after the choice must not find the same language change again and reload a
        // second time.
        ui.frame();
        EXPECT_EQ(host.reloads, 1);
    }
    {
        // Typing a name: one change per keystroke, no invalidation.
        HeadlessUi ui;
        RailHost host;
        host.doc().casts[0].name = "Lead";
        ui.frame([&] { host.draw(); });
        open_menu(ui, "0");
        ui.click(centre_of(ui, "menu.name"));
        // End puts the caret behind the existing name, whatever focusing the field selected;
        // without it the letters could replace "Lead" or land inside it.
        ui.key(ImGuiKey_End);
        const int before = host.publishes;
        ui.text("a");
        ui.text("b");
        EXPECT_EQ(host.document->casts[0].name, "Leadab");
        EXPECT_EQ(host.publishes - before, 2);
        EXPECT_TRUE(host.edit.unsaved);
        EXPECT_TRUE(host.invalidations.empty());
    }
}

TEST(VoiceMixer, AddingDuplicatingAndDeletingVoices) {
    {
        // A new document: "0 active"; "+ Voice" casts channel 0 and its card
        // shows from the next frame.
        HeadlessUi ui;
        RailHost host;
        ui.frame([&] { host.draw(); });
        EXPECT_TRUE(drew_text(ui, "0 active"));
        ui.click(centre_of(ui, "rail.add_voice"));
        ASSERT_NE(ui.probe("menu.model.0"), nullptr);
        ui.click(centre_of(ui, "rail.add_voice"));
        EXPECT_EQ(ui.probe("menu.model.0"), nullptr) << "a second click closes the menu";
        ui.click(centre_of(ui, "rail.add_voice"));
        ui.click(centre_of(ui, "menu.model.0"));
        EXPECT_EQ(host.document->casts[0].cast_id, "vudazide.alto");
        EXPECT_EQ(host.document->active_channel, score::MidiChannel{0});
        EXPECT_EQ(host.presets, (std::vector<std::uint8_t>{0}));
        EXPECT_TRUE(host.edit.unsaved);
        ui.frame();
        EXPECT_NE(ui.probe("card.0.portrait"), nullptr);
        EXPECT_TRUE(drew_text(ui, "1 active"));
    }
    {
        // All sixteen in use.
        HeadlessUi ui;
        RailHost host;
        for (auto& c : host.doc().casts) {
            c.name = "Lead";
        }
        ui.frame([&] { host.draw(); });
        ui.click(centre_of(ui, "rail.add_voice"));
        EXPECT_NE(ui.probe("menu.all_in_use"), nullptr);
        // The model entry is still drawn, since centre_of finds it, but choosing it has no channel
        // to fill and must not overwrite channel 0.
        ui.click(centre_of(ui, "menu.model.0"));
        EXPECT_EQ(host.document->casts[0].cast_id, "");
        EXPECT_TRUE(host.presets.empty());
    }
    {
        // Duplicate into the first free channel: every flag, and the menu
        // closes.
        HeadlessUi ui;
        RailHost host;
        host.doc().casts[0].name = "Lead";
        host.doc().casts[0].cast_id = "vudazide.alto";
        score::Note n;
        n.id = score::NoteId{1};
        n.end_tick = 480;
        host.doc().notes.push_back(n);
        // The note above got its id by hand, so the counter is moved past it; otherwise the clone
        // could be given an id already in use.
        host.doc().next_id = 2;
        ui.frame([&] { host.draw(); });
        open_menu(ui, "0");
        ui.click(centre_of(ui, "menu.duplicate"));
        EXPECT_EQ(host.document->casts[1].name, "Lead copy");
        EXPECT_EQ(host.document->notes.size(), 2u);
        EXPECT_EQ(host.document->active_channel, score::MidiChannel{1});
        EXPECT_TRUE(host.edit.unsaved);
        EXPECT_TRUE(host.edit.plan_preview_stale);
        EXPECT_TRUE(host.edit.phone_rows_stale);
        EXPECT_TRUE(host.edit.sound_stale);
        // Just the target channel is invalidated: channel 1 is new, while the sound of channel 0
        // has not changed.
        EXPECT_EQ(host.invalidations, (std::vector<std::vector<std::uint8_t>>{{1}}));
        EXPECT_EQ(host.publishes, 1);
        ui.frame();
        EXPECT_EQ(ui.probe("menu.duplicate"), nullptr);
        EXPECT_NE(ui.probe("card.1.portrait"), nullptr);
    }
    for (const bool saved : {true, false}) {
        // Deleting the reference voice on channel 2: the job gets this
        // frame's document, or the status says why not.
        HeadlessUi ui;
        RailHost host;
        host.has_project_file = saved;
        host.doc().casts[2] = score::VocalCast::reference_audio("Ref");
        ui.frame([&] { host.draw(); });
        open_menu(ui, "2");
        EXPECT_TRUE(drew_text(ui, "Imported reference audio"));
        ui.click(centre_of(ui, "menu.delete"));
        EXPECT_EQ(host.document->casts[2].name, "Cast 3");
        if (saved) {
            ASSERT_EQ(host.deletions.size(), 1u);
            EXPECT_EQ(host.deletions[0].first, 2);
            // This compares the pointers: the job must hold the very document the host now has,
            // with the cast already reset, and not the one from before the delete.
            EXPECT_EQ(host.deletions[0].second, host.document);
            EXPECT_EQ(host.deletions[0].second->casts[2].name, "Cast 3");
            EXPECT_TRUE(host.status.empty());
        } else {
            EXPECT_TRUE(host.deletions.empty());
            EXPECT_EQ(host.status, kNoReferenceStorage);
        }
        ui.frame();
        EXPECT_EQ(ui.probe("menu.delete"), nullptr);
        EXPECT_EQ(ui.probe("card.2.portrait"), nullptr);
    }
}

// Every gesture that edits the document is one undo step holding the
// document as the gesture found it, and empties the redo list; choosing the
// active voice is none.
TEST(VoiceMixer, EachGestureIsOneUndoStep) {
    struct Case {
        const char* what;
        std::function<void(HeadlessUi&, RailHost&)> act;
        // Undo steps expected after act; zero also means that the redo list must survive.
        std::size_t steps;
    };
    // The document every case starts from.
    const auto untouched = [](const score::ScoreDocument& d) {
        // Holds fields that the cases disturb. Each editing case changes at least one: a model
        // choice renames "Lead", a duplicate adds a note, and an added voice moves the active
        // channel to 2.
        return d.casts[0].name == "Lead" && d.casts[0].gain == 1.0f && d.casts[0].pan == 0.0f &&
               !d.casts[0].mute && !d.casts[0].solo && d.notes.size() == 1U &&
               d.active_channel == score::MidiChannel{0};
    };
    const Case cases[] = {
        {"a fader dragged over several frames",
         [](HeadlessUi& ui, RailHost&) {
             const ImVec2 f = centre_of(ui, "card.0.fader");
             ui.drag(f, ImVec2(f.x, f.y - 30.0f), 6, ImGuiMouseButton_Left);
         },
         1},
        {"a pan knob dragged",
         [](HeadlessUi& ui, RailHost&) {
             const ImVec2 k = centre_of(ui, "card.0.pan");
             ui.drag(k, ImVec2(k.x, k.y - 20.0f), 4, ImGuiMouseButton_Left);
         },
         1},
        {"mute clicked, then solo",
         [](HeadlessUi& ui, RailHost&) {
             ui.click(centre_of(ui, "card.0.mute"));
             ui.click(centre_of(ui, "card.0.solo"));
         },
         2},
        {"a rename of two keystrokes",
         [](HeadlessUi& ui, RailHost&) {
             open_menu(ui, "0");
             ui.click(centre_of(ui, "menu.name"));
             ui.key(ImGuiKey_End);
             ui.text("a");
             ui.text("b");
             // Each letter publishes by itself, but the field is edited without a break from the
             // first letter to Enter, so both belong to one gesture.
             ui.key(ImGuiKey_Enter);
         },
         1},
        {"a model from the card menu",
         [](HeadlessUi& ui, RailHost&) {
             open_menu(ui, "0");
             ui.click(centre_of(ui, "menu.model.1"));
         },
         1},
        {"a duplicated channel",
         [](HeadlessUi& ui, RailHost&) {
             open_menu(ui, "0");
             ui.click(centre_of(ui, "menu.duplicate"));
         },
         1},
        {"a voice added with + Voice",
         [](HeadlessUi& ui, RailHost&) {
             ui.click(centre_of(ui, "rail.add_voice"));
             ui.click(centre_of(ui, "menu.model.0"));
         },
         1},
        {"a click on a portrait chooses the voice",
         [](HeadlessUi& ui, RailHost& host) {
             ui.click(centre_of(ui, "card.1.portrait"));
             EXPECT_EQ(host.document->active_channel, score::MidiChannel{1});
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessUi ui;
        RailHost host;
        host.doc().casts[0].name = "Lead";
        host.doc().casts[0].cast_id = "vudazide.alto";
        // The portrait click needs a second card, and naming it makes channel 2 the first free one
        // for the duplicate and the added voice.
        host.doc().casts[1].name = "Harmony";
        score::Note n;
        n.id = score::NoteId{1};
        n.end_tick = 480;
        host.doc().notes.push_back(n);
        host.doc().next_id = 2;
        // A step undone, so Redo would have something to bring back.
        auto earlier = std::make_shared<score::ScoreDocument>();
        earlier->name = "earlier";
        // push adds an undo step and take_undo uses it up, which leaves no undo step and one redo
        // step, so the counts after the gesture belong to the gesture alone.
        host.undo.push(std::move(earlier));
        (void)host.undo.take_undo(std::make_shared<const score::ScoreDocument>());
        // Without an entry here the later check for an empty redo list would pass for nothing.
        ASSERT_EQ(host.undo.redo_snapshots().size(), 1U);
        ui.frame([&] { host.draw(); });
        ui.frame();
        c.act(ui, host);
        ui.frame();
        EXPECT_EQ(host.undo.undo_snapshots().size(), c.steps);
        if (c.steps > 0) {
            EXPECT_TRUE(host.undo.redo_snapshots().empty());
            // The front is the oldest step. For mute then solo it is the state before mute; the
            // second snapshot has mute set and would fail this check.
            EXPECT_TRUE(untouched(*host.undo.undo_snapshots().front()));
            EXPECT_FALSE(untouched(*host.document));
        } else {
            EXPECT_EQ(host.undo.redo_snapshots().size(), 1U);
        }
    }
}

TEST(VoiceMixer, TheToggleAndTheCollapsedLine) {
    HeadlessUi ui;
    RailHost host;
    host.expanded = false;
    host.doc().casts[3].name = "Lead";
    ui.frame([&] { host.draw(); });
    const foundation::ProbedItem* line = ui.probe("rail.collapsed");
    ASSERT_NE(line, nullptr);
    EXPECT_LE(line->rect.height(), 28.0f);
    EXPECT_TRUE(drew_text(ui, "1 active"));
    EXPECT_EQ(ui.probe("card.3.portrait"), nullptr);
    ui.click(centre_of(ui, "rail.toggle"));
    // The click only reports the toggle. The host stays collapsed until the test sets expanded
    // below, so the hover text still offers to expand.
    EXPECT_EQ(host.toggles, 1);
    ui.frame();
    EXPECT_EQ(host.toggles, 1);
    ui.move(centre_of(ui, "rail.toggle"));
    ui.advance(0.6f);
    ASSERT_TRUE(ui.probe("rail.toggle")->hover_text.has_value());
    EXPECT_EQ(*ui.probe("rail.toggle")->hover_text, "Expand voice drawer");

    host.expanded = true;
    ui.frame();
    EXPECT_NE(ui.probe("card.3.portrait"), nullptr);
    ui.click(centre_of(ui, "rail.toggle"));
    EXPECT_EQ(host.toggles, 2);
    EXPECT_GE(ui.probe("rail.toggle")->rect.width(), 22.0f);
    EXPECT_GE(ui.probe("rail.toggle")->rect.height(), 22.0f);
}

// The expanded header's hint is right-aligned after the title, "+ Voice"
// and the count while the row has room; in a narrower mixer it ends in "…"
// or leaves the row, never lying over them.
TEST(VoiceMixer, TheHeadersHintGivesWayToTheTitleAndTheCount) {
    for (const float width : {1280.0f, 640.0f, 352.0f, 260.0f}) {
        SCOPED_TRACE(width);
        HeadlessUi ui;
        RailHost host;
        host.drawer_size = ImVec2(width, testing::kDrawerSize.y);
        host.expanded = true;
        ui.frame([&] { host.draw(); });
        ui.frame([&] { host.draw(); });
        const foundation::ProbedItem* count = ui.probe("rail.count");
        ASSERT_NE(count, nullptr);
        const foundation::ProbedItem* hint = ui.probe("rail.hint");
        // Just the widest row must show the hint in full. In the others it may be shortened or
        // gone, so a null probe is accepted there.
        if (width >= 1280.0f) {
            ASSERT_NE(hint, nullptr);
            EXPECT_TRUE(drew_text(ui, "Select a strip to edit its cast and mix"));
        }
        if (hint != nullptr) {
            // The count is the last item before the hint, so starting at or after its right edge
            // clears the title and the button as well.
            EXPECT_GE(hint->rect.min.x, count->rect.max.x);
            EXPECT_LE(hint->rect.max.x, width);
        }
    }
}

}  // namespace
}  // namespace velmora::voice_rail
