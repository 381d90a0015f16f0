// The panel's frame under real ImGui input: the header, the selection
// section, the note rows, the pitch expression block and the sections it
// calls.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "inspector_host.hpp"
#include "velmora/foundation/styled_text.hpp"
#include "velmora/foundation/theme.hpp"

namespace velmora::inspector {
namespace {

using foundation::EditorMode;
using testing::centre_of;
using testing::find_text;
using testing::Host;
using testing::texts;
using ui_testing::HeadlessUi;

// Opens the combo probed as `combo` and clicks its entry probed as `entry`;
// the last frame is the one of the choice.
void pick(HeadlessUi& ui, const char* combo, const char* entry) {
    ui.click(centre_of(ui, combo));
    ui.frame();  // a popup is laid out hidden in its first frame
    // The entry is looked up in the probes of the last frame drawn, so the popup must already have
    // been laid out before this line runs. Without the frame above there would be no usable
    // rectangle to click.
    ui.click(centre_of(ui, entry));
}

// Ctrl+click on a drag value, then the text typed over its value and Enter.
void type_into_drag(HeadlessUi& ui, const char* drag, const char* text) {
    ui.move(centre_of(ui, drag));
    // Ctrl is held over both the press and the release because ImGui turns a Ctrl+click on a drag
    // widget into a text field. With a plain click the typed characters would have no field to go
    // to.
    ui.key_down(ImGuiMod_Ctrl);
    ui.press();
    ui.release();
    ui.key_up(ImGuiMod_Ctrl);
    ui.text(text);
    ui.key(ImGuiKey_Enter);
}

// Each block builds its own HeadlessUi and Host, so no selection, focus or popup carries over from
// one case to the next. Host::attach draws the first frame, which is why probes and texts can be
// read straight after it.
TEST(InspectorView, HeaderAndSelection) {
    const foundation::Theme theme;
    {
        SCOPED_TRACE("channel 15 in Plan, nothing selected");
        HeadlessUi ui;
        Host host;
        // Channels are stored from zero and shown from one: the stored 15 has to appear as "Voice
        // 16" below.
        host.document.active_channel = score::MidiChannel{15};
        host.attach(ui);
        // The vector is kept in a variable because find_text returns a pointer into it, and that
        // pointer is used over several lines. A temporary would be gone by the next statement.
        const auto all = texts(ui);
        const foundation::Text* title = find_text(all, "Inspector");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->style.size, 15.0f);
        EXPECT_EQ(title->colour, theme.text);
        const foundation::Text* voice = find_text(all, "Voice 16 · Plan");
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->style, foundation::kSmallTextStyle);
        EXPECT_EQ(voice->colour, theme.muted);
        const foundation::Text* none = find_text(all, "No selection");
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->style, foundation::kSmallTextStyle);
        EXPECT_EQ(none->colour, theme.muted);
        // A frame without input reports nothing, so the whole outcome equals a default one.
        EXPECT_EQ(host.outcome, InspectorOutcome{});
    }
    {
        SCOPED_TRACE("two notes in Timing");
        HeadlessUi ui;
        Host host;
        const auto ids = host.add_song({"a", "b"});
        host.selection = {ids[0], ids[1]};
        host.mode = EditorMode::Timing;
        host.attach(ui);
        const foundation::ProbedItem* count = ui.probe("inspector.selection_count");
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->text, std::optional<std::string>("2 notes selected"));
        EXPECT_EQ(ui.probe("inspector.identity"), nullptr);
        EXPECT_EQ(ui.probe("inspector.no_selection"), nullptr);
        // changed_since gathers the changes of several frames, while outcome holds the last
        // frame's alone. A click may take more than one frame, so the flag is cleared before it
        // and read after it.
        host.changed_since = false;
        ui.click(centre_of(ui, "inspector.multi_select.breath"));
        EXPECT_TRUE(host.changed_since);
        EXPECT_TRUE(host.document.note(ids[0])->breath);
        EXPECT_TRUE(host.document.note(ids[1])->breath);
        host.changed_since = false;
        // The song sets lyrics and no slurs, yet pressing the button still counts as a change.
        ui.click(centre_of(ui, "inspector.multi_select.clear_slurs"));
        EXPECT_TRUE(host.changed_since);
    }
    {
        SCOPED_TRACE("one selected id that is not found");
        HeadlessUi ui;
        Host host;
        // The document has no notes, so this id matches none. The panel must show neither a note
        // nor "No selection", and it must leave the stale id in the selection.
        host.selection = {score::NoteId{42}};
        host.attach(ui);
        EXPECT_EQ(ui.probe("inspector.identity"), nullptr);
        EXPECT_EQ(ui.probe("inspector.no_selection"), nullptr);  // the selection is not empty
        EXPECT_EQ(host.selection, std::set<score::NoteId>{score::NoteId{42}});
    }
    {
        SCOPED_TRACE("the inline editor owns the note, its text empty");
        HeadlessUi ui;
        Host host;
        const auto ids = host.add_song({"a"});
        host.selection = {ids[0]};
        // This marks the note as being edited on the piano roll. The panel then shows a
        // placeholder and a hint in place of its own lyric field, so that the lyric is not open
        // for editing in two places.
        host.state.inline_lyric_note = ids[0];
        host.attach(ui);
        const auto all = texts(ui);
        const foundation::Text* shown = find_text(all, "…");
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->style.family, foundation::FontFamily::Italic);
        EXPECT_NE(find_text(all, "Editing on piano roll — Enter commits, Esc cancels"), nullptr);
        EXPECT_EQ(ui.probe("inspector.lyric"), nullptr);
        EXPECT_FALSE(host.outcome.changed);
    }
}

