#pragma once

// Module `setup_dialogs`: the setup dialogs as logic, drawn by no code here.
// The voice-model dialog ("Casts"): every text and flag of one frame over the
// catalogue, the settings and the chosen model's folder (`ModelDialogModel`,
// `model_dialog_model`, `ModelDialogTexts`, `ChosenModel`, `PartRow`,
// `TermLink`), and its events (`ModelDialogEvent`, `apply`,
// `ModelDialogOutcome`). The runtime dialog's model is runtime_dialog_model.hpp
// (`RuntimeDialogModel`, `RuntimeDialogEvent`), and the install event both
// share dialog_event.hpp (`Install`). The views (velmora/setup_ui/
// model_dialog.hpp, runtime_dialog.hpp) draw the models and feed clicks to
// `apply`.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/app_state/dialog_answers.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/score/note.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/setup_dialogs/dialog_event.hpp"

namespace velmora::setup_dialogs {

// The dialog's texts in one language.
struct ModelDialogTexts {
    std::string_view title;  // "Casts###velmora_models"
    std::string_view catalog;
    std::string_view folder;
    std::string_view installed;
    std::string_view full_model;
    std::string_view terms;
    std::string_view use_for;
    std::string_view install;
    std::string_view use_installed;
    std::string_view later;
    std::string_view accept_terms;
    std::string_view empty_catalog;  // the right pane of a catalogue without models
};

const ModelDialogTexts& model_dialog_texts(settings::UiLanguage language);

// The application's fields the dialog reads and writes.
struct ModelDialogFields {
    std::size_t& selection;
    bool& terms_accepted;
    bool& use_for_active_voice;
};

// What the dialog reads and never changes.
struct ModelDialogInputs {
    const models::ModelCatalog& catalog;
    const settings::AppSettings& settings;
    score::MidiChannel active_channel;
    bool busy = false;
};

// The initial selection: the first default model, else 0.
std::size_t initial_model_selection(const models::ModelCatalog& catalog);

// The shown name: display_name in the localized mode when present, else name.
std::string_view shown_name(const models::ModelMetadata& model, settings::ModelNameMode mode);

// One row of the parts table.
struct PartRow {
    models::ModelPart part = models::ModelPart::Timing;
    std::string_view label;  // "Timing" …, English in both languages
    std::string_view file;   // "t.bin" …
    bool installed = false;

    friend bool operator==(const PartRow&, const PartRow&) = default;
};

struct TermLink {
    std::string name;
    std::string url;

    friend bool operator==(const TermLink&, const TermLink&) = default;
};

// The right pane of the chosen model.
struct ChosenModel {
    std::string id;
    std::string name;                           // the shown name
    std::string version;                        // "v{version}"
    models::InstalledModel folder;              // the inspected MODELS/ID
    std::optional<std::string> installed_line;  // "Installed: {version}" when info.toml names one
    std::array<PartRow, 4> parts{};
    std::vector<TermLink> terms;  // the model's licences the catalogue knows, in its order

    friend bool operator==(const ChosenModel&, const ChosenModel&) = default;
};

struct ModelDialogModel {
    const ModelDialogTexts* texts = nullptr;
    std::vector<std::string> rows;        // shown names, catalogue order
    std::optional<std::size_t> selected;  // the clamped selection; none without models
    std::optional<ChosenModel> chosen;    // none for a catalogue without models
    std::string folder;                   // models_directory as stored
    bool terms_accepted = false;
    bool use_for_active_voice = false;
    std::string use_for_label;  // "Use for V{channel + 1}"
    bool install_enabled = false;
    bool use_installed_enabled = false;
    bool spinner = false;  // busy

    friend bool operator==(const ModelDialogModel&, const ModelDialogModel&) = default;
};

// Clamps the selection to the catalogue (min(selection, count − 1), 0 for an
// empty one), inspects the chosen model's folder once and builds the model.
ModelDialogModel model_dialog_model(const ModelDialogFields& fields,
                                    const ModelDialogInputs& inputs);

// A catalogue row: chooses it and withdraws the terms, also on the same row.
struct SelectRow {
    std::size_t index = 0;
    friend bool operator==(const SelectRow&, const SelectRow&) = default;
};
struct SetTerms {
    bool accepted = false;
    friend bool operator==(const SetTerms&, const SetTerms&) = default;
};
struct SetUseForActive {
    bool use = false;
    friend bool operator==(const SetUseForActive&, const SetUseForActive&) = default;
};
struct UseInstalled {
    friend bool operator==(const UseInstalled&, const UseInstalled&) = default;
};
struct Later {
    friend bool operator==(const Later&, const Later&) = default;
};

using ModelDialogEvent =
    std::variant<SelectRow, SetTerms, SetUseForActive, Install, UseInstalled, Later>;

struct ModelDialogOutcome {
    std::optional<app_state::ModelDialogAction> action;
    bool close_requested = false;  // "Later"

    friend bool operator==(const ModelDialogOutcome&, const ModelDialogOutcome&) = default;
};

// Applies `event` as its control would in the frame `model` (built this
// frame from the same fields and inputs); a disabled control changes nothing.
ModelDialogOutcome apply(const ModelDialogFields& fields, const ModelDialogEvent& event,
                         const ModelDialogModel& model, const ModelDialogInputs& inputs);

}  // namespace velmora::setup_dialogs
