/*
 * Runs run_main in-process on a table of command lines and checks the exit status, the text on
 * both output streams, the number of settings loads and the arguments of each window start.
 * Recorded does the whole run in its constructor, handing run_main string streams and fakes for
 * the environment, the settings load and run_gui, so no window opens. The parameterized test then
 * only compares the recorded fields with those of its Case. A case scripts failing starts through
 * its answers, which is how the retry with OpenGL is reached.
 */
#include "velmora/cli/run_main.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;
using foundation::EditorMode;
using settings::RendererPref;
using ::testing::IsEmpty;
using ::testing::Matcher;

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string and
// raises no error here.
std::string golden_help() {
    std::ifstream in(fs::path(VELMORA_TEST_DATA_DIR) / "help.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What one run_gui call was given.
struct Call {
    RendererPref renderer = RendererPref::Gpu;
    std::optional<fs::path> capture;
    std::optional<EditorMode> mode;
    std::optional<fs::path> document;
    std::optional<std::string> settings_problem;

    // Member-wise, so a field added to Call takes part in the comparison of recorded and expected
    // calls at once.
    friend bool operator==(const Call&, const Call&) = default;
};

// Builds an expected call in which the defaults stand for a plain start: GPU renderer and nothing
// else given. The arguments are positional, so a case that expects only a document passes {} for
// the capture and the mode before it.
Call call(RendererPref renderer = RendererPref::Gpu, std::optional<fs::path> capture = {},
          std::optional<EditorMode> mode = {}, std::optional<fs::path> document = {},
          std::optional<std::string> settings_problem = {}) {
    return Call{renderer, std::move(capture), mode, std::move(document),
                std::move(settings_problem)};
}

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. Filesystem
// paths stream in double quotes, so a missing capture or document prints as "-" with quotes, while
// a missing settings problem prints as a bare dash.
void PrintTo(const Call& call, std::ostream* os) {
    *os << "{" << settings::identifier(call.renderer) << ", capture " << call.capture.value_or("-")
        << ", document " << call.document.value_or("-") << ", settings problem "
        << call.settings_problem.value_or("-") << "}";
}

// The defaults describe a run that exits with 0, writes nothing and loads the settings once. The
// list of calls is empty by default, so a case that expects a window must name its call, and one
// that expects none, such as the version case, leaves it out.
struct Case {
    std::string name;
    std::vector<std::string> args;  // after the program's path
    RendererPref stored = RendererPref::Gpu;
    // Why the stored settings could not be read, as the load tells it.
    std::optional<std::string> problem;
    // run_gui's answers in call order; calls past the list succeed.
    std::vector<std::expected<void, std::string>> answers;
    int status = 0;
    // A matcher rather than a string, because the diagnostics case pins only the start, one member
    // and the end of its output. A plain string given here matches by equality.
    Matcher<const std::string&> out = IsEmpty();
    std::string err;
    // Two when the GPU start fails and is retried, since the settings are loaded again for the
    // second start; zero for help and version, which finish without them.
    int loads = 1;
    std::vector<Call> calls;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// run_main over a recording run_gui, in a scratch portable folder.
struct Recorded {
    std::ostringstream out;
    std::ostringstream err;
    int loads = 0;
    std::vector<Call> calls;
    // Overwritten by the result of run_main; no case expects -1.
    int status = -1;

    // The lambdas refer to this object and to the case, which is sound because deps lives only
    // until the constructor returns.
    Recorded(const Case& c, const fs::path& folder) {
        // Both folders lie in the scratch folder, and a name outside this map reads as unset, so
        // lookups through deps do not see the real environment. The transparent std::less<> lets
        // find take a string_view without building a string.
        std::map<std::string, std::string, std::less<>> environment{
            {"HOME", folder.string()}, {"VELMORA_PORTABLE_DIR", (folder / "portable").string()}};
        const MainDeps deps{
            out,
            err,
            [environment](std::string_view name) -> std::optional<std::string> {
                const auto it = environment.find(name);
                return it == environment.end() ? std::nullopt
                                               : std::optional<std::string>(it->second);
            },
            [&] {
                // Each load starts from default settings and changes only the renderer. The
                // problem is reported again on each load, so the retried start in the
                // unreadable-settings case is expected to carry the same text as the first.
                ++loads;
                settings::AppSettings s;
                s.renderer = c.stored;
                return settings::LoadedSettings{s, c.problem};
            },
            [&](const RunGuiRequest& request) -> std::expected<void, std::string> {
                calls.push_back(call(request.settings.renderer, request.capture.path,
                                     request.capture.mode, request.document,
                                     request.settings_problem));
                // The call is already recorded, so size() - 1 is the index of the current one.
                // With one answer in the list, the first call has size 1 and takes answers[0]; the
                // second has size 2, is past the list and succeeds.
                return calls.size() <= c.answers.size() ? c.answers[calls.size() - 1]
                                                        : std::expected<void, std::string>{};
            },
        };
        // The first argument is the program's path, as in main; the case's own arguments follow
        // it.
        std::vector<std::string> args{"velmora"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        status = run_main(args, deps);
    }
};

class ProgramRules : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramRules, FollowTheCommandLine) {
    const Case& c = GetParam();
    test_support::ScratchFolder folder;
    const Recorded run(c, folder.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_THAT(run.out.str(), c.out);
    EXPECT_EQ(run.err.str(), c.err);
    EXPECT_EQ(run.loads, c.loads);
    // Compares the whole list in order, so a surplus start or a missing retry fails as well as a
    // wrong argument.
    EXPECT_EQ(run.calls, c.calls);
}

// The retry line names what the first start said.
std::string retry(std::string_view first_error) {
    return "velmora: GPU renderer startup failed (" + std::string(first_error) +
           "); retrying with OpenGL. Set --renderer=opengl for a stable diagnostic run.\n";
}
// A std::unexpected converts to the failed std::expected that run_gui returns, so these can stand
// directly in a case's answers.
const std::unexpected<std::string> kFails{"X"};
const std::unexpected<std::string> kNoDisplay{"X11: Failed to open display :7"};

// Each Case becomes one test under its own name, which GoogleTest requires to be unique and free
// of spaces and punctuation. Some rules show only in the combination of arguments: with vulkan
// before opengl the first option still decides, so the stored GPU renderer is kept. When both
// starts fail, standard error holds the retry line followed by "Error: X" and the status is 1; a
// failed OpenGL start gives the error line alone after a single load.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ProgramRules,
    ::testing::Values(
        Case{.name = "HelpBeforeVersion",
             .args = {"-V", "--help"},
             .out = golden_help(),
             .loads = 0},
        Case{.name = "Version", .args = {"-V"}, .out = "velmora 0.1.0-beta.1\n", .loads = 0},
        Case{.name = "NoArguments", .calls = {call()}},
        Case{.name = "EmptyRendererKeepsTheStoredOne",
             .args = {"--renderer="},
             .stored = RendererPref::OpenGl,
             .err = "velmora: unsupported renderer ``; use opengl or gpu\n",
             .calls = {call(RendererPref::OpenGl)}},
        Case{.name = "FirstRendererWins",
             .args = {"--renderer=opengl", "--renderer=gpu"},
             .calls = {call(RendererPref::OpenGl)}},
        Case{.name = "AnUnknownFirstRendererIsReportedAndTheSecondIgnored",
             .args = {"--renderer=vulkan", "--renderer=opengl"},
             .err = "velmora: unsupported renderer `vulkan`; use opengl or gpu\n",
             .calls = {call(RendererPref::Gpu)}},
        Case{.name = "RendererWordsAreExact",
             .args = {"--renderer=OpenGL"},
             .err = "velmora: unsupported renderer `OpenGL`; use opengl or gpu\n",
             .calls = {call(RendererPref::Gpu)}},
        Case{.name = "DiagnosticsPrintsTheRecordOnly",
             .args = {"--renderer=opengl", "--diagnostics", "--debug-capture-mode=x"},
             .out = ::testing::AllOf(::testing::StartsWith("{\n  \"app_version\": "),
                                     ::testing::HasSubstr("\n  \"renderer\": \"GL3 (OpenGL)\",\n"),
                                     ::testing::EndsWith("\n}\n"))},
        Case{.name = "AnEmptyCapturePathIsSkipped",
             .args = {"--debug-capture-screen=", "--debug-capture-screen=a.png",
                      "--debug-capture-mode=pitch"},
             .calls = {call(RendererPref::Gpu, "a.png", EditorMode::Pitch)}},
        Case{.name = "AnUpperCaseExtensionOpens",
             .args = {"song.VELMORA"},
             .calls = {call(RendererPref::Gpu, {}, {}, "song.VELMORA")}},
        Case{.name = "OnlyPlainFileNamesAreDocuments",
             .args = {"-x.velmora", "a=b.velmora", "-\xff.velmora", "", "b.velmora"},
             .calls = {call(RendererPref::Gpu, {}, {}, "b.velmora")}},
        Case{.name = "NoDocumentAmongOptions",
             .args = {"-x.velmora", "a=b.velmora", "\xff=.velmora", "\xff.txt"},
             .calls = {call()}},
        // Alone, its open fails with the store's text on the status line.
        Case{.name = "ADocumentNotInUtf8IsHandedOnAndSaid",
             .args = {"bad\xff\xfename.velmora"},
             .err = "velmora: the project path `bad\uFFFD\uFFFDname.velmora` is not valid UTF-8\n",
             .calls = {call(RendererPref::Gpu, {}, {}, "bad\xff\xfename.velmora")}},
        Case{.name = "ADocumentNotInUtf8IsSaidAndTheNextValidOneOpens",
             .args = {"bad\xff\xfename.velmora", "\xfe.velmora", "b.velmora", "c.velmora"},
             .err = "velmora: the project path `bad\uFFFD\uFFFDname.velmora` is not valid UTF-8\n"
                    "velmora: the project path `\uFFFD.velmora` is not valid UTF-8\n",
             .calls = {call(RendererPref::Gpu, {}, {}, "b.velmora")}},
        Case{.name = "AnUnreadableSettingsFileGoesToTheWindowAndItsRetry",
             .problem =
                 "Settings file s.ron could not be read (not a regular file); defaults in use",
             .answers = {kFails},
             .err = retry("X"),
             .loads = 2,
             .calls = {call(RendererPref::Gpu, {}, {}, {},
                            "Settings file s.ron could not be read (not a regular file); "
                            "defaults in use"),
                       call(RendererPref::OpenGl, {}, {}, {},
                            "Settings file s.ron could not be read (not a regular file); "
                            "defaults in use")}},
        Case{.name = "GpuFailsTwice",
             .args = {"song.velmora", "--debug-capture-screen=s.png"},
             .answers = {kFails, kFails},
             .status = 1,
             .err = retry("X") + "Error: X\n",
             .loads = 2,
             .calls = {call(RendererPref::Gpu, "s.png", std::nullopt, "song.velmora"),
                       call(RendererPref::OpenGl, "s.png", std::nullopt, "song.velmora")}},
        // A start that fails for any reason (here the display) still opens
        // the named song, with the capture asked for, on the second try.
        Case{.name = "TheRetryKeepsTheDocumentAndTheCaptureAndSaysTheFirstError",
             .args = {"song.velmora", "--debug-capture-screen=s.png", "--debug-capture-mode=pitch"},
             .answers = {kNoDisplay},
             .err = retry("X11: Failed to open display :7"),
             .loads = 2,
             .calls = {call(RendererPref::Gpu, "s.png", EditorMode::Pitch, "song.velmora"),
                       call(RendererPref::OpenGl, "s.png", EditorMode::Pitch, "song.velmora")}},
        Case{.name = "ACaptureOnTheGpuSettingRetriesOnce",
             .args = {"--renderer=gpu", "--debug-capture-screen=s.png"},
             .stored = RendererPref::OpenGl,
             .answers = {kFails},
             .err = retry("X"),
             .loads = 2,
             .calls = {call(RendererPref::Gpu, "s.png"), call(RendererPref::OpenGl, "s.png")}},
        Case{.name = "NoRetryAfterOpenGl",
             .stored = RendererPref::OpenGl,
             .answers = {kFails},
             .status = 1,
             .err = "Error: X\n",
             .calls = {call(RendererPref::OpenGl)}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::cli
