/*
 * Runs the setup host through scripted sequences of events and compares the outcome with what each
 * sequence expects. A recording submitter stands in for the job runner: it stores each job and
 * gives the answer the step prescribes, so no download or inference takes place. Voices and
 * runtimes are placed in a scratch folder by the fixture, since the readiness lookup and the
 * Voices view inspect real folders. The flows share that fixture, so each one starts by clearing
 * the folders and settings.
 */
#include "velmora/setup/setup_host.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "setup_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/setup/setup_state.hpp"
#include "velmora/setup/wizard_view.hpp"

namespace velmora::setup {
namespace {

namespace fs = std::filesystem;
using fixture::SetupFixture;
using models::ModelInstallRequest;
using runtime::install::RuntimeInstallRequest;

// One thing that happens to the host, with the submitter's answer to
// whatever it submits meanwhile.
struct Carry {
    // Handed straight to the host without going through apply, so the wizard's enable rules play
    // no part in these flows.
    SetupAction action;
};
struct Cancelled {
    // Decides whether the runtime is put back and which of the two cancel messages appears.
    FinishedJob job;
};
struct Failed {
    FinishedJob job;
    std::string text;
};
struct ModelDone {
    std::string id;
    // Fewer than four stands for an install that ended with parts missing; the host then keeps an
    // earlier error.
    std::size_t parts = 4;  // how many the install found
};
struct RuntimeDone {
    std::string id;
};
struct InferencePassed {
    std::uint64_t frames;
    std::uint64_t samples;
};
// Closing only clears the open flag; the host is not told and notices it at its next event.
struct CloseWindow {};
// Deletes the runtimes after the flow's setup placed them, so that the host's own lookup has to
// fail.
struct RemoveRuntimes {};
using What = std::variant<Carry, Cancelled, Failed, ModelDone, RuntimeDone, InferencePassed,
                          CloseWindow, RemoveRuntimes>;

struct Step {
    What what;
    // Applies to whatever is submitted during this step, including a next voice that the host
    // submits by itself after an install.
    Submission answer = Submission::Accepted;
    // Left out, the status is not checked. An empty string is a real check: it demands that the
    // status line was not written, as after a refusal.
    std::optional<std::string> status{};  // the status line afterwards, when given
};

// The defaults describe a run that changed nothing, so a flow names only what it expects to
// differ. A field left out is still compared, except for the pending voices.
struct Expect {
    std::vector<SetupJob> submitted;  // every submission, refused ones included
    std::optional<std::string> error;
    // What is still waiting at the end, front first; the voice already submitted is no longer in
    // it.
    std::vector<std::string> queue;  // model ids
    // Equals the id in freshly built settings, so flows that leave it out also prove that the
    // runtime was kept or put back.
    std::string active_runtime = "onnxruntime";
    std::optional<std::string> runtime_before_install{};  // a runtime download still running
    bool setup_open = true;
    bool onboarding_seen = false;
    std::string default_model_path;  // relative to the scratch folder; empty: unchanged
    // Checked only when given, since it needs a view to be built over the scratch folders.
    std::optional<std::vector<std::string>> pending{};  // the Voices step's pending voices
};

struct Flow {
    const char* name;
    // Prepares the folders and the state before the first step; null when the fresh ones will do.
    std::function<void(SetupFixture&, SetupState&)> given;
    std::vector<Step> steps;
    Expect expect;
};

// Has the shape that the wizard's own download event produces: the first voice gets channel 0 and
// the others none.
InstallModels three_voices(const fs::path& models) {
    return InstallModels{{
        {"A", models, score::MidiChannel{0}},
        {"B", models, std::nullopt},
        {"C", models, std::nullopt},
    }};
}

std::vector<std::string> pending_voices(const SetupState& state, const SetupFixture& f) {
    // Works on a copy, because the step has to be Voices for the view to hold voice rows, and the
    // caller's state should stay as the flow left it.
    SetupState voices = state;
    voices.step = SetupStep::Voices;
    const WizardView view = wizard_view(voices, f.frame());
    std::vector<std::string> ids;
    for (const VoiceRow& row : std::get<VoicesView>(view.body).rows) {
        if (row.pending) {
            ids.push_back(row.id);
        }
    }
    return ids;
}

TEST(SetupHost, Flows) {
    // One scratch folder, emptied before each flow, so the expected jobs can
    // name its folders.
    SetupFixture f;
    const fs::path models = f.models_dir();
    const fs::path runtimes = f.runtimes_dir();
    // Builds the expected job for one voice. The channel defaults to none, which is right for each
    // voice but the first of a list.
    const auto request = [&](std::string id, std::optional<score::MidiChannel> channel = {}) {
        return SetupJob{ModelInstallRequest{std::move(id), models, channel}};
    };
    const auto cuda = RuntimeInstallRequest{"onnxruntime-cuda", runtimes};
    // Provides just enough for readiness: one runtime under the default id and voice C. Its
    // parameter f hides the outer fixture, though both are the same object when the loop calls it.
    const auto ready = [](SetupFixture& f, SetupState&) {
        f.place_runtime();
        f.install_voice("C");
    };
    // The expected values follow the host's order of work. In the first flow, A's end submits B,
    // B's end submits C, and C's end finds an empty queue, so three jobs are recorded and the
    // status still names C. In the flow that installs a runtime, success forgets the earlier id,
    // so the later failure sets an error but leaves the new runtime active. When another job fails
    // instead, the download counts as still running, and both ids are kept.
    const std::vector<Flow> flows = {
        {"three pending voices install one at a time",
         nullptr,
         {
             {Carry{three_voices(models)}, Submission::Accepted, "Downloading and verifying A…"},
             {ModelDone{"A"}, Submission::Accepted, "Downloading and verifying B…"},
             {ModelDone{"B"}, Submission::Accepted, "Downloading and verifying C…"},
             {ModelDone{"C"}, Submission::Accepted, "Downloading and verifying C…"},
         },
         {.submitted = {request("A", score::MidiChannel{0}), request("B"), request("C")}}},
        {"the second install fails",
         [](SetupFixture&, SetupState& s) {
             s.selected_models = {"A", "B", "C"};
         },
         {
             {Carry{three_voices(models)}},
             {ModelDone{"A"}},
             {Failed{FinishedJob::InstallModel, "Install cast: download: HTTP 404"}},
         },
         {.submitted = {request("A", score::MidiChannel{0}), request("B")},
          .error = "Install cast: download: HTTP 404",
          .pending = std::vector<std::string>{"B", "C"}}},
        {"a refused voice empties the queue",
         [](SetupFixture&, SetupState& s) { s.error = "earlier failure"; },
         {{Carry{three_voices(models)}, Submission::Refused, ""}},
         {.submitted = {request("A", score::MidiChannel{0})}, .error = std::string(kRetryLater)}},
        {"a new list replaces the queue",
         nullptr,
         {
             {Carry{three_voices(models)}},
             {Carry{InstallModels{{{"B", models, score::MidiChannel{0}}}}}},
         },
         {.submitted = {request("A", score::MidiChannel{0}), request("B", score::MidiChannel{0})}}},
        {"an install that finds three parts keeps the error and advances",
         [](SetupFixture&, SetupState& s) { s.error = "earlier failure"; },
         {
             {Carry{three_voices(models)}},
             {ModelDone{"A", 3}},
         },
         {.submitted = {request("A", score::MidiChannel{0}), request("B")},
          .error = "earlier failure",
          .queue = {"C"}}},
        {"a complete install clears the error",
         [](SetupFixture&, SetupState& s) { s.error = "earlier failure"; },
         {
             {Carry{three_voices(models)}},
             {ModelDone{"A"}},
         },
         {.submitted = {request("A", score::MidiChannel{0}), request("B")}, .queue = {"C"}}},
        {"the window closed with requests queued",
         nullptr,
         {
             {Carry{three_voices(models)}},
             {CloseWindow{}},
             {ModelDone{"A"}, Submission::Accepted, "Downloading and verifying A…"},
             {Failed{FinishedJob::Other, "Save failed: disk full"}},
             {Cancelled{FinishedJob::Other}},
         },
         {.submitted = {request("A", score::MidiChannel{0})},
          .queue = {"B", "C"},
          .setup_open = false}},
        {"run first inference",
         ready,
         {{Carry{RunFirstInference{}}, Submission::Accepted, "Running first inference in memory…"}},
         {.submitted = {FirstRunInference{models / "C",
                                          runtimes / "onnxruntime" / "libonnxruntime.so"}},
          .default_model_path = "models/C"}},
        {"run first inference refused",
         ready,
         {{Carry{RunFirstInference{}}, Submission::Refused, ""}},
         {.submitted = {FirstRunInference{models / "C",
                                          runtimes / "onnxruntime" / "libonnxruntime.so"}},
          .error = std::string(kRetryLater),
          .default_model_path = "models/C"}},
        {"run first inference after the runtime folder was removed",
         ready,
         {{RemoveRuntimes{}}, {Carry{RunFirstInference{}}, Submission::Accepted, ""}},
         {.error = std::string(kSetupIncomplete)}},
        {"a runtime download installs and activates",
         nullptr,
         {
             {Carry{InstallRuntime{cuda}}, Submission::Accepted,
              "Downloading and verifying ONNX Runtime…"},
             {RuntimeDone{"onnxruntime-cuda"}},
             {Failed{FinishedJob::InstallRuntime, "Install ONNX Runtime: a later one"}},
         },
         {.submitted = {cuda},
          .error = "Install ONNX Runtime: a later one",
          .active_runtime = "onnxruntime-cuda"}},
        {"a runtime download refused keeps the working runtime",
         nullptr,
         {{Carry{InstallRuntime{cuda}}, Submission::Refused, ""}},
         {.submitted = {cuda}}},
        {"a runtime download failed keeps the working runtime",
         nullptr,
         {
             {Carry{InstallRuntime{cuda}}},
             {Failed{FinishedJob::InstallRuntime, "Install ONNX Runtime: download runtime: x"}},
         },
         {.submitted = {cuda}, .error = "Install ONNX Runtime: download runtime: x"}},
        {"a runtime download cancelled keeps the working runtime, also when closed",
         nullptr,
         {
             {Carry{InstallRuntime{cuda}}},
             {CloseWindow{}},
             {Cancelled{FinishedJob::InstallRuntime}},
         },
         {.submitted = {cuda}, .setup_open = false}},
        {"another job failing leaves the runtime download alone",
         nullptr,
         {
             {Carry{InstallRuntime{cuda}}},
             {Failed{FinishedJob::Other, "Save failed: disk full"}},
         },
         {.submitted = {cuda},
          .error = "Save failed: disk full",
          .active_runtime = "onnxruntime-cuda",
          .runtime_before_install = "onnxruntime"}},
        {"a cancelled install",
         nullptr,
         {{Carry{three_voices(models)}}, {Cancelled{FinishedJob::InstallModel}}},
         {.submitted = {request("A", score::MidiChannel{0})},
          .error = std::string(kInstallCancelled)}},
        {"a cancelled first inference",
         ready,
         {{Carry{RunFirstInference{}}}, {Cancelled{FinishedJob::Other}}},
         {.submitted = {FirstRunInference{models / "C",
                                          runtimes / "onnxruntime" / "libonnxruntime.so"}},
          .error = std::string(kJobCancelled),
          .default_model_path = "models/C"}},
        {"first inference passed",
         [](SetupFixture&, SetupState& s) { s.error = "earlier failure"; },
         {{InferencePassed{512, 245'760}, Submission::Accepted,
           "Setup complete · first inference passed (512 frames, 245760 samples)"}},
         {.setup_open = false, .onboarding_seen = true}},
    };

    for (const Flow& flow : flows) {
        // Adds the flow's name to any failure message, as all flows run inside one test.
        SCOPED_TRACE(flow.name);
        // Voices or runtimes left by an earlier flow would otherwise count as installed and change
        // readiness and the pending list.
        fs::remove_all(models);
        fs::remove_all(runtimes);
        // Must be replaced as a whole, because earlier flows may have changed the active runtime,
        // the default model path and the onboarding flag. The two folders are then set again,
        // since fresh settings do not point at the scratch folder.
        f.settings = settings::AppSettings{};
        f.settings.models_directory = models.string();
        f.settings.runtime_directory = runtimes.string();
        SetupState state = initial_state(f.models);
        if (flow.given) {
            // Runs after the resets, so what it places or sets is not wiped again.
            flow.given(f, state);
        }
        // Starts empty, which is what lets a step expect "" when the host should leave it alone.
        std::string status;
        bool open = true;
        std::vector<SetupJob> submitted;
        // The submitter reads this variable by reference at each call, so the loop can change the
        // answer between steps.
        Submission answer = Submission::Accepted;
        SetupHost host(
            state, f.settings, status, open,
            [&](SetupJob job) {
                // Recorded before answering, so a refused job still appears in the list.
                submitted.push_back(std::move(job));
                return answer;
            },
            f.models, f.runtimes);

        for (const Step& step : flow.steps) {
            // Has to be set before the event is delivered, as the host may submit from within it.
            answer = step.answer;
            std::visit(
                [&](const auto& what) {
                    using W = std::decay_t<decltype(what)>;
                    if constexpr (std::is_same_v<W, Carry>) {
                        host.carry_out(what.action);
                    } else if constexpr (std::is_same_v<W, Cancelled>) {
                        host.job_cancelled(what.job);
                    } else if constexpr (std::is_same_v<W, Failed>) {
                        host.job_failed(what.job, what.text);
                    } else if constexpr (std::is_same_v<W, ModelDone>) {
                        // The folder is filled before the host hears of the install, the order a
                        // real one would have. The second install's failure then leaves B and C
                        // pending, because A is found on disk.
                        const fs::path folder = f.install_voice(what.id, "1.0.0", what.parts);
                        models::ModelInstallOutcome outcome{
                            what.id, "Voice " + what.id, folder, {}, std::nullopt};
                        // With three parts the last entry of the list is missing, so the host sees
                        // an incomplete install: the earlier error stays, B is submitted and C
                        // waits.
                        for (std::size_t i = 0; i < what.parts; ++i) {
                            outcome.installed_parts.push_back(models::kModelParts[i]);
                        }
                        host.model_installed(outcome);
                    } else if constexpr (std::is_same_v<W, RuntimeDone>) {
                        host.runtime_installed({what.id, "1.24.1", f.place_runtime(what.id)});
                    } else if constexpr (std::is_same_v<W, InferencePassed>) {
                        host.first_inference_passed(what.frames, what.samples);
                    } else if constexpr (std::is_same_v<W, CloseWindow>) {
                        // The host refers to this same variable, so its next event already sees
                        // the window as closed.
                        open = false;
                    } else {
                        // A new kind of event without a branch above fails to compile instead of
                        // being skipped.
                        static_assert(std::is_same_v<W, RemoveRuntimes>);
                        fs::remove_all(f.runtimes_dir());
                    }
                },
                step.what);
            if (step.status) {
                // The step number in the message counts from 0.
                EXPECT_EQ(status, *step.status) << "after step " << (&step - flow.steps.data());
            }
        }

        const Expect& e = flow.expect;
        // Compares order, folders and channels as well as the number of jobs, so a voice sent
        // twice or too early fails here.
        EXPECT_EQ(submitted, e.submitted);
        EXPECT_EQ(state.error, e.error);
        std::vector<std::string> queue;
        queue.reserve(state.install_queue.size());
        for (const ModelInstallRequest& r : state.install_queue) {
            queue.push_back(r.model_id);
        }
        EXPECT_EQ(queue, e.queue);
        EXPECT_EQ(f.settings.active_runtime, e.active_runtime);
        // Empty unless a download is still open, which shows that each ended download has let go
        // of the earlier id.
        EXPECT_EQ(state.runtime_before_install, e.runtime_before_install);
        EXPECT_EQ(open, e.setup_open);
        EXPECT_EQ(f.settings.onboarding_seen, e.onboarding_seen);
        // Without an expected path the setting must still be empty, so a flow that stores one by
        // mistake fails.
        EXPECT_EQ(
            f.settings.default_model_path,
            e.default_model_path.empty() ? "" : base::path_text(f.dir / e.default_model_path));
        if (e.pending) {
            // Comes last and reads the folders as the flow left them, so the list reflects what
            // was really installed.
            EXPECT_EQ(pending_voices(state, f), *e.pending);
        }
    }
}

}  // namespace
}  // namespace velmora::setup
