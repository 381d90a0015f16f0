#pragma once

// The filters a job's file dialog offers: an ordered list of named filters,
// each with extensions written without their leading dot ("f0fxp.ron" is one
// multi-part extension).

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::workers {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;

    bool operator==(const DialogFilter&) const = default;
};

struct StaticFilter {
    std::string_view name;
    std::span<const std::string_view> extensions;
};

// The dialogs whose filters are fixed, named after the job that opens them.
enum class FixedDialog {
    LoadF0FxPreset,
    SaveF0FxPreset,
    OpenProject,
    ChooseScore,
    ImportReference,
    SaveProject,
    ExportLabels,
    ExportVoiceStems,
};

enum class PluginDialog { Import, Export };

struct DialogPick {
    std::vector<DialogFilter> filters;

    // Owned copies of a constant table, in table order.
    [[nodiscard]] static DialogPick static_filters(std::span<const StaticFilter> table);

    // A fixed dialog's filters.
    [[nodiscard]] static DialogPick fixed(FixedDialog dialog);

    // One filter from a plugin format: its label with "|" (the dialog
    // program's separator) replaced by "¦", or "Plugin format" when empty;
    // the extensions made only of ASCII letters, digits, ".", "_" and "-", or
    // when none is, "bin" to import and "txt" to export.
    [[nodiscard]] static DialogPick plugin_format(PluginDialog dialog, std::string_view label,
                                                  std::span<const std::string> extensions);

    bool operator==(const DialogPick&) const = default;
};

}  // namespace velmora::workers
