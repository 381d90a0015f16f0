/*
 * Checks the wizard as two functions over plain values: wizard_view() turns a SetupState and a
 * SetupFrame into what is shown, and apply() takes an event, changes the state in place and
 * returns an EventOutcome with an optional action and a close request. Many tests run both on the
 * same state and frame, because an event whose control is disabled must also leave the state and
 * the outcome untouched. begin_frame() comes before them where a runtime index may no longer fit
 * the list. A frame is fixed when made, so tests take a new one after changing the fixture.
 */
#include "velmora/setup/wizard_view.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "setup_fixture.hpp"
#include "velmora/setup/setup_event.hpp"
#include "velmora/setup/setup_state.hpp"

namespace velmora::setup {
namespace {

namespace fs = std::filesystem;
using fixture::SetupFixture;

// Jumps straight to a step without passing the conditions of the earlier ones. The rest is as
// initial_state() leaves it, so B is ticked unless a test replaces the selection.
SetupState on_step(SetupStep step, const models::ModelCatalog& catalog) {
    SetupState state = initial_state(catalog);
    state.step = step;
    return state;
}

// Throws std::bad_variant_access if the view belongs to another step. The reference points into
// the view passed in, so with a temporary it is good only until the end of the full expression;
// tests that need the body longer copy it into a value.
const VoicesView& voices(const WizardView& view) {
    return std::get<VoicesView>(view.body);
}
// The same rules as for voices() apply: the right step, and a copy when the view is a temporary.
const OnnxView& onnx(const WizardView& view) {
    return std::get<OnnxView>(view.body);
}

TEST(SetupWizard, NavigationRulesOfEveryStep) {
    using enum SetupStep;
    // The first five fields are the input, the last four the buttons expected for it.
    struct Case {
        SetupStep step;
        bool busy;
        bool runtime;
        bool model;
        bool eula;
        const char* back_label;
        bool back_enabled;
        const char* forward_label;
        bool forward_enabled;
    };
    // Eula waits for its checkbox, Onnx for a runtime, Voices for a model and Ready for both. The
    // blocked rows set the inputs that should not matter to true, and most of the open rows set
    // them to false, so a step that tests the wrong input fails. Busy blocks forward on every step
    // and back on all but Welcome, where the button means to set up later.
    const Case cases[] = {
        {Welcome, false, false, false, false, "Set up later", true, "Get started", true},
        {Welcome, true, true, true, true, "Set up later", true, "Get started", false},
        {Eula, false, true, true, false, "Back", true, "Continue", false},
        {Eula, false, false, false, true, "Back", true, "Continue", true},
        {Eula, true, true, true, true, "Back", false, "Continue", false},
        {Onnx, false, false, true, true, "Back", true, "Continue", false},
        {Onnx, false, true, false, false, "Back", true, "Continue", true},
        {Onnx, true, true, true, true, "Back", false, "Continue", false},
        {Voices, false, true, false, true, "Back", true, "Continue", false},
        {Voices, false, false, true, false, "Back", true, "Continue", true},
        {Voices, true, true, true, true, "Back", false, "Continue", false},
        {Ready, false, true, false, true, "Back", true, "Run first inference", false},
        {Ready, false, false, true, true, "Back", true, "Run first inference", false},
        {Ready, false, true, true, false, "Back", true, "Run first inference", true},
        {Ready, true, true, true, true, "Back", false, "Run first inference", false},
    };
    // One fixture serves all rows because nothing is written to it; frame and state are made anew
    // for each row.
    SetupFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "step " << static_cast<int>(c.step) << " busy " << c.busy << " runtime "
                     << c.runtime << " model " << c.model << " eula " << c.eula);
        SetupFrame frame = f.frame(c.busy);
        if (c.runtime) {
            // Set on the frame directly, with no such file needed: the expected buttons depend on
            // what the frame reports, not on the disk.
            frame.readiness.runtime_library = "/r/libonnxruntime.so";
        }
        if (c.model) {
            frame.readiness.model_folder = "/m/B";
        }
        SetupState state = on_step(c.step, f.models);
        state.eula_accepted = c.eula;
        // Present from the start, so that the checks below can tell an event that clears the error
        // from one that leaves it.
        state.error = "earlier failure";

        const WizardView view = wizard_view(state, frame);
        EXPECT_EQ(view.navigation,
                  (Navigation{c.back_label, c.back_enabled, c.forward_label, c.forward_enabled}));
        // The step's number is used as the index into the header, so the enum and the header
        // entries must stay in the same order.
        EXPECT_EQ(view.header[static_cast<std::size_t>(c.step)].current, true);