// Edits to a single note, each read back from the document as well as from the change flags. The
// cases differ in what counts as an edit: a refused channel move and an unchanged dynamic do not,
// a repeated slur mark does.
TEST(InspectorView, ChannelAndArticulationRows) {
    {
        SCOPED_TRACE("\"no free slot\" in the frame of the choice only");
        HeadlessUi ui;
        Host host;
        const auto ids = host.add_song({"a"});
        // This note covers ticks 0 to 2000 on channel 2 and so overlaps the song's note at 0 to
        // 480. That is what makes the move to channel 2 fail below.
        ASSERT_TRUE(host.document.add_note_on_channel(0, 2000, 50, score::MidiChannel{2}));
        host.selection = {ids[0]};
        host.attach(ui);
        host.changed_since = false;
        // The entries are numbered from one: entry 3 stands for the stored channel 2, and entry 5
        // further down for the stored channel 4.
        pick(ui, "inspector.channel", "inspector.channel.3");
        // Checked before another frame is drawn, since pick ends on the frame of the choice and
        // the message lasts for that frame alone. A refused move leaves the note on channel 0 and
        // reports no change.
        EXPECT_NE(ui.probe("inspector.no_free_slot"), nullptr);
        EXPECT_FALSE(host.changed_since);
        EXPECT_EQ(host.document.note(ids[0])->channel.value, 0);
        ui.frame();
        EXPECT_EQ(ui.probe("inspector.no_free_slot"), nullptr);

        pick(ui, "inspector.channel", "inspector.channel.5");
        // outcome can be read directly here because the last frame of pick is the one that made
        // the choice.
        EXPECT_TRUE(host.outcome.changed);
        EXPECT_EQ(host.document.note(ids[0])->channel.value, 4);
    }
    {
        SCOPED_TRACE("slur marks and dynamics");
        HeadlessUi ui;
        Host host;
        const auto ids = host.add_song({"a"});
        host.document.note(ids[0])->slur = score::SlurEdge::Start;
        host.selection = {ids[0]};
        host.attach(ui);
        host.changed_since = false;
        ui.click(centre_of(ui, "inspector.slur.start"));
        EXPECT_TRUE(host.changed_since);  // already a start: still an edit

        host.changed_since = false;
        // The note has no dynamic of its own yet, so choosing to inherit leaves it as it was and
        // is not reported. Choosing "mf" next is a real change.
        pick(ui, "inspector.dyn", "inspector.dyn.inherit");
        EXPECT_FALSE(host.changed_since);
        pick(ui, "inspector.dyn", "inspector.dyn.mf");
        EXPECT_TRUE(host.changed_since);
        EXPECT_EQ(host.document.note(ids[0])->dynamic, "mf");

        host.changed_since = false;
        ui.click(centre_of(ui, "inspector.staccato"));
        EXPECT_TRUE(host.changed_since);
        EXPECT_TRUE(host.document.note(ids[0])->staccato);
    }
}

