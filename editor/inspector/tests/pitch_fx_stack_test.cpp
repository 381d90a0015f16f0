/*
 * Checks the stack of post-pitch plugin layers, from its first filling to reordering by drag and
 * drop. seed_layers derives a voice's layers from the attribute rows once, and a flag on the cast
 * keeps later frames from doing it again. The same rows are gathered by package to give each layer
 * its label and its control groups. The drop helpers turn a pointer position into a mark, the mark
 * into a slot between layers, and the slot into a final index.
 */
#include "velmora/inspector/pitch_fx_stack.hpp"

#include <gtest/gtest.h>

namespace velmora::inspector {
namespace {

using app_state::PluginAttributeRow;

// The name is built from r.package_id, because the parameter has already been moved from at that
// point.
PluginAttributeRow post_pitch_row(std::string package, std::string key, bool default_enabled,
                                  std::optional<std::string> group = std::nullopt,
                                  std::vector<std::string> stages = {}) {
    PluginAttributeRow r;
    r.package_id = std::move(package);
    r.package_name = r.package_id + " name";
    r.control.key = std::move(key);
    r.control.group = std::move(group);
    r.control.stages = std::move(stages);
    r.post_pitch_package = true;
    r.default_enabled = default_enabled;
    return r;
}

// Five rows give two layers, in order of first appearance: P is listed once despite its two rows,
// Q keeps its disabled default, and the blank id and the language row are left out.
TEST(PitchFxStack, SeedingOnceFromThePostPitchRows) {
    score::ScoreDocument doc;
    std::vector<PluginAttributeRow> rows{
        post_pitch_row("P", "a", true), post_pitch_row("Q", "_layer", false),
        post_pitch_row("P", "b", true), post_pitch_row("", "blank", true)};
    rows.push_back(PluginAttributeRow{});  // a language row
    rows.back().package_id = "lang";
    EXPECT_TRUE(seed_layers(doc, rows));
    // Held by reference, so the size check after the second call sees the current list and not a
    // snapshot.
    const score::VocalCast& cast = doc.casts[0];
    EXPECT_EQ(cast.plugin_layers, (std::vector<track::PluginLayer>{{"P", true}, {"Q", false}}));
    EXPECT_TRUE(cast.plugin_layers_explicit);
    EXPECT_FALSE(seed_layers(doc, rows));  // the next frame adds nothing
    EXPECT_EQ(cast.plugin_layers.size(), 2u);

    // An explicit empty list stays empty.
    score::ScoreDocument emptied;
    // The flag and not the length of the list decides whether to seed. Otherwise a user who
    // removed all layers would get them back on the next frame.
    emptied.casts[0].plugin_layers_explicit = true;
    EXPECT_FALSE(seed_layers(emptied, rows));
    EXPECT_TRUE(emptied.casts[0].plugin_layers.empty());

    // Only blank ids: nothing to add, no change, every frame.
    score::ScoreDocument blank;
    // Reporting a change here would mark the document as edited on every frame, although no layer
    // is ever added.
    const std::vector<PluginAttributeRow> blanks{post_pitch_row("", "x", true)};
    EXPECT_FALSE(seed_layers(blank, blanks));
    EXPECT_FALSE(seed_layers(blank, blanks));

    // The active voice is seeded.
    score::ScoreDocument other;
    // Seeding follows the active channel: voice 3 gets both layers and the first cast stays empty.
    other.active_channel = score::MidiChannel{3};
    EXPECT_TRUE(seed_layers(other, rows));
    EXPECT_TRUE(other.casts[0].plugin_layers.empty());
    EXPECT_EQ(other.casts[3].plugin_layers.size(), 2u);
}

TEST(PitchFxStack, PackagesLabelsAndGroups) {
    // P's rows are split by one of Q's, to show that a package collects its rows wherever they
    // stand.
    const std::vector<PluginAttributeRow> rows{
        post_pitch_row("P", "_layer", true, "Hidden group", {"pitch"}),
        post_pitch_row("P", "plan_only", true, "Plan group", {"plan"}),
        post_pitch_row("P", "depth", true, "Shape", {"f0"}),
        post_pitch_row("Q", "_layer", true, "Q group", {"pitch"}),
        post_pitch_row("P", "rate", true, "Shape", {}),
    };
    const std::vector<PostPitchPackage> packages = post_pitch_packages(rows);
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[0].package_id, "P");
    EXPECT_EQ(packages[0].rows.size(), 4u);
    EXPECT_EQ(package_rows(packages, "Q").size(), 1u);
    EXPECT_TRUE(package_rows(packages, "R").empty());

