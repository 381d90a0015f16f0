#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/app_state/plugin_attribute_row.hpp"
#include "velmora/score/document.hpp"

namespace velmora::inspector {

// The Pitch FX layer stack as logic: the post-pitch packages, seeding a new
// voice's layers, a layer's label and parameter groups, and where a drop
// moves a layer.

// The rows of one post-pitch package, in list order.
struct PostPitchPackage {
    std::string_view package_id;
    std::vector<const app_state::PluginAttributeRow*> rows;
};

// The rows with `post_pitch_package` set, grouped by package id in the order
// the ids first appear. The result points into `rows`.
[[nodiscard]] std::vector<PostPitchPackage> post_pitch_packages(
    std::span<const app_state::PluginAttributeRow> rows);

// The rows of `package_id` among `packages`; empty when it has none (the
// package is not installed or not enabled: the layer is unavailable).
[[nodiscard]] std::span<const app_state::PluginAttributeRow* const> package_rows(
    std::span<const PostPitchPackage> packages, std::string_view package_id);

// Gives the active voice one layer per post-pitch package, in row order and
// enabled as the package's `default_enabled` says, when its layers are empty
// and not explicit; each new layer is a change. A blank id is skipped (the
// cast ignores it).
[[nodiscard]] bool seed_layers(score::ScoreDocument& document,
                               std::span<const app_state::PluginAttributeRow> rows);

// A layer's label: the group of its first visible row that applies to Pitch
// and has a group, else the package name of its first row, else the package
// id.
[[nodiscard]] std::string_view layer_label(
    std::string_view package_id, std::span<const app_state::PluginAttributeRow* const> rows);

// The key of one parameter group of a layer, ordered by index, then text.
struct LayerGroupKey {
    std::uint32_t group_index = 0;
    std::string_view text;

    friend auto operator<=>(const LayerGroupKey&, const LayerGroupKey&) = default;
};

using LayerGroups = std::map<LayerGroupKey, std::vector<const app_state::PluginAttributeRow*>>;

// A layer's parameters: its visible rows that apply to Pitch (no stages
// counts), grouped by index and group label.
[[nodiscard]] LayerGroups layer_groups(std::span<const app_state::PluginAttributeRow* const> rows);

// Where a layer dropped at `slot` of `count` layers goes: slot − 1 when the
// source lies before the slot, else the slot, at most the last place; none
// when that is where it is.
[[nodiscard]] std::optional<std::size_t> drop_target(std::size_t source, std::size_t slot,
                                                     std::size_t count);

// Where over a layer row a dragged layer would drop.
enum class DropMark : std::uint8_t {
    Middle,  // over the dragged layer itself: slot i
    Top,     // the upper half of another row: slot i
    Bottom,  // its lower half: slot i + 1
};

[[nodiscard]] DropMark drop_mark(bool over_itself, float pointer_y, float row_top,
                                 float row_bottom);
[[nodiscard]] std::size_t drop_slot(DropMark mark, std::size_t row_index);

}  // namespace velmora::inspector