TEST(InspectorView, PitchExpressionBlock) {
    const foundation::Theme theme;
    {
        SCOPED_TRACE("Vibrato on shows its rows in the same frame");
        HeadlessUi ui;
        Host host;
        const auto ids = host.add_song({"a"});
        // The points lie inside the note on purpose, at 0.25 and 0.75. Turning vibrato on must
        // move them to 0 and 1 while keeping their cents, -40 and 20.
        host.document.note(ids[0])->pitch_expression.points = {
            score::PitchPoint::make(0.25f, -40.0f), score::PitchPoint::make(0.75f, 20.0f)};
        host.selection = {ids[0]};
        host.mode = EditorMode::Pitch;
        host.hook_timings["pitch_expression"] = 3.25;
        host.attach(ui);
        EXPECT_EQ(ui.probe("inspector.depth"), nullptr);
        EXPECT_EQ(ui.probe("inspector.lyric"), nullptr);
        const auto all = texts(ui);
        // 3.25 is exact in binary, so one decimal is a true tie. It goes to the even digit and
        // gives 3.2, not 3.3.
        const foundation::Text* time = find_text(all, "3.2ms");
        ASSERT_NE(time, nullptr);
        EXPECT_EQ(time->style, foundation::kMonospaceTextStyle);
        EXPECT_EQ(time->colour, theme.muted);

        host.changed_since = false;
        // The last frame of the click must hold both the change and the new rows, so the panel may
        // not wait a frame before it draws them.
        ui.click(centre_of(ui, "inspector.vibrato"));
        EXPECT_TRUE(host.outcome.changed);
        EXPECT_NE(ui.probe("inspector.depth"), nullptr);
        EXPECT_NE(ui.probe("inspector.fade_in"), nullptr);
        // The three rows' values begin in one column.
        for (const char* value : {"inspector.depth", "inspector.delay"}) {
            // The assertion comes before the probe is dereferenced: a missing row then ends the
            // test with its name instead of reading through a null pointer.
            ASSERT_NE(ui.probe(value), nullptr) << value;
            EXPECT_EQ(ui.probe(value)->rect.min.x, ui.probe("inspector.curve_start")->rect.min.x)
                << value;
        }
        const score::PitchExpression& e = host.document.note(ids[0])->pitch_expression;
        EXPECT_EQ(e.points, (std::vector<score::PitchPoint>{{0.0f, -40.0f}, {1.0f, 20.0f}}));
        // Switching vibrato on stores the default settings, not an empty value.
        EXPECT_EQ(e.vibrato, score::VibratoSettings{});
    }
    {
        SCOPED_TRACE("typed offsets: 1500 and nan");
        HeadlessUi ui;
        Host host;
        const auto ids = host.add_song({"a"});
        host.selection = {ids[0]};
        host.mode = EditorMode::Pitch;
        host.attach(ui);
        // The temporary vector is enough here, as the result is only compared with null.
        EXPECT_EQ(find_text(texts(ui), "3.2ms"), nullptr);  // no hook time
        type_into_drag(ui, "inspector.curve_start", "1500");
        ui.frame();
        // The typed 1500 is held to the upper limit of 1200 cents.
        EXPECT_EQ(host.document.note(ids[0])->pitch_expression.points.at(0).cents, 1200.0f);
        type_into_drag(ui, "inspector.curve_end", "nan");
        ui.frame();
        const score::PitchExpression& e = host.document.note(ids[0])->pitch_expression;
        // "nan" is not taken as a number, so the end point keeps its 0 cents.
        EXPECT_EQ(e.points.at(1).cents, 0.0f);
        // A NaN is unequal to itself, so comparing the document with itself fails if one got into
        // a value that its equality compares.
        EXPECT_EQ(host.document, host.document);
    }
}

// Sections that log their calls and answer what they are told.
struct Recording {
    std::vector<std::string> calls;
    bool phoneme = false;
    bool groups = false;
    bool layers = false;
    // Not None by default, so a case that expects None also shows that the profile section was not
    // called.
    F0FxPresetAction preset = F0FxPresetAction::SaveAs;

    // The lambdas hold a pointer to this object, so it must stay in place and outlive each frame
    // drawn with these sections. `toggle` is the address the groups section is expected to be
    // handed.
    InspectorSections sections(const bool* toggle) {
        InspectorSections s;
        s.phoneme = [this](InspectorContext&, const score::Note& note) {
            calls.push_back(fmt::format("phoneme #{}", note.id.value));
            return phoneme;
        };
        s.groups = [this, toggle](score::ScoreDocument&,
                                  std::span<const app_state::PluginAttributeRow> rows,
                                  EditorMode mode, bool* t, bool skip) {
            // Comparing addresses shows that the section receives the host's own flag and not a
            // copy, which it could change without effect.
            calls.push_back(fmt::format("groups {} rows {} toggle {} skip {}",
                                        foundation::name(mode), rows.size(), t == toggle, skip));
            return groups;
        };
        s.profile_row = [this] {
            calls.push_back("profile");
            return preset;
        };
        s.layer_stack = [this](InspectorContext&) {
            calls.push_back("layers");
            return layers;
        };
        return s;
    }
};

