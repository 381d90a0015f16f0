// The plugin parameter groups, the Profile row and the Pitch FX layer stack
// under real ImGui input, through show_inspector and its standard sections.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inspector_host.hpp"

namespace velmora::inspector {
namespace {

using app_state::PluginAttributeRow;
using foundation::EditorMode;
using plugin::PluginControlType;
using testing::centre_of;
using testing::find_text;
using testing::Host;
using testing::texts;
using ui_testing::HeadlessUi;

// Builds a row with just the fields these tests need. The key doubles as the label, while the
// package name gets a suffix so that a text showing the id can be told from one showing the name.
// Limits, step, group and choices keep their defaults until a test sets them.
PluginAttributeRow control_row(std::string package, std::string key, PluginControlType type,
                               bool post_pitch) {
    PluginAttributeRow r;
    r.package_id = std::move(package);
    // Reads the member, since the parameter has just been moved from. The same holds for the label
    // below.
    r.package_name = r.package_id + " fx";
    r.control.key = std::move(key);
    r.control.label = r.control.key;
    r.control.control_type = type;
    r.post_pitch_package = post_pitch;
    r.default_enabled = true;
    return r;
}

// Three post-pitch layers A, B (off) and C, each with a number control "x".
Host three_layers() {
    Host host;
    host.mode = EditorMode::Pitch;
    for (const char* p : {"A", "B", "C"}) {
        host.rows.push_back(control_row(p, "x", PluginControlType::Number, true));
    }
    score::VocalCast& cast = host.document.casts[0];
    cast.plugin_layers = {{"A", true}, {"B", false}, {"C", true}};
    // The list is given in full and marked explicit, so the first frame seeds nothing. Tests that
    // expect no change frames right after attach rely on this.
    cast.plugin_layers_explicit = true;
    return host;
}

// Reads the order stored in the document. What is on screen can lag behind it by a frame, so the
// tests check positions separately through the probes.
std::vector<std::string> layer_order(const Host& host) {
    std::vector<std::string> out;
    for (const track::PluginLayer& l : host.document.casts[0].plugin_layers) {
        out.push_back(l.package_id);
    }
    return out;
}

// Ctrl+click at `at` turns a drag field into a text field: all of it is
// replaced by `text`, and Enter stores it.
void type_number(HeadlessUi& ui, ImVec2 at, const char* text) {
    ui.move(at);
    ui.key_down(ImGuiMod_Ctrl);
    ui.press();
    ui.release();
    ui.key_up(ImGuiMod_Ctrl);
    // Ctrl+A selects the old text, so the typed characters replace it and are not added to it.
    ui.key_down(ImGuiMod_Ctrl);
    ui.key(ImGuiKey_A);
    ui.key_up(ImGuiMod_Ctrl);
    ui.text(text);
    ui.key(ImGuiKey_Enter);
    // One more frame after Enter, so that a value stored a frame late is already in the document
    // when the caller reads it.
    ui.frame();
}

// A point on the vertical centre line of a probed item, with `fraction` measured from its top
// edge: 0.25 lies in the upper half and 0.75 in the lower. The half matters for drops, as it
// decides whether a layer lands before or after the row.
ImVec2 at_fraction(const HeadlessUi& ui, const char* name, float fraction) {
    const foundation::ProbedItem* item = ui.probe(name);
    EXPECT_NE(item, nullptr) << name;
    if (item == nullptr) {
        // A missing item fails the test but does not stop it, so the caller gets a point outside
        // the window instead of a null dereference.
        return ImVec2(-100.0f, -100.0f);
    }
    const foundation::Rect& r = item->rect;
    return ImVec2(r.centre().x, r.min.y + r.height() * fraction);
}

// A drop is written to the document in the release frame, after the rows have been drawn, so the
// new order is seen on screen one frame later. A drop that leaves a layer in its place must not be
// reported as a change.
TEST(PitchFxStackView, DragAndDropReordersAfterTheFrame) {
    using Order = std::vector<std::string>;
    {
        SCOPED_TRACE("the first handle onto the lower half of the third row");
        HeadlessUi ui;
        Host host = three_layers();
        host.attach(ui);
        // Both points are taken before the drag starts, from the layout of the frame that attach
        // drew.
        const ImVec2 from = centre_of(ui, "pfx.layer.A.handle");
        const ImVec2 to = at_fraction(ui, "pfx.layer.C.row", 0.75f);
        host.change_frames = 0;
        ui.drag(from, to, 6, ImGuiMouseButton_Left);
        // The release frame still drew the old order.
        EXPECT_LT(ui.probe("pfx.layer.A.row")->rect.min.y, ui.probe("pfx.layer.C.row")->rect.min.y);
        EXPECT_TRUE(host.outcome.changed);
        // The lower half of C means after C, so A leaves the front and the order A, B, C becomes
        // B, C, A.
        EXPECT_EQ(layer_order(host), (Order{"B", "C", "A"}));
        ui.frame();
        EXPECT_GT(ui.probe("pfx.layer.A.row")->rect.min.y, ui.probe("pfx.layer.C.row")->rect.min.y);
        // The count covers the whole drag and the frame after it: the hovering frames report
        // nothing and the drop reports once.
        EXPECT_EQ(host.change_frames, 1);
    }
    // Both targets lead back to where A already is: before B is the place right after A, and its
    // own row is no move at all.
    for (const auto& [name, target, fraction] :
         {std::tuple{"the upper half of the second row", "pfx.layer.B.row", 0.25f},
          std::tuple{"the layer's own row", "pfx.layer.A.row", 0.75f}}) {
        SCOPED_TRACE(name);
        HeadlessUi ui;
        Host host = three_layers();
        host.attach(ui);
        const ImVec2 from = centre_of(ui, "pfx.layer.A.handle");
        // Away first, so the drag starts, then back onto the target.
        const ImVec2 away = at_fraction(ui, "pfx.layer.C.row", 0.5f);
        const ImVec2 to = at_fraction(ui, target, fraction);
        host.change_frames = 0;
        ui.move(from);
        ui.press();
        // Staying on the target for several frames lets the drag and its drop target settle before
        // the drawn lines are read.
        for (const ImVec2 p : {away, to, to, to}) {
            ui.move(p);
        }
        // The drop line over the row.
        bool line = false;
        // The drop line is recognised by its colour among the lines drawn in the last frame.
        for (const foundation::Line& l : ui.recorder().all<foundation::Line>()) {
            line |= l.colour == ui.toolkit().theme.selection_stroke;
        }
        // The line shows even though this drop will change nothing.
        EXPECT_TRUE(line);
        ui.release();
        ui.frame();
        EXPECT_EQ(layer_order(host), (Order{"A", "B", "C"}));
        EXPECT_EQ(host.change_frames, 0);
    }
}

TEST(PitchFxStackView, AvailabilityOffLayersSeedingAndGroups) {
    {
        SCOPED_TRACE("an unavailable layer");
        HeadlessUi ui;
        Host host = three_layers();
        // No row belongs to the package "U", and that is what makes the layer unavailable. With no
        // row to take a label from, the package id is shown.
        host.document.casts[0].plugin_layers.push_back({"U", true});
        host.attach(ui);
        const auto all = texts(ui);
        EXPECT_NE(find_text(all, "Unavailable"), nullptr);
        EXPECT_NE(find_text(all, "U"), nullptr);  // labelled by its package id
        ui.click(centre_of(ui, "pfx.layer.U.check"));
        // The switch of an unavailable layer takes no click: the layer stays enabled and no frame
        // reports a change.
        EXPECT_TRUE(host.document.casts[0].plugin_layers.back().enabled);
        EXPECT_EQ(host.change_frames, 0);
        // It can still be dragged: onto the upper half of the first row.
        ui.drag(centre_of(ui, "pfx.layer.U.handle"), at_fraction(ui, "pfx.layer.A.row", 0.25f), 6,
                ImGuiMouseButton_Left);
        ui.frame();
        EXPECT_EQ(layer_order(host), (std::vector<std::string>{"U", "A", "B", "C"}));
    }
    {
        SCOPED_TRACE("a layer that is off takes no input");
        HeadlessUi ui;
        Host host = three_layers();
        host.attach(ui);
        // The controls of a layer that is off are still drawn, so there is a field to drag and the
        // test can show that it ignores the drag.
        ASSERT_NE(ui.probe("param.B.x"), nullptr);
        const ImVec2 field = centre_of(ui, "param.B.x");
        ui.drag(field, ImVec2(field.x + 30.0f, field.y));
        EXPECT_EQ(host.change_frames, 0);
        // Even an empty entry for the package would fail this, so the ignored drag may not touch
        // the parameters at all.
        EXPECT_TRUE(host.document.casts[0].plugin_parameters.empty());
        // Its switch turns it on.
        ui.click(centre_of(ui, "pfx.layer.B.check"));
        EXPECT_TRUE(host.document.casts[0].plugin_layers[1].enabled);
        EXPECT_EQ(host.change_frames, 1);
    }
    {
        SCOPED_TRACE("seeding makes a change on its own");
        HeadlessUi ui;
        // A fresh host has a post-pitch row but no layers. The first frame adds a layer for the
        // package and reports a change without any input; the second finds it there and stays
        // quiet.
        Host host;
        host.mode = EditorMode::Pitch;
        host.rows.push_back(control_row("P", "x", PluginControlType::Number, true));
        host.attach(ui);
        EXPECT_TRUE(host.outcome.changed);
        ui.frame();
        EXPECT_FALSE(host.outcome.changed);
        EXPECT_EQ(layer_order(host), (std::vector<std::string>{"P"}));
    }
    {
        SCOPED_TRACE("two groups in a layer, and a package without controls");
        HeadlessUi ui;
        Host host;
        host.mode = EditorMode::Pitch;
        // Given first but with the higher group index, so drawing in row order would put "Second"
        // above "First". The header check below tells the two orders apart.
        PluginAttributeRow late = control_row("G", "late", PluginControlType::Number, true);
        late.control.group = "Second";
        late.control.group_index = 1;
        PluginAttributeRow early = control_row("G", "early", PluginControlType::Number, true);
        early.control.group = "First";
        // This row's control must not appear as a parameter: the layer keeps its header line and
        // has no "param.Z._layer" item and no "Active" text.
        PluginAttributeRow bare = control_row("Z", "_layer", PluginControlType::Boolean, true);
        bare.control.label = "Active";
        bare.control.group = "Zed";
        host.rows = {late, early, bare};
        host.attach(ui);  // seeds G and Z
        // The attach frame seeded the layers, so the layout is read from a second frame that
        // starts with them in place.
        ui.frame();
        const auto all = texts(ui);
        // "Second" is also the layer's label: its first row's group.
        std::vector<float> first;
        std::vector<float> second;
        for (const foundation::Text& t : all) {
            if (t.text == "First") {
                first.push_back(t.rect.min.y);
            } else if (t.text == "Second") {
                second.push_back(t.rect.min.y);
            }
        }
        ASSERT_EQ(first.size(), 1u);
        // One hit is the layer's label and the other the group header. The recorder's order tells
        // them apart: the label is expected first and above both headers.
        ASSERT_EQ(second.size(), 2u);
        EXPECT_LT(second[0], first[0]);  // the label in the header line
        EXPECT_LT(first[0], second[1]);  // the headers by index
        EXPECT_NE(ui.probe("param.G.late"), nullptr);
        // Z: its header line only.
        EXPECT_NE(ui.probe("pfx.layer.Z.row"), nullptr);
        EXPECT_EQ(ui.probe("param.Z._layer"), nullptr);
        EXPECT_EQ(find_text(all, "Active"), nullptr);
    }
}

TEST(PluginParameterView, WidgetsStoreWhatTheyEdit) {
    {
        SCOPED_TRACE("Ctrl+click, 2.5 and Enter on an integer field store 3");
        HeadlessUi ui;
        Host host;
        host.rows.push_back(control_row("lang", "n", PluginControlType::Integer, false));
        host.attach(ui);
        // 2.5 has to become 3. Cutting off the fraction, or rounding a tie to the even number,
        // would both give 2.
        type_number(ui, centre_of(ui, "param.lang.n"), "2.5");
        EXPECT_EQ(host.document.casts[0].plugin_parameters["lang"]["n"],
                  json::Value(std::uint64_t{3}));
    }
    {
        SCOPED_TRACE("a step of 5 moves the value 5 per point");
        HeadlessUi ui;
        Host host;
        PluginAttributeRow r = control_row("lang", "n", PluginControlType::Integer, false);
        r.control.step = 5.0;
        host.rows.push_back(r);
        host.attach(ui);
        const ImVec2 c = centre_of(ui, "param.lang.n");
        // Nothing is stored yet and the field starts at 0, so 20 points at 5 per point give 100.
        ui.drag(c, ImVec2(c.x + 20.0f, c.y));
        EXPECT_EQ(host.document.casts[0].plugin_parameters["lang"]["n"],
                  json::Value(std::uint64_t{100}));
    }
    {
        SCOPED_TRACE("a step of 0.25 adds up over a drag of 1-point frames");
        // The same drag at step 1 counts the points the toolkit moved by.
        std::uint64_t stored[2] = {};
        for (const double step : {1.0, 0.25}) {
            HeadlessUi ui;
            Host host;
            PluginAttributeRow r = control_row("lang", "n", PluginControlType::Integer, false);
            r.control.step = step;
            host.rows.push_back(r);
            host.attach(ui);
            const ImVec2 c = centre_of(ui, "param.lang.n");
            // 40 steps over 40 points move the mouse one point a frame. At 0.25 a point, one frame
            // is less than a whole number, so the fractions must be carried from frame to frame;
            // rounding each frame by itself would lose them.
            ui.drag(c, ImVec2(c.x + 40.0f, c.y), 40, ImGuiMouseButton_Left);
            const json::Value& v = host.document.casts[0].plugin_parameters["lang"]["n"];
            ASSERT_TRUE(v.as_u64().has_value());
            stored[step == 1.0 ? 0 : 1] = *v.as_u64();
        }
        // The toolkit may use up some points before the drag starts, so the exact count is left
        // open. The lower bound keeps the next check from passing with two zeros.
        EXPECT_GT(stored[0], 30U);
        // Adding 2 before the integer division rounds to the nearest quarter, with halves going
        // up: 37 points give 39 / 4 = 9 and 38 give 40 / 4 = 10.
        EXPECT_EQ(stored[1], (stored[0] + 2) / 4) << "a quarter of the points, to the nearest";
    }
    {
        SCOPED_TRACE("typed text that is no finite number is refused, a number clamped");
        HeadlessUi ui;
        Host host;
        PluginAttributeRow r = control_row("lang", "len", PluginControlType::Integer, false);
        r.control.label = "Consonant length";
        r.control.min = 20.0;
        r.control.max = 200.0;
        host.rows.push_back(r);
        host.document.casts[0].plugin_parameters["lang"]["len"] = json::Value(std::uint64_t{100});
        host.attach(ui);
        const ImVec2 c = centre_of(ui, "param.lang.len");
        struct Typed {
            const char* text;
            std::uint64_t stored;
        };
        // The cases share one host and build on each other. "nan" and "inf" keep the stored 100,
        // 1e308 is finite and so is clamped to 200, -5 is raised to 20, and 42 lies in range and
        // is stored as typed.
        for (const Typed t : {Typed{"nan", 100}, Typed{"inf", 100}, Typed{"1e308", 200},
                              Typed{"-5", 20}, Typed{"42", 42}}) {
            type_number(ui, c, t.text);
            EXPECT_EQ(host.document.casts[0].plugin_parameters["lang"]["len"],
                      json::Value(t.stored))
                << t.text;
        }
    }
    {
        SCOPED_TRACE("min = max = 5 holds a dragged or typed number at 5");
        HeadlessUi ui;
        Host host;
        PluginAttributeRow r = control_row("lang", "n", PluginControlType::Number, false);
        // A range of a single value is still a limit. The drag to the right would pass 5 and the
        // typed -12 lies below it, yet both store 5.
        r.control.min = 5.0;
        r.control.max = 5.0;
        host.rows.push_back(r);
        host.attach(ui);
        const ImVec2 c = centre_of(ui, "param.lang.n");
        ui.drag(c, ImVec2(c.x + 40.0f, c.y));
        EXPECT_EQ(host.document.casts[0].plugin_parameters["lang"]["n"], json::Value(5.0));
        type_number(ui, c, "-12");
        EXPECT_EQ(host.document.casts[0].plugin_parameters["lang"]["n"], json::Value(5.0));
    }
    {
        SCOPED_TRACE("a choice label or an unmatched value with ## shows whole");
        for (const char* stored : {"a", "x##y"}) {
            SCOPED_TRACE(stored);
            HeadlessUi ui;
            Host host;
            PluginAttributeRow r = control_row("lang", "c", PluginControlType::Choice, false);
            // ImGui hides what follows "##" in a widget label, so "A##B" would show as "A" if it
            // were passed as one. The second case stores a value that matches no choice and must
            // be shown as it is.
            r.control.choices = {{"a", "A##B"}, {"b", "B"}};
            host.rows.push_back(r);
            host.document.casts[0].plugin_parameters["lang"]["c"] = json::Value(stored);
            host.attach(ui);
            const std::string shown = std::string(stored) == "a" ? "A##B" : stored;
            const auto all = texts(ui);
            const foundation::Text* preview = find_text(all, shown);
            ASSERT_NE(preview, nullptr);
            const foundation::ProbedItem* combo = ui.probe("param.lang.c");
            ASSERT_NE(combo, nullptr);
            // Finding the text is not enough, as it could be drawn elsewhere: its centre must lie
            // inside the combo.
            EXPECT_TRUE(combo->rect.contains(preview->rect.centre()));
        }
    }
    {
        SCOPED_TRACE("the phone-split row shows the toggle and changes it alone");
        HeadlessUi ui;
        Host host;
        host.rows.push_back(
            control_row("lang", "showPhoneSplits", PluginControlType::Boolean, false));
        // The stored parameter and the host's toggle start with opposite values, so the test can
        // tell which of them the row uses. A click turns the toggle from true to false, while the
        // stored false stays and no document change is reported.
        host.document.casts[0].plugin_parameters["lang"]["showPhoneSplits"] = json::Value(false);
        host.phone_split_toggle = true;
        host.attach(ui);
        ui.click(centre_of(ui, "param.lang.showPhoneSplits"));
        EXPECT_FALSE(host.phone_split_toggle);
        ui.click(centre_of(ui, "param.lang.showPhoneSplits"));
        EXPECT_TRUE(host.phone_split_toggle);
        EXPECT_EQ(host.document.casts[0].plugin_parameters["lang"]["showPhoneSplits"],
                  json::Value(false));
        EXPECT_EQ(host.change_frames, 0);
    }
    {
        SCOPED_TRACE("a help text with formats is shown as text");
        HeadlessUi ui;
        Host host;
        PluginAttributeRow r = control_row("lang", "s", PluginControlType::String, false);
        // The text holds printf conversions. Used as a format string it would ask for arguments
        // that are not there, so it has to reach the tooltip as plain data.
        r.control.help = "%n%s ##x";
        r.control.label = "Label ##hidden %s";
        host.rows.push_back(r);
        host.attach(ui);
        ui.move(centre_of(ui, "param.lang.s"));
        // Lets time pass with the mouse at rest, so that a tooltip with a hover delay has appeared
        // before it is read.
        ui.advance(1.0f);
        const foundation::ProbedItem* item = ui.probe("param.lang.s");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->hover_text, "%n%s ##x");
        ui.click(centre_of(ui, "param.lang.s"));
        ui.text("q");
        // A label with "##" and "%s" in it must not keep the field from taking input under its own
        // parameter key.
        EXPECT_EQ(host.document.casts[0].plugin_parameters["lang"]["s"], json::Value("q"));
    }
}

// The action lives in the outcome of a single frame, so a host has to act on it in that frame. The
// profile row needs neither plugin rows nor a selection, just Pitch mode.
TEST(ProfileRow, SaveAsAnswersOnceAndTheMenuCloses) {
    HeadlessUi ui;
    Host host;
    host.mode = EditorMode::Pitch;
    host.attach(ui);
    ASSERT_NE(ui.probe("pfx.profile_menu"), nullptr);
    ui.click(centre_of(ui, "pfx.profile_menu"));
    ui.frame();  // a popup is laid out hidden in its first frame
    ASSERT_NE(ui.probe("pfx.save_as"), nullptr);
    // The entry must be at least 160 points wide, that is 180 less an allowance of 20.
    EXPECT_GE(ui.probe("pfx.save_as")->rect.width(), 180.0f - 20.0f);
    ui.click(centre_of(ui, "pfx.save_as"));
    // Read right after the click, before another frame replaces the outcome. The next frame
    // answers None, so one click cannot start the action twice.
    EXPECT_EQ(host.outcome.preset, F0FxPresetAction::SaveAs);
    ui.frame();
    EXPECT_EQ(host.outcome.preset, F0FxPresetAction::None);
    EXPECT_EQ(ui.probe("pfx.save_as"), nullptr);

    // Outside Pitch mode there is no row and no action.
    host.mode = EditorMode::Plan;
    // The mode is read when a frame is drawn, so the row goes away with this frame and not with
    // the assignment.
    ui.frame();
    EXPECT_EQ(ui.probe("pfx.profile_menu"), nullptr);
}

}  // namespace
}  // namespace velmora::inspector
