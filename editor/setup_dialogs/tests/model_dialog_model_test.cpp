/*
 * Checks the voice-model dialog's logic without drawing anything, by comparing frame models and
 * click outcomes with expected values. Apart from the test of the fixed texts, the tests drive a
 * Dialog, which plays the application: it owns the fields and lends them out by reference, so a
 * click changes what the next model() sees. Tests alter its members or its folder directly to set
 * up a case, then build a new frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/models/model_catalog.hpp"
#include "velmora/setup_dialogs/model_dialog_model.hpp"
#include "velmora/setup_dialogs/testing/dialog_fixture.hpp"

namespace velmora::setup_dialogs {
namespace {

using app_state::ModelDialogAction;

// The application's fields, and the inputs over a catalogue and a folder.
struct Dialog {
    // Must be declared before selection, whose initializer reads it; members are initialized in
    // declaration order.
    models::ModelCatalog catalog = testing::catalog();
    testing::Folder folder;
    std::size_t selection = initial_model_selection(catalog);
    bool terms_accepted = false;
    bool use_for_active_voice = true;
    score::MidiChannel channel{};
    bool busy = false;

    // The references point at this Dialog's members, so clamping and apply change the test's own
    // state.
    ModelDialogFields fields() { return {selection, terms_accepted, use_for_active_voice}; }
    ModelDialogInputs inputs() const { return {catalog, folder.settings, channel, busy}; }
    ModelDialogModel model() { return model_dialog_model(fields(), inputs()); }
    // Builds a fresh frame for each click, as apply expects a model made from the same fields and
    // inputs. Even a click that does nothing therefore clamps the selection.
    ModelDialogOutcome click(const ModelDialogEvent& event) {
        const ModelDialogModel m = model();
        return apply(fields(), event, m, inputs());
    }
};

TEST(ModelDialogModel, StartsOnTheDefaultModelOfTheBuiltInCatalogue) {
    const models::ModelCatalog& builtin = models::catalog();
    const std::size_t selection = initial_model_selection(builtin);
    // Fatal on failure, because the next line uses the selection as an index.
    ASSERT_LT(selection, builtin.models.size());
    EXPECT_TRUE(builtin.models[selection].is_default);

    Dialog d;
    // The test catalogue has its default model in second place, so a plain fallback to 0 would be
    // caught.
    EXPECT_EQ(d.selection, 1u);
    EXPECT_EQ(d.model().chosen->id, "B");
}

TEST(ModelDialogModel, ShownNamesFollowTheNameMode) {
    Dialog d;
    const struct {
        settings::ModelNameMode mode;
        std::vector<std::string> rows;
    } cases[] = {
        {settings::ModelNameMode::Romanized, {"Voice A", "Voice B", "Voice C"}},
        {settings::ModelNameMode::Localized, {"Giọng A", "Voice B", "Voice C"}},
    };
    // Only the first row differs between the modes; the others show the same name in both.
    for (const auto& c : cases) {
        d.folder.settings.model_name_mode = c.mode;
        EXPECT_EQ(d.model().rows, c.rows);
    }
    // The last case left the localized mode set, so the right pane must show the same localized
    // name as the row.
    d.selection = 0;
    EXPECT_EQ(d.model().chosen->name, "Giọng A");
}

TEST(ModelDialogModel, ChoosingARowWithdrawsTheTerms) {
    Dialog d;
    // Row 1 is already selected at the start, row 0 is a real change, and the second 0 repeats it.
    // The terms must be withdrawn in all three cases.
    for (const std::size_t row : {std::size_t{1}, std::size_t{0}, std::size_t{0}}) {
        EXPECT_EQ(d.click(SetTerms{true}), ModelDialogOutcome{});
        EXPECT_TRUE(d.model().install_enabled);
        EXPECT_EQ(d.click(SelectRow{row}), ModelDialogOutcome{});
        EXPECT_EQ(d.selection, row);
        EXPECT_FALSE(d.terms_accepted) << row;
        EXPECT_FALSE(d.model().install_enabled);
        // Install is clicked with the terms withdrawn, so the disabled button must give no action.
        EXPECT_EQ(d.click(Install{}), ModelDialogOutcome{});
    }
}

TEST(ModelDialogModel, InstallCarriesTheActiveChannelWhenAsked) {
    Dialog d;
    // The padding must not reach the request: the expected path is the one without spaces.
    d.folder.settings.models_directory = "  " + d.folder.settings.models_directory + " ";
    const std::filesystem::path trimmed = d.folder.dir / "models";
    d.terms_accepted = true;

    d.use_for_active_voice = false;
    // A channel other than zero shows that the request carries the active channel and not a
    // default one.
    d.channel = score::MidiChannel{2};
    EXPECT_EQ(d.click(Install{}).action,
              (ModelDialogAction{ModelDialogAction::Install{{"B", trimmed, std::nullopt}}}));

    EXPECT_EQ(d.click(SetUseForActive{true}), ModelDialogOutcome{});
    EXPECT_EQ(
        d.click(Install{}).action,
        (ModelDialogAction{ModelDialogAction::Install{{"B", trimmed, score::MidiChannel{2}}}}));
    EXPECT_EQ(d.model().use_for_label, "Use for V3");
    d.folder.settings.language = settings::UiLanguage::Vietnamese;
    EXPECT_EQ(d.model().use_for_label, "Dùng cho V3");
}

// Takes model A through three folder states: nothing installed, all parts at another version, and
// the catalogue's version.
TEST(ModelDialogModel, TheFolderDecidesPartsVersionAndUseInstalled) {
    Dialog d;
    d.selection = 0;
    ModelDialogModel m = d.model();
    EXPECT_FALSE(m.chosen->installed_line);
    for (const PartRow& row : m.chosen->parts) {
        EXPECT_FALSE(row.installed) << row.label;
    }
    EXPECT_FALSE(m.use_installed_enabled);

    // All four parts at another version: installed parts, not usable.
    d.folder.install_voice("A", "0.9.0");
    // A frame is a snapshot, so it has to be built again after the folder changes.
    m = d.model();
    EXPECT_EQ(m.chosen->installed_line, "Installed: 0.9.0");
    const std::vector<std::pair<std::string_view, std::string_view>> labels = {
        {"Timing", "t.bin"}, {"Pitch", "p.bin"}, {"Mel", "s.bin"}, {"Wave", "v.bin"}};
    // Index by index, this also fixes the order of the parts table.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_TRUE(m.chosen->parts[i].installed);
        EXPECT_EQ(m.chosen->parts[i].label, labels[i].first);
        EXPECT_EQ(m.chosen->parts[i].file, labels[i].second);
    }
    EXPECT_FALSE(m.use_installed_enabled);
    EXPECT_EQ(d.click(UseInstalled{}), ModelDialogOutcome{});

    // The catalogue's version: usable on the active channel, ticked or not.
    const std::filesystem::path folder = d.folder.install_voice("A");
    d.use_for_active_voice = false;
    d.channel = score::MidiChannel{4};
    EXPECT_TRUE(d.model().use_installed_enabled);
    EXPECT_EQ(d.click(UseInstalled{}).action, (ModelDialogAction{ModelDialogAction::UseInstalled{
                                                  "A", "Voice A", folder, score::MidiChannel{4}}}));
    // The folder is still complete here, so busy alone turns the button off. Later must work even
    // then.
    d.busy = true;
    m = d.model();
    EXPECT_FALSE(m.use_installed_enabled);
    EXPECT_TRUE(m.spinner);
    EXPECT_EQ(d.click(Later{}), (ModelDialogOutcome{std::nullopt, true}));
}

TEST(ModelDialogModel, TermsLinkKnownLicencesOnly) {
    Dialog d;
    // Comparing the whole vector checks the order of the links as well as their contents.
    EXPECT_EQ(d.model().chosen->terms,
              (std::vector<TermLink>{{"Alpha terms", "https://example.org/alpha"},
                                     {"Zeta terms", "https://example.org/zeta"}}));
    d.selection = 2;
    EXPECT_TRUE(d.model().chosen->terms.empty());
}

// With the terms accepted and nothing busy, the blank directory is the only thing that can hold
// Install back. The frame still shows the stored text untrimmed.
TEST(ModelDialogModel, ABlankFolderKeepsInstallDisabled) {
    Dialog d;
    d.folder.settings.models_directory = "   ";
    d.terms_accepted = true;
    const ModelDialogModel m = d.model();
    EXPECT_EQ(m.folder, "   ");
    EXPECT_FALSE(m.install_enabled);
    EXPECT_EQ(d.click(Install{}), ModelDialogOutcome{});
}

TEST(ModelDialogModel, AnEmptyCatalogueSelectsNothing) {
    Dialog d;
    d.catalog.models.clear();
    // A selection left over from a longer list; building the first frame must bring it back to 0.
    d.selection = 3;
    // Accepted terms make sure that Install is off for lack of a model and not for lack of
    // consent.
    d.terms_accepted = true;
    for (const settings::UiLanguage language :
         {settings::UiLanguage::English, settings::UiLanguage::Vietnamese}) {
        d.folder.settings.language = language;
        const ModelDialogModel m = d.model();
        EXPECT_EQ(d.selection, 0u);
        EXPECT_FALSE(m.selected);
        EXPECT_FALSE(m.chosen);
        EXPECT_TRUE(m.rows.empty());
        EXPECT_FALSE(m.install_enabled);
        EXPECT_FALSE(m.use_installed_enabled);
        EXPECT_EQ(m.texts->empty_catalog, language == settings::UiLanguage::English
                                              ? "No voice models in the catalog."
                                              : "Danh mục không có giọng nào.");
    }
    // Even SelectRow{0} is past the end here, since 0 < 0 is false. None of these events may give
    // an action or close the dialog.
    for (const ModelDialogEvent& e :
         std::vector<ModelDialogEvent>{Install{}, UseInstalled{}, SelectRow{0}, SetTerms{false}}) {
        EXPECT_EQ(d.click(e), ModelDialogOutcome{});
    }
    EXPECT_EQ(d.click(Later{}), (ModelDialogOutcome{std::nullopt, true}));
}

// Samples both tables, including the title suffix that the two languages must share.
TEST(ModelDialogModel, TextsInBothLanguages) {
    const ModelDialogTexts& en = model_dialog_texts(settings::UiLanguage::English);
    const ModelDialogTexts& vi = model_dialog_texts(settings::UiLanguage::Vietnamese);
    EXPECT_EQ(en.title, "Casts###velmora_models");
    EXPECT_EQ(vi.title, "Cast###velmora_models");
    EXPECT_EQ(en.full_model, "Full model: T + P + S + V");
    EXPECT_EQ(vi.full_model, "Đủ model: T + P + S + V");
    EXPECT_EQ(vi.use_installed, "Dùng bản đã cài");
    EXPECT_EQ(vi.later, "Để sau");
}

}  // namespace
}  // namespace velmora::setup_dialogs