        // Each event gets its own copy, which keeps state as the unchanged value to compare with.
        SetupState forward = state;
        const EventOutcome went = apply(forward, Forward{}, frame);
        EXPECT_FALSE(went.close_requested);
        // Ready has no step after it, so Forward asks for an action there instead of moving on.
        if (c.forward_enabled && c.step == Ready) {
            EXPECT_EQ(went.action, SetupAction{RunFirstInference{}});
            EXPECT_EQ(forward, state);  // step and error left alone
        } else if (c.forward_enabled) {
            EXPECT_EQ(went.action, std::nullopt);
            // Relies on the steps being numbered one after another, for example Eula plus 1 being
            // Onnx.
            EXPECT_EQ(forward.step, static_cast<SetupStep>(static_cast<int>(c.step) + 1));
            EXPECT_EQ(forward.error, std::nullopt);
        } else {
            // apply() checks the condition itself, so a Forward sent while the button is disabled
            // does nothing.
            EXPECT_EQ(went, EventOutcome{});
            EXPECT_EQ(forward, state);
        }

        SetupState back = state;
        EXPECT_EQ(apply(back, Back{}, frame), EventOutcome{});
        // On Welcome the button is enabled but stands for SetUpLater, so a Back event there must
        // do nothing. That is why back_enabled alone does not decide.
        if (c.step != Welcome && c.back_enabled) {
            EXPECT_EQ(back.step, static_cast<SetupStep>(static_cast<int>(c.step) - 1));
            EXPECT_EQ(back.error, std::nullopt);
        } else {
            EXPECT_EQ(back, state);
        }

        SetupState later = state;
        // Closing depends on the step only. The busy Welcome row expects it too, so a running job
        // does not hold the user in the wizard.
        EXPECT_EQ(apply(later, SetUpLater{}, frame).close_requested, c.step == Welcome);
        EXPECT_EQ(later, state);
    }
}

TEST(SetupWizard, EulaCheckboxOnlyOnItsStep) {
    SetupFixture f;
    SetupState state = on_step(SetupStep::Welcome, f.models);
    (void)apply(state, SetEulaAccepted{true}, f.frame());
    // The event is dropped outside the Eula step, so the box cannot be ticked before its text is
    // on screen.
    EXPECT_FALSE(state.eula_accepted);
    state.step = SetupStep::Eula;
    (void)apply(state, SetEulaAccepted{true}, f.frame());
    EXPECT_TRUE(state.eula_accepted);
    EXPECT_EQ(std::get<EulaView>(wizard_view(state, f.frame()).body), EulaView{true});
}

TEST(SetupWizard, WelcomeNoticeAndFooter) {
    SetupFixture f;
    SetupState state = initial_state(f.models);
    SetupFrame frame = f.frame();
    EXPECT_EQ(std::get<WelcomeView>(wizard_view(state, frame).body).notice,
              "Downloads will stay in the portable Velmora data folder.");
    // The wording follows this flag, and only the non-portable one spells out the folder. Editing
    // the frame is enough, as the view takes its paths from there.
    frame.paths.is_portable = false;
    frame.paths.data_dir = "/home/u/.local/share/velmora";
    EXPECT_EQ(std::get<WelcomeView>(wizard_view(state, frame).body).notice,
              "Downloads stay in the Velmora data folder (/home/u/.local/share/velmora).");

    struct Case {
        bool busy;
        const char* status;
        std::optional<std::string> shown;
    };
    // A status needs both a running job and a text: a leftover text while idle and an empty text
    // while busy each show nothing.
    for (const Case& c :
         {Case{true, "Downloading and verifying B…", "Downloading and verifying B…"},
          Case{false, "Downloading and verifying B…", std::nullopt},
          Case{true, "", std::nullopt}}) {
        SCOPED_TRACE(c.status);
        state.error = "Install cast: download: cancelled";
        const WizardView view = wizard_view(state, f.frame(c.busy, c.status));
        EXPECT_EQ(view.busy_status, c.shown);
        // Unlike the status, the error is shown in all three cases, busy or not.
        EXPECT_EQ(view.error, state.error);
    }
}

