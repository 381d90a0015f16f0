/*
 * Builds the filter lists that the file dialogs show. Fixed dialogs copy theirs from constant
 * tables, while plugin formats bring a label and extensions at run time, which are cleaned up
 * before they become a single filter. Table order is kept throughout, since the dialogs list the
 * filters in that order.
 */
#include "velmora/workers/dialog_pick.hpp"

#include <array>
#include <string_view>

namespace velmora::workers {

namespace {

using namespace std::string_view_literals;

// Extensions are written without a leading dot, and may hold an inner one.
constexpr std::array f0fx_ext{"f0fxp.ron"sv};
constexpr std::array project_ext{"velmora"sv};
constexpr std::array legacy_ron_ext{"velmora.ron"sv, "ron"sv};
constexpr std::array legacy_json_ext{"velmora.json"sv, "json"sv};
constexpr std::array score_ext{"mid"sv, "midi"sv, "musicxml"sv, "xml"sv};
constexpr std::array reference_ext{"wav"sv, "flac"sv};
constexpr std::array lab_ext{"lab"sv};
constexpr std::array wave_ext{"wav"sv};

constexpr std::array f0fx{StaticFilter{"Velmora F0 FX preset", f0fx_ext}};
// The current project format stands first, ahead of the two legacy ones.
constexpr std::array open_project{StaticFilter{"Velmora project", project_ext},
                                  StaticFilter{"Legacy Velmora RON", legacy_ron_ext},
                                  StaticFilter{"Legacy JSON", legacy_json_ext}};
constexpr std::array score{StaticFilter{"Score", score_ext}};
constexpr std::array reference{StaticFilter{"Reference audio", reference_ext}};
constexpr std::array save_project{StaticFilter{"Velmora project", project_ext}};
constexpr std::array labels{StaticFilter{"Sinsy full-context lab", lab_ext}};
constexpr std::array stems{StaticFilter{"Wave audio", wave_ext}};

// Accepts ASCII letters, digits, dot, underscore and hyphen only, so "tar.gz" passes while
// "*.txt", "a b" and an empty extension do not. The ranges are spelled out so that the locale has
// no say.
bool safe_extension(std::string_view extension) {
    if (extension.empty()) {
        return false;
    }
    for (const char c : extension) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

DialogPick DialogPick::static_filters(std::span<const StaticFilter> table) {
    DialogPick pick;
    for (const StaticFilter& entry : table) {
        DialogFilter filter{std::string(entry.name), {}};
        for (const std::string_view extension : entry.extensions) {
            filter.extensions.emplace_back(extension);
        }
        pick.filters.push_back(std::move(filter));
    }
    return pick;
}

DialogPick DialogPick::fixed(FixedDialog dialog) {
    switch (dialog) {
        case FixedDialog::LoadF0FxPreset:
        case FixedDialog::SaveF0FxPreset:
            return static_filters(f0fx);
        case FixedDialog::OpenProject:
            return static_filters(open_project);
        case FixedDialog::ChooseScore:
            return static_filters(score);
        case FixedDialog::ImportReference:
            return static_filters(reference);
        case FixedDialog::SaveProject:
            return static_filters(save_project);
        case FixedDialog::ExportLabels:
            return static_filters(labels);
        case FixedDialog::ExportVoiceStems:
            return static_filters(stems);
    }
    // Reached only by a value outside the cases above; the dialog then gets no filters.
    return {};
}

// Gives exactly one filter, with a non-empty name and at least one extension. Rejected extensions
// are dropped one by one: "*.x" and "ust" leave just "ust".
DialogPick DialogPick::plugin_format(PluginDialog dialog, std::string_view label,
                                     std::span<const std::string> extensions) {
    DialogFilter filter;
    if (label.empty()) {
        filter.name = "Plugin format";
    } else {
        for (const char c : label) {
            // In zenity's file filter argument a '|' divides the name from the patterns, so a
            // look-alike character takes its place in the label.
            if (c == '|') {
                filter.name += "¦";
            } else {
                filter.name.push_back(c);
            }
        }
    }
    for (const std::string& extension : extensions) {
        if (safe_extension(extension)) {
            filter.extensions.push_back(extension);
        }
    }
    if (filter.extensions.empty()) {
        // With nothing usable left, import falls back to "bin" and the other direction to "txt".
        filter.extensions.emplace_back(dialog == PluginDialog::Import ? "bin" : "txt");
    }
    return DialogPick{{std::move(filter)}};
}

}  // namespace velmora::workers
