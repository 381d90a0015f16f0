/*
 * Builds the voice-model dialog's frame from the catalogue, the settings and the chosen model's
 * folder, and turns a control's event into a field change or an action for the caller.
 * model_dialog_model runs first: it corrects the selection, then derives the rows, the right pane
 * and the enable flags. apply takes that same frame and trusts its flags instead of working them
 * out again, so what was drawn disabled has no effect. Nothing is remembered here between frames;
 * lasting state is the caller's, reached through the references in ModelDialogFields.
 */
#include "velmora/setup_dialogs/model_dialog_model.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "velmora/base/unicode.hpp"

namespace velmora::setup_dialogs {

namespace {

// Each frame's model keeps a pointer to one of these two tables, which stays valid because they
// are constants that live as long as the program.
constexpr ModelDialogTexts kEnglish{
    .title = "Casts###velmora_models",
    .catalog = "Catalog",
    .folder = "Folder",
    .installed = "Installed",
    .full_model = "Full model: T + P + S + V",
    .terms = "Terms",
    .use_for = "Use for",
    .install = "Install model",
    .use_installed = "Use installed",
    .later = "Later",
    .accept_terms = "I accept these terms",
    .empty_catalog = "No voice models in the catalog.",
};

// Only the title text before ### is translated; the part from ### on is the same as in the English
// table.
constexpr ModelDialogTexts kVietnamese{
    .title = "Cast###velmora_models",
    .catalog = "Danh mục",
    .folder = "Thư mục",
    .installed = "Đã cài",
    .full_model = "Đủ model: T + P + S + V",
    .terms = "Điều khoản",
    .use_for = "Dùng cho",
    .install = "Cài model",
    .use_installed = "Dùng bản đã cài",
    .later = "Để sau",
    .accept_terms = "Tôi đồng ý với các điều khoản này",
    .empty_catalog = "Danh mục không có giọng nào.",
};

void clamp(std::size_t& selection, const models::ModelCatalog& catalog) {
    // The empty case must be tested first: size() is unsigned, so size() - 1 on an empty list
    // would wrap to a huge index. With three models a selection of 5 becomes 2.
    selection = catalog.models.empty() ? 0 : std::min(selection, catalog.models.size() - 1);
}

std::vector<TermLink> term_links(const models::ModelMetadata& model,
                                 const models::ModelCatalog& catalog) {
    std::vector<TermLink> links;
    for (const std::string& id : model.licenses) {
        // Looks each id up in the catalogue's licence list; an id without an entry is skipped, so
        // the result can be shorter than the model's list, or empty.
        const auto found = std::ranges::find(catalog.licenses, id, &models::ModelLicense::id);
        if (found != catalog.licenses.end()) {
            links.push_back(TermLink{found->name, found->url});
        }
    }
    return links;
}

ChosenModel chosen_model(const models::ModelMetadata& model, const ModelDialogInputs& inputs) {
    ChosenModel chosen;
    chosen.id = model.id;
    chosen.name = std::string(shown_name(model, inputs.settings.model_name_mode));
    chosen.version = fmt::format("v{}", model.version);
    const std::filesystem::path models_dir(base::trim(inputs.settings.models_directory));
    // This one inspection feeds the version line, the parts table and the use-installed flag, so
    // they agree within a frame.
    chosen.folder = models::inspect_model_path(models_dir / model.id);
    const ModelDialogTexts& texts = model_dialog_texts(inputs.settings.language);
    if (chosen.folder.version) {
        chosen.installed_line = fmt::format("{}: {}", texts.installed, *chosen.folder.version);
    }
    // Rows are stored at their position in kModelParts, and the array has four slots, so that list
    // must not outgrow it.
    for (std::size_t i = 0; i < models::kModelParts.size(); ++i) {
        const models::ModelPart part = models::kModelParts[i];
        chosen.parts[i] = PartRow{part, models::part_label(part), models::part_file(part),
                                  chosen.folder.parts.contains(part)};
    }
    chosen.terms = term_links(model, inputs.catalog);
    return chosen;
}

}  // namespace

const ModelDialogTexts& model_dialog_texts(settings::UiLanguage language) {
    return language == settings::UiLanguage::Vietnamese ? kVietnamese : kEnglish;
}

std::size_t initial_model_selection(const models::ModelCatalog& catalog) {
    const auto found = std::ranges::find_if(
        catalog.models, [](const models::ModelMetadata& m) { return m.is_default; });
    // For A, B (default), C the distance from the start is 1. The fallback 0 is no valid index in
    // an empty catalogue, so callers must still check for models.
    return found == catalog.models.end() ? 0
                                         : static_cast<std::size_t>(found - catalog.models.begin());
}

// The result is a view into the model's own string and must not outlive it; the frame's model
// stores copies.
std::string_view shown_name(const models::ModelMetadata& model, settings::ModelNameMode mode) {
    if (mode == settings::ModelNameMode::Localized && model.display_name) {
        return *model.display_name;
    }
    return model.name;
}

ModelDialogModel model_dialog_model(const ModelDialogFields& fields,
                                    const ModelDialogInputs& inputs) {
    // Writes through to the caller's field, and has to come before the selection is used as an
    // index below.
    clamp(fields.selection, inputs.catalog);
    ModelDialogModel model;
    model.texts = &model_dialog_texts(inputs.settings.language);
    model.rows.reserve(inputs.catalog.models.size());
    for (const models::ModelMetadata& m : inputs.catalog.models) {
        model.rows.emplace_back(shown_name(m, inputs.settings.model_name_mode));
    }
    model.folder = inputs.settings.models_directory;
    model.terms_accepted = fields.terms_accepted;
    model.use_for_active_voice = fields.use_for_active_voice;
    // Channels count from zero and labels from one: channel value 2 gives "V3".
    model.use_for_label = fmt::format("{} V{}", model.texts->use_for,
                                      static_cast<unsigned>(inputs.active_channel.value) + 1);
    model.spinner = inputs.busy;
    // Without models this block is skipped, so selected and chosen stay empty and both enable
    // flags keep their false defaults.
    if (!inputs.catalog.models.empty()) {
        const models::ModelMetadata& m = inputs.catalog.models[fields.selection];
        model.selected = fields.selection;
        model.chosen = chosen_model(m, inputs);
        // What is already in the folder plays no part here, so a complete model can be installed
        // again. A directory of only spaces counts as none.
        model.install_enabled = !inputs.busy && fields.terms_accepted &&
                                !base::trim(inputs.settings.models_directory).empty();
        // Needs the catalogue's version in the folder, not just all four parts. The terms are not
        // asked for again.
        model.use_installed_enabled = !inputs.busy && model.chosen->folder.is_complete(m.version);
    }
    return model;
}

ModelDialogOutcome apply(const ModelDialogFields& fields, const ModelDialogEvent& event,
                         const ModelDialogModel& model, const ModelDialogInputs& inputs) {
    ModelDialogOutcome outcome;
    std::visit(
        [&]<typename E>(const E& e) {
            if constexpr (std::is_same_v<E, SelectRow>) {
                // Acceptance is dropped with the choice, so a tick given for one model's terms
                // can't enable the install of another.
                if (e.index < inputs.catalog.models.size()) {
                    fields.selection = e.index;
                    fields.terms_accepted = false;
                }
            } else if constexpr (std::is_same_v<E, SetTerms>) {
                if (model.chosen) {
                    fields.terms_accepted = e.accepted;
                }
            } else if constexpr (std::is_same_v<E, SetUseForActive>) {
                if (model.chosen) {
                    fields.use_for_active_voice = e.use;
                }
            } else if constexpr (std::is_same_v<E, Install>) {
                if (model.install_enabled && model.chosen) {
                    // Stays empty unless the box is ticked, which asks for an install without
                    // assigning a voice.
                    std::optional<score::MidiChannel> channel;
                    if (fields.use_for_active_voice) {
                        channel = inputs.active_channel;
                    }
                    outcome.action = app_state::ModelDialogAction{
                        app_state::ModelDialogAction::Install{models::ModelInstallRequest{
                            model.chosen->id,
                            std::filesystem::path(base::trim(inputs.settings.models_directory)),
                            channel}}};
                }
            } else if constexpr (std::is_same_v<E, UseInstalled>) {
                if (model.use_installed_enabled && model.chosen) {
                    // The active channel is passed whatever use_for_active_voice says; that box
                    // only affects Install.
                    outcome.action =
                        app_state::ModelDialogAction{app_state::ModelDialogAction::UseInstalled{
                            model.chosen->id, model.chosen->name, model.chosen->folder.path,
                            inputs.active_channel}};
                }
            } else {
                // Later is the one alternative left here. A new event type without its own branch
                // would also end up closing the dialog.
                outcome.close_requested = true;
            }
        },
        event);
    return outcome;
}

}  // namespace velmora::setup_dialogs
