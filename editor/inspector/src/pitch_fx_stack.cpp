/*
 * Holds the logic of the Pitch FX stack apart from its drawing: it groups attribute rows by
 * package, gives a voice its first layers, and names and groups what a layer shows. It also turns
 * a pointer position over a row into a new place in the stack, from drop_mark through drop_slot to
 * drop_target. The grouped results point at the caller's rows, which must outlive them.
 */
#include "velmora/inspector/pitch_fx_stack.hpp"

#include <algorithm>

#include "velmora/inspector/panel_content.hpp"
#include "velmora/inspector/plugin_parameter.hpp"

namespace velmora::inspector {

// Packages keep the order of their first row. Rows of packages A, B, A give A with the first and
// third row, then B with the second; rows without the post-pitch mark are left out.
std::vector<PostPitchPackage> post_pitch_packages(
    std::span<const app_state::PluginAttributeRow> rows) {
    std::vector<PostPitchPackage> packages;
    for (const app_state::PluginAttributeRow& row : rows) {
        if (!row.post_pitch_package) {
            continue;
        }
        auto it = std::ranges::find(packages, std::string_view(row.package_id),
                                    &PostPitchPackage::package_id);
        if (it == packages.end()) {
            packages.push_back(PostPitchPackage{row.package_id, {}});
            // push_back may reallocate, so the iterator is taken anew.
            it = packages.end() - 1;
        }
        it->rows.push_back(&row);
    }
    return packages;
}

// An unknown package gives an empty span; otherwise the span views storage inside `packages`.
std::span<const app_state::PluginAttributeRow* const> package_rows(
    std::span<const PostPitchPackage> packages, std::string_view package_id) {
    const auto it = std::ranges::find(packages, package_id, &PostPitchPackage::package_id);
    if (it == packages.end()) {
        return {};
    }
    return it->rows;
}

bool seed_layers(score::ScoreDocument& document,
                 std::span<const app_state::PluginAttributeRow> rows) {
    const score::VocalCast* cast = active_cast(document);
    // Layers that exist are left alone, and so is an empty stack marked as explicit, which would
    // otherwise fill up again.
    if (cast == nullptr || !cast->plugin_layers.empty() || cast->plugin_layers_explicit) {
        return false;
    }
    score::VocalCast& live = document.cast_mut(document.active_channel);
    bool changed = false;
    std::vector<std::string_view> seen;
    for (const app_state::PluginAttributeRow& row : rows) {
        // A package has one row per attribute but gets one layer, so its first row decides whether
        // the layer starts enabled.
        if (!row.post_pitch_package || row.package_id.empty() ||
            std::ranges::find(seen, std::string_view(row.package_id)) != seen.end()) {
            continue;
        }
        seen.push_back(row.package_id);
        live.ensure_plugin_layer(row.package_id, row.default_enabled);
        changed = true;
    }
    return changed;
}

// Takes the first non-empty group name among the visible Pitch rows, then the package's name, then
// its id, so a layer without rows still has a label.
std::string_view layer_label(std::string_view package_id,
                             std::span<const app_state::PluginAttributeRow* const> rows) {
    for (const app_state::PluginAttributeRow* row : rows) {
        if (!is_hidden(*row) && applies_to_mode(row->control, foundation::EditorMode::Pitch) &&
            row->control.group && !row->control.group->empty()) {
            return *row->control.group;
        }
    }
    if (!rows.empty() && !rows.front()->package_name.empty()) {
        return rows.front()->package_name;
    }
    return package_id;
}

LayerGroups layer_groups(std::span<const app_state::PluginAttributeRow* const> rows) {
    LayerGroups groups;
    for (const app_state::PluginAttributeRow* row : rows) {
        if (is_hidden(*row) || !applies_to_mode(row->control, foundation::EditorMode::Pitch)) {
            continue;
        }
        groups[LayerGroupKey{row->control.group_index, group_label(*row)}].push_back(row);
    }
    return groups;
}

std::optional<std::size_t> drop_target(std::size_t source, std::size_t slot, std::size_t count) {
    if (count == 0) {
        return std::nullopt;
    }
    // Taking the layer out moves later gaps up by one. In a stack of three, source 0 dropped at
    // slot 3 lands at index 2; source 1 at slot 1 or 2 would stay put, so there is no target.
    std::size_t target = source < slot ? slot - 1 : slot;
    target = std::min(target, count - 1);
    if (target == source) {
        return std::nullopt;
    }
    return target;
}

// A pointer exactly on the middle line counts as the lower half.
DropMark drop_mark(bool over_itself, float pointer_y, float row_top, float row_bottom) {
    if (over_itself) {
        return DropMark::Middle;
    }
    return pointer_y < (row_top + row_bottom) * 0.5f ? DropMark::Top : DropMark::Bottom;
}

// Middle gives the row's own index, which drop_target then turns into no move.
std::size_t drop_slot(DropMark mark, std::size_t row_index) {
    return mark == DropMark::Bottom ? row_index + 1 : row_index;
}

}  // namespace velmora::inspector