    // P's label skips the hidden "_layer" row and the plan-only row, and takes "Shape" from the
    // first visible Pitch row. With no such row the package name serves, and without any rows the
    // bare id.
    EXPECT_EQ(layer_label("P", package_rows(packages, "P")), "Shape");
    EXPECT_EQ(layer_label("Q", package_rows(packages, "Q")), "Q name");  // only "_layer"
    EXPECT_EQ(layer_label("R", package_rows(packages, "R")), "R");       // no rows

    // Visible Pitch rows (no stages count), by index then text.
    std::vector<PluginAttributeRow> grouped{post_pitch_row("P", "a", true, "B"),
                                            post_pitch_row("P", "b", true, "A"),
                                            post_pitch_row("P", "c", true, "B")};
    // Both B rows get the same index, since the index is part of the group order; A stays ahead of
    // them and B remains one group.
    grouped[0].control.group_index = 1;
    grouped[2].control.group_index = 1;
    std::vector<const PluginAttributeRow*> pointers{&grouped[0], &grouped[1], &grouped[2]};
    const LayerGroups groups = layer_groups(pointers);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.begin()->first.text, "A");
    EXPECT_EQ(std::next(groups.begin())->second,
              (std::vector<const PluginAttributeRow*>{&grouped[0], &grouped[2]}));
    // Q has only a hidden row, so its group label never appears.
    EXPECT_TRUE(layer_groups(package_rows(packages, "Q")).empty());
}

// A slot is a gap between layers, 0 to 3 for three layers, while the target is the index after the
// source was taken out. Moving 0 to slot 3 gives 3 - 1 = 2, and moving 2 to slot 0 gives 0. The
// gaps directly before and after the source, such as 0 and 1 for source 0, would change nothing
// and give no target.
TEST(PitchFxStack, DropTargets) {
    struct Case {
        std::size_t source;
        std::size_t slot;
        std::optional<std::size_t> target;
    };
    const Case cases[] = {{0, 3, 2},
                          {0, 1, std::nullopt},
                          {0, 0, std::nullopt},
                          {2, 0, 0},
                          {1, 3, 2},
                          {2, 3, std::nullopt},
                          {1, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(drop_target(c.source, c.slot, 3), c.target) << c.source << "→" << c.slot;
    }
    // Slot 5 would give 4 after the removal, past the end of three layers, so it is held at 2.
    EXPECT_EQ(drop_target(0, 5, 3), 2u);  // capped at the last place
    // With the first argument true the position is ignored; 0 lies outside the row's 10 to 30.
    // Otherwise the middle at 20 separates Top from Bottom, and only Bottom moves the slot on by
    // one.
    EXPECT_EQ(drop_mark(true, 0.0f, 10.0f, 30.0f), DropMark::Middle);
    EXPECT_EQ(drop_mark(false, 19.0f, 10.0f, 30.0f), DropMark::Top);
    EXPECT_EQ(drop_mark(false, 21.0f, 10.0f, 30.0f), DropMark::Bottom);
    EXPECT_EQ(drop_slot(DropMark::Bottom, 2), 3u);
    EXPECT_EQ(drop_slot(DropMark::Top, 2), 2u);
    EXPECT_EQ(drop_slot(DropMark::Middle, 2), 2u);
}

}  // namespace
}  // namespace velmora::inspector