// Replaces the real sections by recording ones, so what is tested is show_inspector's part alone:
// which sections run in which mode, in what order, with which arguments, and how their answers are
// merged into the outcome.
TEST(InspectorView, SectionsAreCalledInOrderWithTheirArguments) {
    using Calls = std::vector<std::string>;
    struct Case {
        const char* name;
        EditorMode mode;
        bool one_note;
        Calls calls;
        F0FxPresetAction preset;
    };
    // The phoneme section runs in Plan with one note selected. Profile and layers run in Pitch
    // whether or not a note is selected, and come before the groups, whose skip flag is then true.
    const Case cases[] = {
        {"Plan, one note",
         EditorMode::Plan,
         true,
         {"phoneme #1", "groups Plan rows 1 toggle true skip false"},
         F0FxPresetAction::None},
        {"Timing, none",
         EditorMode::Timing,
         false,
         {"groups Timing rows 1 toggle true skip false"},
         F0FxPresetAction::None},
        {"Pitch, one note",
         EditorMode::Pitch,
         true,
         {"profile", "layers", "groups Pitch rows 1 toggle true skip true"},
         F0FxPresetAction::SaveAs},
        {"Pitch, none",
         EditorMode::Pitch,
         false,
         {"profile", "layers", "groups Pitch rows 1 toggle true skip true"},
         F0FxPresetAction::SaveAs},
    };
    // One harness serves all the hosts. Each attach hands over a new frame function before the
    // next frame is drawn, so the one bound to an earlier, destroyed host is not called again.
    HeadlessUi ui;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        const auto ids = host.add_song({"a"});
        if (c.one_note) {
            host.selection = {ids[0]};
        }
        host.mode = c.mode;
        // A single default row is enough: it gives the logged count of 1 and keeps "No selection"
        // away when no note is selected.
        host.rows.resize(1);
        Recording rec;
        host.sections = rec.sections(&host.phone_split_toggle);
        host.attach(ui);
        // The lists are compared whole, so a section called twice in the one frame drawn by attach
        // would fail as well.
        EXPECT_EQ(rec.calls, c.calls);
        EXPECT_EQ(host.outcome.preset, c.preset);
        // A preset action is not a document change: even the Pitch cases, which answer SaveAs,
        // leave this false.
        EXPECT_FALSE(host.outcome.changed);
        EXPECT_EQ(ui.probe("inspector.no_selection"), nullptr);  // there is a row
    }

    // Each section's flag alone makes the frame's change.
    for (const char* which : {"phoneme", "groups", "layers"}) {
        SCOPED_TRACE(which);
        Host host;
        const auto ids = host.add_song({"a"});
        host.selection = {ids[0]};
        // The phoneme section is called in Plan, the layer stack in Pitch, so the mode has to fit
        // the section whose flag is tested.
        host.mode = std::string_view(which) == "phoneme" ? EditorMode::Plan : EditorMode::Pitch;
        Recording rec;
        rec.phoneme = std::string_view(which) == "phoneme";
        rec.groups = std::string_view(which) == "groups";
        rec.layers = std::string_view(which) == "layers";
        host.sections = rec.sections(&host.phone_split_toggle);
        host.attach(ui);
        EXPECT_TRUE(host.outcome.changed);
    }

    // "No selection": none with a layer on the active voice; shown without.
    {
        Host host;
        Recording rec;
        host.sections = rec.sections(&host.phone_split_toggle);
        // There are no rows and no selected note here, so the layer alone decides whether the text
        // is shown. The recording layer section adds no layers, so the list stays empty once it is
        // cleared.
        host.document.casts[0].plugin_layers.push_back({"fx", true});
        host.attach(ui);
        EXPECT_EQ(ui.probe("inspector.no_selection"), nullptr);
        host.document.casts[0].plugin_layers.clear();
        ui.frame();
        EXPECT_NE(ui.probe("inspector.no_selection"), nullptr);
    }
}

}  // namespace
}  // namespace velmora::inspector