TEST(SetupWizard, SizeTexts) {
    struct Case {
        std::optional<std::uint64_t> bytes;
        const char* text;
    };
    // Units are decimal and GB starts at exactly 1,000,000,000 bytes. One byte less is 999.999999
    // MB, which rounds to 1000.0 MB and does not move up to GB. 1,250,000,000 is exactly 1.25 and
    // that tie goes to the even digit, giving 1.2, while 8.56 rounds up to 8.6. An unknown size
    // reads the same as zero.
    for (const Case& c : {Case{999'999'999, "1000.0 MB"}, Case{1'000'000'000, "1.0 GB"},
                          Case{std::nullopt, "0.0 MB"}, Case{0, "0.0 MB"},
                          Case{8'560'000, "8.6 MB"}, Case{1'250'000'000, "1.2 GB"}}) {
        EXPECT_EQ(size_text(c.bytes), c.text);
    }
}

TEST(SetupWizard, RuntimeChooser) {
    SetupFixture f;
    SetupState state = on_step(SetupStep::Onnx, f.models);
    // Far past the three entries, as could be left over from a longer list.
    state.runtime_index = 7;
    const SetupFrame frame = f.frame();
    // Stops the test here if the count is off, since the cases below index the list up to 2.
    ASSERT_EQ(frame.host_runtimes.size(), 3U);
    begin_frame(state, frame);
    // An index out of range goes back to the first entry, not to the last one, which would be 2.
    EXPECT_EQ(state.runtime_index, 0U);

    struct Case {
        std::size_t index;
        const char* face;
        const char* details;
        std::optional<std::string> hint;
        const char* download;
    };
    // The openvino entry has no size, hence 0.0 MB in its details. The cpu entry is the one
    // without a hint.
    const Case cases[] = {
        {0, "cpu (1.24.1)", "Version 1.24.1 · tar_gz · 8.5 MB", std::nullopt,
         "Download cpu ONNX Runtime"},
        {1, "cuda (1.24.1)", "Version 1.24.1 · tar_gz · 1.2 GB",
         "CUDA requires a matching CUDA/cuDNN installation on your system.",
         "Download cuda ONNX Runtime"},
        {2, "openvino (1.24.1)", "Version 1.24.1 · tar_gz · 0.0 MB",
         "OpenVINO requires Intel CPU/GPU/NPU or OpenVINO-compatible hardware.",
         "Download openvino ONNX Runtime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        // Choosing a runtime changes the state only; the empty outcome shows that it starts no
        // action.
        EXPECT_EQ(apply(state, SelectRuntime{c.index}, frame), EventOutcome{});
        EXPECT_EQ(state.runtime_index, c.index);
        const OnnxView view = onnx(wizard_view(state, frame));
        // Must hold before the chooser is dereferenced below.
        ASSERT_TRUE(view.chooser);
        EXPECT_EQ(view.chooser->face, c.face);
        // The lines of the list give the os where the face gives the version, and just the chosen
        // line is marked.
        EXPECT_EQ(view.chooser->items,
                  (std::vector<RuntimeItem>{{"cpu (linux)", c.index == 0},
                                            {"cuda (linux)", c.index == 1},
                                            {"openvino (linux)", c.index == 2}}));
        EXPECT_EQ(view.chooser->details, c.details);
        EXPECT_EQ(view.chooser->hint, c.hint);
        EXPECT_EQ(view.chooser->download_label, c.download);
    }
    // A line past the end, and the chooser's event on another step.
    (void)apply(state, SelectRuntime{3}, frame);
    // The loop left the index at 2. With three entries, 3 is the first bad index, and the event is
    // dropped, whereas begin_frame() would have reset the index to 0.
    EXPECT_EQ(state.runtime_index, 2U);
    state.step = SetupStep::Voices;
    (void)apply(state, SelectRuntime{0}, frame);
    EXPECT_EQ(state.runtime_index, 2U);

    // The hints test the component exactly.
    f.runtimes.runtimes[1].component = "CUDA";
    state.step = SetupStep::Onnx;
    state.runtime_index = 1;
    // Needs a new frame, because the earlier one was made before the component was changed to
    // capitals.
    EXPECT_EQ(onnx(wizard_view(state, f.frame())).chooser->hint, std::nullopt);
}

TEST(SetupWizard, AnEmptyHostListShowsOnlyTheNotice) {
    SetupFixture f;
    // Lets readiness() find a library although the catalogue has nothing to offer this host.
    const fs::path loose = f.place_loose_runtime();
    for (auto& entry : f.runtimes.runtimes) {
        entry.os = "windows";
    }
    SetupState state = on_step(SetupStep::Onnx, f.models);
    state.runtime_index = 2;
    const SetupFrame frame = f.frame();
    begin_frame(state, frame);
    // With an empty list 0 is not a valid index either, so code using the index still has to check
    // for an entry.
    EXPECT_EQ(state.runtime_index, 0U);
    const WizardView view = wizard_view(state, frame);
    // The third member is the chooser; nullopt means it is left out entirely, not shown empty.
    EXPECT_EQ(onnx(view), (OnnxView{f.settings.runtime_directory,
                                    "Active runtime ready · " + loose.string(), std::nullopt}));
    // Forward depends on the library found, not on the list, so a runtime placed by hand is enough
    // to go on.
    EXPECT_TRUE(view.navigation.forward_enabled);
    // Both events point at entry 0 of an empty list, so each must be dropped and not index into
    // it.
    EXPECT_EQ(apply(state, DownloadRuntime{}, frame), EventOutcome{});
    EXPECT_EQ(apply(state, SelectRuntime{0}, frame), EventOutcome{});
}

TEST(SetupWizard, RuntimeDownload) {
    struct Case {
        const char* name;
        bool busy;
        std::string folder;
        std::optional<std::string> request_folder;  // none: the button is disabled
    };
    // Trimming covers more than ASCII blanks: U+3000 is the ideographic space and U+00A0 the
    // no-break space. The second case holds nothing else, so no folder remains and the button is
    // disabled.
    const Case cases[] = {
        {"the folder trimmed", false, " \t/data/runtimes\u3000", "/data/runtimes"},
        {"a blank folder", false, " \u00a0 ", std::nullopt},
        {"busy", true, "/data/runtimes", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture f;
        f.settings.runtime_directory = c.folder;
        SetupState state = on_step(SetupStep::Onnx, f.models);
        // Entry 1 is the cuda runtime, which is the id expected in the request below.
        state.runtime_index = 1;
        state.error = "earlier failure";
        const SetupFrame frame = f.frame(c.busy);
        const OnnxView view = onnx(wizard_view(state, frame));
        // The view shows the folder as stored; only the request carries the trimmed text.
        EXPECT_EQ(view.install_folder, c.folder);
        EXPECT_EQ(view.chooser->download_enabled, c.request_folder.has_value());
        const SetupState before = state;
        const EventOutcome outcome = apply(state, DownloadRuntime{}, frame);
        if (c.request_folder) {
            EXPECT_EQ(outcome.action,
                      (SetupAction{InstallRuntime{{"onnxruntime-cuda", *c.request_folder}}}));
            // An accepted request clears the earlier error. A refused one keeps it, which the
            // comparison with before covers.
            EXPECT_EQ(state.error, std::nullopt);
        } else {
            EXPECT_EQ(outcome, EventOutcome{});
            EXPECT_EQ(state, before);
        }
    }
}

TEST(SetupWizard, VoiceRows) {
    SetupFixture f;
    f.install_voice("A");
    f.settings.model_name_mode = settings::ModelNameMode::Localized;
    // C loses its localized name, so its row must fall back to the plain name even in Localized
    // mode.
    f.models.models[2].display_name.reset();
    SetupState state = on_step(SetupStep::Voices, f.models);
    // D is ticked although it cannot be downloaded, to show that a tick alone does not make a
    // voice pending.
    state.selected_models = {"A", "B", "D"};
    struct Row {
        const char* id;
        const char* name;
        bool ticked;
        bool enabled;
        bool installed;
        bool pending;
        const char* status;
    };
    // Pending takes a tick, download metadata and no installed copy. A fails for being installed,
    // C for not being ticked and D for its metadata, so B alone counts and the label below says 1.
    const std::vector<Row> expected = {
        {"A", "Giọng A", true, true, true, false, "Installed"},
        {"B", "Giọng B", true, true, false, true, "1.5 GB"},
        {"C", "Voice C", false, true, false, false, "1000.0 MB"},
        {"D", "Giọng D", true, false, false, false, "Download metadata pending"},
    };
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        const VoicesView view = voices(wizard_view(state, f.frame(busy)));
        EXPECT_EQ(view.install_folder, f.settings.models_directory);
        ASSERT_EQ(view.rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Row& r = expected[i];
            // Busy disables the row but alters neither its tick nor its status.
            EXPECT_EQ(view.rows[i], (VoiceRow{r.id, r.name, "v1.0.0", r.ticked, r.enabled && !busy,
                                              r.installed, r.pending, r.status}));
        }
        EXPECT_EQ(view.pending, 1U);
        EXPECT_EQ(view.download_label, "Download 1 selected voice(s)");
    }
    // Romanized names; a voice without download metadata cannot be ticked
    // or unticked, until it is installed.
    f.settings.model_name_mode = settings::ModelNameMode::Romanized;
    EXPECT_EQ(voices(wizard_view(state, f.frame())).rows[0].name, "Voice A");
    // An accepted tick change would clear this flag, so leaving it set helps the comparison below
    // to notice one.
    state.voice_terms_accepted = true;
    const SetupState before = state;
    (void)apply(state, SetVoiceSelected{"D", false}, f.frame());
    (void)apply(state, SetVoiceSelected{"C", true}, f.frame(true));
    (void)apply(state, SetVoiceSelected{"Z", true}, f.frame());
    // Three refusals in a row: D has no metadata, C comes while busy and Z is not in the
    // catalogue.
    EXPECT_EQ(state, before);
    f.install_voice("D");
    // Copies the row, since the view it comes from is a temporary.
    const VoiceRow d = voices(wizard_view(state, f.frame())).rows[3];
    EXPECT_TRUE(d.enabled);
    EXPECT_EQ(d.status, "Installed");
    (void)apply(state, SetVoiceSelected{"D", false}, f.frame());
    // The same event that was refused before now works, because the new frame reports D as
    // installed.
    EXPECT_EQ(state.selected_models, (std::set<std::string>{"A", "B"}));
}

TEST(SetupWizard, OnlyInstalledVoicesSelected) {
    SetupFixture f;
    f.install_voice("A");
    f.install_voice("B");
    SetupState state = on_step(SetupStep::Voices, f.models);
    state.selected_models = {"A", "B"};
    // Accepted up front, so that the disabled download below can only come from nothing being
    // pending.
    state.voice_terms_accepted = true;
    const SetupFrame frame = f.frame();
    const WizardView view = wizard_view(state, frame);
    EXPECT_EQ(voices(view).pending, 0U);
    EXPECT_EQ(voices(view).download_label, "Download 0 selected voice(s)");
    EXPECT_FALSE(voices(view).download_enabled);
    EXPECT_EQ(voices(view).terms, std::nullopt);
    // Forward is open because the voices are on disk, even though there is nothing to download.
    EXPECT_TRUE(view.navigation.forward_enabled);
    EXPECT_EQ(apply(state, DownloadVoices{}, frame), EventOutcome{});
}

TEST(SetupWizard, VoiceTerms) {
    struct Case {
        const char* name;
        std::set<std::string> selected;
        bool a_installed;
        // None means that the whole row is hidden, which differs from a row without links.
        std::optional<std::vector<VoiceTerm>> terms;
    };
    const VoiceTerm alpha{"Alpha terms", "https://example.org/alpha"};
    const VoiceTerm zeta{"Zeta terms", "https://example.org/zeta"};
    // Whether the row appears depends on a pending voice, but its links come from all selected
    // voices. With A installed and A and C selected, C alone is pending, yet A's zeta is listed
    // too. With A and D, neither is pending, so there is no row.
    const Case cases[] = {
        {"unknown ids skipped", {"A"}, false, std::vector{zeta}},
        {"ordered by name, a shared licence once",
         {"A", "B", "C"},
         false,
         std::vector{alpha, zeta}},
        {"two ids with the same name and address", {"C"}, false, std::vector{alpha}},
        {"an installed voice's terms count too", {"A", "C"}, true, std::vector{alpha, zeta}},
        {"nothing pending: no row", {"A", "D"}, true, std::nullopt},
        {"nothing selected", {}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture f;
        if (c.a_installed) {
            f.install_voice("A");
        }
        SetupState state = on_step(SetupStep::Voices, f.models);
        state.selected_models = c.selected;
        const auto view = voices(wizard_view(state, f.frame()));
        if (c.terms) {
            ASSERT_TRUE(view.terms);
            // Comparing whole vectors also checks the order and that no link appears twice.
            EXPECT_EQ(view.terms->links, *c.terms);
        } else {
            EXPECT_EQ(view.terms, std::nullopt);
        }
    }
}

TEST(SetupWizard, TermsCheckbox) {
    SetupFixture f;
    SetupState state = on_step(SetupStep::Voices, f.models);  // B ticked
    const SetupFrame frame = f.frame();
    // B is pending and the folder is set, so the terms not yet accepted are what holds the
    // download back.
    EXPECT_FALSE(voices(wizard_view(state, frame)).download_enabled);
    (void)apply(state, SetTermsAccepted{true}, frame);
    EXPECT_TRUE(state.voice_terms_accepted);
    EXPECT_TRUE(voices(wizard_view(state, frame)).terms->accepted);
    EXPECT_TRUE(voices(wizard_view(state, frame)).download_enabled);

    // Ticking or unticking any voice clears it.
    (void)apply(state, SetVoiceSelected{"C", true}, frame);
    EXPECT_FALSE(state.voice_terms_accepted);
    (void)apply(state, SetTermsAccepted{true}, frame);
    (void)apply(state, SetVoiceSelected{"C", false}, frame);
    EXPECT_FALSE(state.voice_terms_accepted);
    // The selection is back to where it began, yet the terms stay unaccepted: consent is not
    // restored with it and has to be given again.
    EXPECT_EQ(state.selected_models, std::set<std::string>{"B"});

    // Selected voices naming no licence in the catalogue hide the row, so
    // the terms cannot be accepted and the download stays disabled.
    f.models.models[1].licenses = {"unknown"};
    const SetupFrame unlicensed = f.frame();
    const VoicesView view = voices(wizard_view(state, unlicensed));
    // B still counts as pending, so the row is hidden for lack of a known licence and not for lack
    // of a download.
    EXPECT_EQ(view.pending, 1U);
    EXPECT_EQ(view.terms, std::nullopt);
    (void)apply(state, SetTermsAccepted{true}, unlicensed);
    // The event is ignored while the row is not shown, so a hidden checkbox cannot be accepted.
    EXPECT_FALSE(state.voice_terms_accepted);
    EXPECT_FALSE(voices(wizard_view(state, unlicensed)).download_enabled);
}

TEST(SetupWizard, VoicesDownload) {
    struct Case {
        const char* name;
        std::string folder;
        bool busy;
        std::optional<std::string> request_folder;  // none: the button is disabled
    };
    const Case cases[] = {
        {"the folder trimmed", "  /data/models \n", false, "/data/models"},
        {"an empty folder", " \t", false, std::nullopt},
        {"busy", "/data/models", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture f;
        f.settings.models_directory = c.folder;
        SetupState state = on_step(SetupStep::Voices, f.models);
        // D has no download metadata, so four ticks give three pending voices in every case,
        // whether or not the button is enabled.
        state.selected_models = {"A", "C", "D", "B"};
        state.voice_terms_accepted = true;
        state.error = "earlier failure";
        const SetupFrame frame = f.frame(c.busy);
        const VoicesView view = voices(wizard_view(state, frame));
        EXPECT_EQ(view.install_folder, c.folder);
        EXPECT_EQ(view.pending, 3U);
        EXPECT_EQ(view.download_enabled, c.request_folder.has_value());
        const SetupState before = state;
        const EventOutcome outcome = apply(state, DownloadVoices{}, frame);
        if (!c.request_folder) {
            EXPECT_EQ(outcome, EventOutcome{});
            EXPECT_EQ(state, before);
            // The code below dereferences request_folder, so cases without one must stop here.
            continue;
        }
        const fs::path models = *c.request_folder;
        // Requests follow catalogue order and leave D out. The first one carries MIDI channel 0
        // and the others carry none.
        const InstallModels expected{{
            {"A", models, score::MidiChannel{0}},
            {"B", models, std::nullopt},
            {"C", models, std::nullopt},
        }};
        EXPECT_EQ(outcome.action, SetupAction{expected});
        EXPECT_EQ(state.error, std::nullopt);
    }
}

TEST(SetupWizard, ReadyLines) {
    SetupFixture f;
    f.settings.models_directory = " /data/models ";
    SetupState state = on_step(SetupStep::Ready, f.models);
    SetupFrame frame = f.frame();
    // Nothing is found, so both lines are absent, while the library line is still shown, with the
    // stored folder trimmed.
    EXPECT_EQ(std::get<ReadyView>(wizard_view(state, frame).body),
              (ReadyView{std::nullopt, std::nullopt, "Voice library: /data/models"}));
    // The runtime library comes first and the model folder second, in the order SetupReadiness
    // declares them.
    frame.readiness = {"/r/libonnxruntime.so", "/data/models/B"};
    EXPECT_EQ(std::get<ReadyView>(wizard_view(state, frame).body),
              (ReadyView{"Runtime · /r/libonnxruntime.so", "Voice · /data/models/B",
                         "Voice library: /data/models"}));
}

}  // namespace
}  // namespace velmora::setup
