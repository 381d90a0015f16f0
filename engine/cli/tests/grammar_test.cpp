/*
 * Runs whole command lines through parse_command_line and compares the outcome with a table:
 * either the complete record of arguments or an exit with its code and exact text. Helpers build
 * the expected records from those of an empty command line and change just what the words should
 * change, so an option that spills into another field fails too. A parameterised test turns each
 * row into a case of its own. The remaining tests call match_words, read_args and read_command
 * separately, with matches altered by hand, and check the similarity measure behind the
 * suggestions in refusals.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "quorvantel/cli/grammar.hpp"

namespace quorvantel::cli {
namespace {

// Follows the refusal of a provider's value, whichever of the provider options it was given to.
// The leading line feed and indent are part of the expected text, and so is the order of the
// values.
constexpr std::string_view kProviders =
    "\n  [possible values: cpu, cuda, openvino-cpu, openvino-gpu, openvino-npu, openvino-auto]";
// The usage shown when a top-level option is given twice. Refusals inside a subcommand show that
// subcommand's usage instead, which their rows spell out.
constexpr std::string_view kTopUsage =
    "Usage: quorvantel [OPTIONS] [LABEL]\n       quorvantel [OPTIONS] <COMMAND>";

// Adds the prefix and closing hint that every refusal shares, so the rows hold just the part that
// differs. The reader's own refusals, tested further down, are framed the same way.
std::string framed(std::string_view body) {
    return "error: " + std::string(body) + "\n\nFor more information, try '--help'.\n";
}

// A refusal exits with 2 and writes to the error stream; out keeps its default, so text on
// standard output would fail the comparison. The version rows are the opposite, with code 0 and
// text in out.
CommandLineExit refused(std::string_view body) {
    return {.code = 2, .err = framed(body)};
}

// The records of an empty command line.
ModelArgs default_model() {
    return {.model_dir = "MODELS/default-voice"};
}

// Spells out two defaults, the voice folder and the output folder. The other fields keep the
// initialisers of their own types, so a changed default there changes the expected records as
// well.
Args defaults() {
    return {.render = {.model = default_model(), .output_dir = "output"}};
}

// Starts from the defaults and lets the row set what its words should have changed. The callback
// sees just the render's part of the record; rows that touch log_format need another way.
Args render(const std::function<void(RenderArgs&)>& change) {
    Args args = defaults();
    change(args.render);
    return args;
}

// Expects a subcommand together with the top-level record. Options written before the subcommand
// stay in args.render: "--provider cuda timing ..." sets the provider there and leaves the timing
// command's own model at its defaults. That is why the change gets the whole record, and why many
// rows need none.
Args with_command(Command command, const std::function<void(Args&)>& change = {}) {
    Args args = defaults();
    args.command = std::move(command);
    // Calling an empty std::function throws, and the default argument is an empty one.
    if (change) {
        change(args);
    }
    return args;
}

// For the rows whose weight is accepted. The option takes plain decimal forms such as ".5" and
// "2.E1", but not "0x10" or "nan(1)", which the C library's strtof would take. "NaN" and "1e40" do
// count as float literals and are then refused by the 0 to 100 check. "-1e-60" is too small for a
// float and becomes -0.0f, which that check lets through.
Args tone_weight(float weight) {
    return render([weight](RenderArgs& r) { r.vietnamese_tone_weight = weight; });
}

// The smallest valid studio command, shared by the rows about the global --log-format. That option
// may stand before or after the subcommand; when it stands in both places the later one wins,
// while twice after the subcommand is refused. --threads is not global: before studio it goes to
// the render's model, after it the word is unknown.
StudioArgs studio() {
    return {.stdio = true, .project = "p.velmora"};
}

// One command line and its outcome. The name also becomes part of the test's name, so it must be
// unique in the table and made of letters, digits and underscores, as GoogleTest requires.
struct Row {
    const char* name;
    std::vector<std::string> words;  // after the program name
    // The alternative held here decides the check: Args means that the line must parse to this
    // record, CommandLineExit that the program must stop with this code and text.
    std::variant<Args, CommandLineExit> expected;
};

}  // namespace

// Stands outside the unnamed namespace because GoogleTest finds printers by argument-dependent
// lookup, which searches the namespace of CommandLineExit itself. Inside the unnamed one it would
// not be found, and a failed row would not show its texts in this form.
void PrintTo(const CommandLineExit& exit, std::ostream* os) {
    *os << "exit " << exit.code << "\nout: " << exit.out << "\nerr: " << exit.err;
}

namespace {

// Row belongs to the unnamed namespace, so its printer has to be there too. Without one,
// GoogleTest would fall back to dumping the bytes of the parameter.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Tone weights compare by their bits, so that a NaN row can match.
bool same_records(Args a, Args b) {
    // Comparing bits also tells -0.0f from 0.0f, which the underflow row needs: a plain == would
    // accept either sign.
    if (std::bit_cast<std::uint32_t>(a.render.vietnamese_tone_weight) !=
        std::bit_cast<std::uint32_t>(b.render.vietnamese_tone_weight)) {
        return false;
    }
    // Once the weights are known to match, they are levelled so that == judges the other fields; a
    // NaN left in place would make equal records differ. The parameters are copies, so the
    // caller's records keep their weights.
    a.render.vietnamese_tone_weight = b.render.vietnamese_tone_weight = 0.0f;
    return a == b;
}

// Builds the whole table. Words are judged from left to right and the first decisive one ends the
// reading: "a.lab -V --bogus" prints the version without looking at the last word, while "--bogus
// -V" is refused. A label does not carry over to a subcommand, so "song.lab timing" reports that
// <LABEL> was not provided.
std::vector<Row> rows() {
    // The literal is split because a hexadecimal escape takes as many hex digits as follow it:
    // written in one piece, the "e" of "em" would be read as part of the escape.
    const std::string bad_utf8 =
        "st\xff"
        "em";
    // The seed rows show two checks in turn. The text must first fit a signed 64-bit integer, so
    // 9223372036854775808 is "too large to fit"; then the number must lie in 0..=4294967295, so -1
    // and 4294967296 are refused with that range. The attached form "--threads=" is an empty value
    // and fails as a number, while a path or provider option with nothing after the equals sign
    // counts as having no value.
    return {
        // Plain renders and defaults.
        {"NoArguments", {}, defaults()},
        {"Label", {"song.lab"}, render([](RenderArgs& r) { r.label = "song.lab"; })},
        {"LabelBytesKept", {"s\xfe.lab"}, render([](RenderArgs& r) {
             // A label is a path and may hold any bytes, so it is kept as given. A --stem with
             // such bytes is refused, as a later row shows. The escape needs no split here, since
             // "." is not a hex digit.
             r.label = std::filesystem::path("s\xfe.lab");
         })},
        {"AllRenderOptions",
         {"--output-dir", "out", "--stem", "take", "--skip-timing", "--vietnamese-tone-weight",
          "100", "--model-dir", "/v", "--ort-lib", "/rt.so", "--openvino-cache-dir", "/c", "a.lab"},
         render([](RenderArgs& r) {
             // The label is the last word of this row, after the options, so the row also shows
             // that the two may be given in that order. The weight of 100 is the highest one
             // allowed.
             r.label = "a.lab";
             r.output_dir = "out";
             r.stem = "take";
             r.skip_timing = true;
             r.vietnamese_tone_weight = 100.0f;
             r.model.model_dir = "/v";
             r.model.ort_lib = "/rt.so";
             r.model.openvino_cache_dir = "/c";
         })},
        {"EmptyStem",
         {"--stem", ""},
         refused("invalid value '' for '--stem <STEM>': must be a plain file name, without "
                 "folder separators")},
        {"StemWithAFolder",
         {"--stem", "../take"},
         refused("invalid value '../take' for '--stem <STEM>': must be a plain file name, "
                 "without folder separators")},
        {"StemDotDot",
         {"--stem", ".."},
         refused("invalid value '..' for '--stem <STEM>': must be a plain file name, without "
                 "folder separators")},
        {"StemWithSpaces", {"--stem", "take 2"}, render([](RenderArgs& r) { r.stem = "take 2"; })},
        {"EndOfOptions", {"--", "timing"}, render([](RenderArgs& r) { r.label = "timing"; })},
        {"PitchOverrideOnly",
         {"--provider", "cpu", "--pitch-provider", "openvino-gpu"},
         render([](RenderArgs& r) { r.model.pitch_provider = Provider::OpenvinoGpu; })},
        {"VocoderOverrideOnly",
         {"--provider=cpu", "--vocoder-provider=cuda"},
         render([](RenderArgs& r) { r.model.vocoder_provider = Provider::Cuda; })},
        {"EveryOverride",
         {"--provider", "openvino-auto", "--timing-provider", "openvino-cpu", "--melspec-provider",
          "openvino-npu"},
         render([](RenderArgs& r) {
             // Pitch and vocoder are not named in this row's words and must stay unset in the
             // record. The general provider is not copied into them at this stage.
             r.model.provider = Provider::OpenvinoAuto;
             r.model.timing_provider = Provider::OpenvinoCpu;
             r.model.melspec_provider = Provider::OpenvinoNpu;
         })},

        // Thread counts.
        {"ThreadsAttached", {"-n4"}, render([](RenderArgs& r) { r.model.threads = 4; })},
        {"ThreadsAfterEquals", {"-n=4"}, render([](RenderArgs& r) { r.model.threads = 4; })},
        {"ThreadsPlus", {"-n", "+4"}, render([](RenderArgs& r) { r.model.threads = 4; })},
        {"ThreadsLeadingZeros", {"--threads", "007"}, render([](RenderArgs& r) {
             // The digits are read as decimal despite the leading zeros, and a plus sign is
             // accepted too. Zero has its own message, and 256 is the highest count. 100000 is
             // refused for passing that limit, but 18446744073709551616, which is 2^64, for not
             // fitting the integer type; so the limit is applied after the conversion.
             r.model.threads = 7;
         })},
        {"ThreadsZero",
         {"-n", "0"},
         refused("invalid value '0' for '--threads <N>': number would be zero for non-zero type")},
        {"ThreadsNegativeAfterEquals",
         {"-n=-1"},
         refused("invalid value '-1' for '--threads <N>': invalid digit found in string")},
        {"ThreadsLeadingSpace",
         {"--threads", " 4"},
         refused("invalid value ' 4' for '--threads <N>': invalid digit found in string")},
        {"ThreadsEmpty",
         {"--threads="},
         refused("invalid value '' for '--threads <N>': cannot parse integer from empty string")},
        {"ThreadsTheMost", {"-n", "256"}, render([](RenderArgs& r) { r.model.threads = 256; })},
        {"ThreadsMoreThanTheMost",
         {"-n", "100000"},
         refused("invalid value '100000' for '--threads <N>': at most 256 threads are supported")},
        {"ThreadsTooLarge",
         {"-n", "18446744073709551616"},
         refused("invalid value '18446744073709551616' for '--threads <N>': number too large to "
                 "fit in target type")},
        {"ThreadsTwice",
         {"--threads", "2", "--threads", "3"},
         refused("the argument '--threads <N>' cannot be used multiple times\n\n" +
                 std::string(kTopUsage))},
        {"ThreadsAndShort",
         {"--threads", "2", "-n", "3"},
         refused("the argument '--threads <N>' cannot be used multiple times\n\n" +
                 std::string(kTopUsage))},
        {"ThreadsMissingAtEnd",
         {"a.lab", "--threads"},
         refused("a value is required for '--threads <N>' but none was supplied")},

        // Enumerated values.
        {"ProviderCaseMatters",
         {"--provider", "CUDA"},
         refused("invalid value 'CUDA' for '--provider <PROVIDER>'" + std::string(kProviders))},
        {"ProviderTipLastOfEqual",
         {"--provider", "openvino", "x.lab"},
         refused("invalid value 'openvino' for '--provider <PROVIDER>'" + std::string(kProviders) +
                 "\n\n  tip: a similar value exists: 'openvino-npu'")},
        {"ProviderUnderscore",
         {"--pitch-provider", "openvino_cpu"},
         refused("invalid value 'openvino_cpu' for '--pitch-provider <PITCH_PROVIDER>'" +
                 std::string(kProviders) + "\n\n  tip: a similar value exists: 'openvino-cpu'")},
        {"ProviderGpu",
         {"--provider", "gpu"},
         refused("invalid value 'gpu' for '--provider <PROVIDER>'" + std::string(kProviders) +
                 "\n\n  tip: a similar value exists: 'cpu'")},
        {"ProviderEmpty",
         {"--provider="},
         refused("a value is required for '--provider <PROVIDER>' but none was supplied" +
                 std::string(kProviders))},
        {"ProviderMissingAtEnd",
         {"--provider"},
         refused("a value is required for '--provider <PROVIDER>' but none was supplied" +
                 std::string(kProviders))},
        {"ProviderNotUtf8",
         {"--provider", "cp\xff"},
         refused("invalid value 'cp\xEF\xBF\xBD' for '--provider <PROVIDER>'" +
                 std::string(kProviders) + "\n\n  tip: a similar value exists: 'cpu'")},
        {"LogFormatJson",
         {"--log-format", "json"},
         [] {
             // log_format belongs to the top-level record, out of reach of the render helper, so a
             // lambda called on the spot builds it. The two rows after this one show that the tip
             // depends on case: "Json" shares three of four letters with "json" and scores (3/4 +
             // 3/4 + 1) / 3 = 0.83, while "JSON" shares none and gets no tip.
             Args a = defaults();
             a.log_format = LogFormat::Json;
             return a;
         }()},
        {"LogFormatCapitalised",
         {"--log-format", "Json"},
         refused("invalid value 'Json' for '--log-format <LOG_FORMAT>'\n  [possible values: "
                 "pretty, json]\n\n  tip: a similar value exists: 'json'")},
        {"LogFormatUpperCase",
         {"--log-format", "JSON"},
         refused("invalid value 'JSON' for '--log-format <LOG_FORMAT>'\n  [possible values: "
                 "pretty, json]")},

        // Tone weight.
        {"ToneWeightNegative",
         {"--vietnamese-tone-weight", "-5"},
         refused("invalid value '-5' for '--vietnamese-tone-weight <PERCENT>': must be a "
                 "percentage from 0 to 100")},
        {"ToneWeightAboveAHundred",
         {"--vietnamese-tone-weight", "100.5"},
         refused("invalid value '100.5' for '--vietnamese-tone-weight <PERCENT>': must be a "
                 "percentage from 0 to 100")},
        {"ToneWeightPlusInfinity",
         {"--vietnamese-tone-weight", "+inf"},
         refused("invalid value '+inf' for '--vietnamese-tone-weight <PERCENT>': must be a "
                 "percentage from 0 to 100")},
        {"ToneWeightInfinityWord",
         {"--vietnamese-tone-weight=-Infinity"},
         refused("invalid value '-Infinity' for '--vietnamese-tone-weight <PERCENT>': must be a "
                 "percentage from 0 to 100")},
        {"ToneWeightNaN",
         {"--vietnamese-tone-weight", "NaN"},
         refused("invalid value 'NaN' for '--vietnamese-tone-weight <PERCENT>': must be a "
                 "percentage from 0 to 100")},
        {"ToneWeightNaNPayload",
         {"--vietnamese-tone-weight", "nan(1)"},
         refused("invalid value 'nan(1)' for '--vietnamese-tone-weight <PERCENT>': invalid float "
                 "literal")},
        {"ToneWeightOverflow",
         {"--vietnamese-tone-weight", "1e40"},
         refused("invalid value '1e40' for '--vietnamese-tone-weight <PERCENT>': must be a "
                 "percentage from 0 to 100")},
        {"ToneWeightUnderflow", {"--vietnamese-tone-weight", "-1e-60"}, tone_weight(-0.0f)},
        {"ToneWeightFractionOnly", {"--vietnamese-tone-weight", ".5"}, tone_weight(0.5f)},
        {"ToneWeightTrailingPoint", {"--vietnamese-tone-weight", "2.E1"}, tone_weight(20.0f)},
        {"ToneWeightHex",
         {"--vietnamese-tone-weight", "0x10"},
         refused("invalid value '0x10' for '--vietnamese-tone-weight <PERCENT>': invalid float "
                 "literal")},
        {"ToneWeightBareExponent",
         {"--vietnamese-tone-weight", "1e"},
         refused("invalid value '1e' for '--vietnamese-tone-weight <PERCENT>': invalid float "
                 "literal")},
        {"ToneWeightEmpty",
         {"--vietnamese-tone-weight="},
         refused("invalid value '' for '--vietnamese-tone-weight <PERCENT>': cannot parse float "
                 "from empty string")},

        // Word shapes.
        {"SecondLabel", {"a.lab", "b.lab"}, refused("unexpected argument 'b.lab' found")},
        {"UnknownOption", {"--frobnicate=1"}, refused("unexpected argument '--frobnicate' found")},
        {"LoneDash", {"-"}, refused("unexpected argument '-' found")},
        {"NoClusters", {"-hV"}, refused("unexpected argument '-hV' found")},
        {"FlagWithValue",
         {"--skip-timing=yes"},
         refused("unexpected value 'yes' for '--skip-timing' found; no more were expected")},
        {"FlagTwice",
         {"--skip-timing", "--skip-timing"},
         refused("the argument '--skip-timing' cannot be used multiple times\n\n" +
                 std::string(kTopUsage))},
        {"StemTwice",
         {"--stem", "a", "--stem", "b"},
         refused("the argument '--stem <STEM>' cannot be used multiple times\n\n" +
                 std::string(kTopUsage))},
        {"StemNotUtf8",
         {"--stem", bad_utf8},
         refused("invalid UTF-8 was detected in one or more arguments")},
        {"StemBeforeOption",
         {"--stem", "--skip-timing"},
         refused("a value is required for '--stem <STEM>' but none was supplied")},
        {"EmptyOutputDir",
         {"--output-dir", ""},
         refused("a value is required for '--output-dir <PATH>' but none was supplied")},
        {"EmptyModelDir",
         {"--model-dir="},
         refused("a value is required for '--model-dir <PATH>' but none was supplied")},
        {"Version", {"--version"}, CommandLineExit{.code = 0, .out = "quorvantel 0.1.0-beta.1\n"}},
        {"VersionShort",
         {"a.lab", "-V", "--bogus"},
         CommandLineExit{.code = 0, .out = "quorvantel 0.1.0-beta.1\n"}},
        {"RefusalBeforeVersion", {"--bogus", "-V"}, refused("unexpected argument '--bogus' found")},
        {"HelpUnknown", {"help", "nosuch"}, refused("the subcommand 'nosuch' wasn't recognized")},

        // Subcommands.
        {"StudioGlobalBefore",
         {"--log-format", "json", "studio", "--stdio", "--project", "p.velmora"},
         with_command(studio(), [](Args& a) { a.log_format = LogFormat::Json; })},
        {"StudioGlobalAfter",
         {"studio", "--stdio", "--project", "p.velmora", "--log-format", "json"},
         with_command(studio(), [](Args& a) { a.log_format = LogFormat::Json; })},
        {"GlobalAfterWins",
         {"--log-format", "json", "studio", "--stdio", "--project", "p.velmora", "--log-format",
          "pretty"},
         with_command(studio())},
        {"GlobalTwiceAfter",
         {"studio", "--log-format", "json", "--log-format", "json"},
         refused("the argument '--log-format <LOG_FORMAT>' cannot be used multiple times\n\n"
                 "Usage: quorvantel studio [OPTIONS] --stdio --project <PATH>")},
        {"StudioWithoutStdio",
         {"studio", "--project", "p.velmora"},
         refused("the following required arguments were not provided:\n  --stdio\n\n"
                 "Usage: quorvantel studio [OPTIONS] --stdio --project <PATH>")},
        {"StudioWithoutProject",
         {"studio", "--stdio"},
         refused("the following required arguments were not provided:\n  --project <PATH>\n\n"
                 "Usage: quorvantel studio [OPTIONS] --stdio --project <PATH>")},
        {"ModelOptionBeforeStudio",
         {"--threads", "2", "studio", "--stdio", "--project", "p.velmora"},
         with_command(studio(), [](Args& a) { a.render.model.threads = 2; })},
        {"ModelOptionAfterStudio",
         {"studio", "--stdio", "--project", "p.velmora", "--threads", "2"},
         refused("unexpected argument '--threads' found")},
        {"ShortThreadsAfterNpuCompile",
         {"npu-compile", "-n", "2"},
         refused("unexpected argument '-n' found")},
        {"VersionAfterSubcommand",
         {"timing", "--version"},
         refused("unexpected argument '--version' found")},
        {"TimingAlone",
         {"timing"},
         refused("the following required arguments were not provided:\n  --output <PATH>\n  "
                 "<LABEL>\n\nUsage: quorvantel timing [OPTIONS] --output <PATH> <LABEL>")},
        {"SubcommandAfterLabel",
         {"song.lab", "timing"},
         refused("the following required arguments were not provided:\n  --output <PATH>\n  "
                 "<LABEL>\n\nUsage: quorvantel timing [OPTIONS] --output <PATH> <LABEL>")},
        {"ProviderBeforeTiming",
         {"--provider", "cuda", "timing", "a.lab", "--output", "t.lab"},
         with_command(TimingArgs{.label = "a.lab", .output = "t.lab", .model = default_model()},
                      [](Args& a) { a.render.model.provider = Provider::Cuda; })},
        {"TimingOwnOptions",
         {"timing", "--output=t.lab", "-n8", "a.lab", "--timing-provider", "cuda"},
         with_command(TimingArgs{.label = "a.lab",
                                 .output = "t.lab",
                                 .model =
                                     [] {
                                         // These options follow the subcommand, so they belong to
                                         // the timing command's own model record; the render's
                                         // model in the same Args stays at its defaults. "-n8" and
                                         // "--output=t.lab" also show that attached values work
                                         // inside a subcommand.
                                         ModelArgs m = default_model();
                                         m.threads = 8;
                                         m.timing_provider = Provider::Cuda;
                                         return m;
                                     }()})},
        {"TimingSecondLabel",
         {"timing", "a.lab", "b.lab"},
         refused("unexpected argument 'b.lab' found")},
        {"HelpWordIsALabelInsideTiming",
         {"timing", "help", "--output", "o"},
         with_command(TimingArgs{.label = "help", .output = "o", .model = default_model()})},
        {"PitchSeedHighest",
         {"pitch", "--score-lab", "a.lab", "--timed-lab", "b.lab", "--output", "f0.bin", "--seed",
          "4294967295"},
         with_command(PitchArgs{.score_lab = "a.lab",
                                .timed_lab = "b.lab",
                                .output = "f0.bin",
                                .seed = 4294967295u,
                                .model = default_model()})},
        {"PitchSeedOutOfRange",
         {"pitch", "--seed", "4294967296"},
         refused("invalid value '4294967296' for '--seed <SEED>': 4294967296 is not in "
                 "0..=4294967295")},
        {"PitchSeedNegative",
         {"pitch", "--seed", "-1"},
         refused("invalid value '-1' for '--seed <SEED>': -1 is not in 0..=4294967295")},
        {"PitchSeedTooSmall",
         {"pitch", "--seed", "-9223372036854775809"},
         refused("invalid value '-9223372036854775809' for '--seed <SEED>': number too small to "
                 "fit in target type")},
        {"PitchSeedTooLarge",
         {"pitch", "--seed=9223372036854775808"},
         refused("invalid value '9223372036854775808' for '--seed <SEED>': number too large to "
                 "fit in target type")},
        {"PitchSeedNotNumber",
         {"pitch", "--seed", "1.5"},
         refused("invalid value '1.5' for '--seed <SEED>': invalid digit found in string")},
        {"PitchMissingAll",
         {"pitch"},
         refused("the following required arguments were not provided:\n  --score-lab <PATH>\n  "
                 "--timed-lab <PATH>\n  --output <PATH>\n\nUsage: quorvantel pitch [OPTIONS] "
                 "--score-lab <PATH> --timed-lab <PATH> --output <PATH>")},
        {"PitchStudyDefaults",
         {"pitch-study", "a.lab", "--timed-lab", "b.lab"},
         with_command(PitchStudyArgs{.label = "a.lab",
                                     .timed_lab = "b.lab",
                                     .output_dir = "pitch-study",
                                     .model = default_model()})},
        {"PitchStudyHalfWindow",
         {"pitch-study", "a.lab", "--timed-lab", "b.lab", "--sample-start", "100", "--trials", "0",
          "--seed-base", "+9", "--jobs", "3"},
         with_command(PitchStudyArgs{.label = "a.lab",
                                     .timed_lab = "b.lab",
                                     .output_dir = "pitch-study",
                                     .trials = 0,
                                     .seed_base = 9,
                                     .jobs = 3,
                                     .sample_start = 100,
                                     .model = default_model()})},
        {"PitchStudyCountNotNumber",
         {"pitch-study", "--jobs", "-2"},
         refused("invalid value '-2' for '--jobs <JOBS>': invalid digit found in string")},
        {"PitchStudyCountEmpty",
         {"pitch-study", "--sample-end="},
         refused("invalid value '' for '--sample-end <SAMPLE_END>': cannot parse integer from "
                 "empty string")},
        {"VocodeDefaults",
         {"vocode", "--melspec", "m.bin", "--f0", "f.bin", "--output", "o.wav"},
         with_command(VocodeArgs{
             .melspec = "m.bin", .f0 = "f.bin", .output = "o.wav", .model = default_model()})},
        {"VocodeWindow",
         {"vocode", "--melspec", "m.bin", "--f0", "f.bin", "--output", "o.wav", "--start-frame",
          "10", "--frames", "20"},
         with_command(VocodeArgs{.melspec = "m.bin",
                                 .f0 = "f.bin",
                                 .output = "o.wav",
                                 .start_frame = 10,
                                 .frames = 20,
                                 .model = default_model()})},
        {"NpuCompile",
         {"npu-compile", "--model", "m.onnx", "--stage", "pitch", "--phonemes", "12", "--frames",
          "300"},
         with_command(NpuCompileArgs{
             .model = "m.onnx", .stage = NpuStageArg::Pitch, .phonemes = 12, .frames = 300})},
        {"NpuCompileMissingFrames",
         {"npu-compile", "--model", "m.onnx", "--stage", "pitch", "--phonemes", "12"},
         refused("the following required arguments were not provided:\n  --frames <FRAMES>\n\n"
                 "Usage: quorvantel npu-compile [OPTIONS] --model <PATH> --stage <STAGE> "
                 "--phonemes <PHONEMES> --frames <FRAMES>")},
        {"NpuCompileUnknownStage",
         {"npu-compile", "--stage", "mel"},
         refused("invalid value 'mel' for '--stage <STAGE>'\n  [possible values: timing, pitch, "
                 "melspec, vocoder]\n\n  tip: a similar value exists: 'melspec'")},
    };
}

// Empty because the rows need no shared set-up; the class serves to tie TEST_P to the parameter
// type.
class cli_grammar : public ::testing::TestWithParam<Row> {};

// Runs once for each row. An unexpected kind of outcome stops the case before std::get could throw
// on the wrong alternative.
TEST_P(cli_grammar, CommandLine) {
    const Row& row = GetParam();
    // parse_command_line expects the program's name first, as in main, whereas the rows hold just
    // the words after it.
    std::vector<std::string> argv = {"quorvantel"};
    argv.insert(argv.end(), row.words.begin(), row.words.end());
    const CommandLine got = parse_command_line(argv);
    if (const auto* args = std::get_if<Args>(&row.expected)) {
        // The streamed operands are evaluated only when the assertion fails. At that point got
        // holds an exit, so reading its texts is valid and shows why the line was refused.
        ASSERT_TRUE(std::holds_alternative<Args>(got))
            << std::get<CommandLineExit>(got).err << std::get<CommandLineExit>(got).out;
        // same_records gives a plain yes or no, so a failure here reports the row but not the
        // field that differs.
        EXPECT_TRUE(same_records(std::get<Args>(got), *args));
    } else {
        ASSERT_TRUE(std::holds_alternative<CommandLineExit>(got));
        EXPECT_EQ(std::get<CommandLineExit>(got), std::get<CommandLineExit>(row.expected));
    }
}

// ValuesIn copies the rows, so the temporary vector may go away. The last argument names each case
// after its row instead of its index, which keeps names steady when rows are added in between.
INSTANTIATE_TEST_SUITE_P(Rows, cli_grammar, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader's own refusals, which a successful parse never leads to.
TEST(cli_grammar_reader, RefusesMatchesTheDeclarationsDoNotGive) {
    // Unlike parse_command_line, match_words takes the words without the program's name. The line
    // is a complete timing command, so the matches can be read until something is taken out of
    // them.
    auto parsed = match_words(std::vector<std::string>{"timing", "a.lab", "--output", "o"});
    ASSERT_TRUE(parsed.has_value());
    const Matches complete = std::get<Matches>(*parsed);

    // Each of these copies loses one entry that the words above never gave: the matcher had
    // already filled in defaults for model_dir, log_format and the unset flag. The reader
    // therefore relies on finding an entry for them, and the keys are the fields' names with
    // underscores, not the options' spelling.
    Matches no_model_dir = complete;
    no_model_dir.subcommand->values.erase("model_dir");
    Matches no_log_format = complete;
    no_log_format.top.values.erase("log_format");
    Matches no_flag = complete;
    no_flag.top.values.erase("skip_timing");

    struct Case {
        const char* name;
        Matches matches;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"subcommand field", no_model_dir,
         "the following required argument was not provided: model_dir"},
        {"global", no_log_format, "the following required argument was not provided: log_format"},
        {"flag", no_flag, "the following required argument was not provided: skip_timing"},
    };
    for (const Case& c : cases) {
        // Reading stops with an error value naming the absent key, not with an exception, and
        // refusal_text gives it the same frame as a refusal by the parser.
        auto read = read_args(c.matches);
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(refusal_text(read.error()), framed(c.text)) << c.name;
    }

    // No subcommand at all is an error for read_command, though it is normal for a plain render.
    // So read_command is for callers that already know one was given.
    Matches top_only = complete;
    top_only.subcommand.reset();
    auto without = read_command(top_only);
    ASSERT_FALSE(without.has_value());
    EXPECT_EQ(refusal_text(without.error()),
              framed("a subcommand is required but one was not provided"));

    // "render" is not a subcommand: a render is what the program does without one. Renaming the
    // matched command reaches a branch that parsing cannot, since an unknown word is taken as a
    // label or refused earlier.
    Matches unknown = complete;
    unknown.subcommand->command = "render";
    auto unrecognised = read_command(unknown);
    ASSERT_FALSE(unrecognised.has_value());
    EXPECT_EQ(refusal_text(unrecognised.error()),
              framed("the subcommand 'render' wasn't recognized"));
    // Reading the whole command line leaves an unknown subcommand empty.
    auto args = read_args(unknown);
    ASSERT_TRUE(args.has_value());
    EXPECT_FALSE(args->command.has_value());
}

// An absent similar value means that nothing is close enough to suggest.
struct SimilarCase {
    const char* text;
    std::vector<std::string_view> accepted;
    std::optional<std::string_view> similar;
};

TEST(cli_grammar_reader, SimilarValues) {
    // "openvino" scores (1 + 8/12 + 1) / 3 = 0.889 against the cpu, gpu and npu names, and 0.872
    // against the longer "openvino-auto". Of the three equal scores the last in the list is
    // chosen, so the order of the accepted values decides the tip. With the "gpu" row of the
    // table, which gets "cpu" at 0.78, and the last case here, refused at 0.67, the cut lies
    // between those two scores.
    const std::vector<SimilarCase> cases = {
        {"openvino",
         {"openvino-cpu", "openvino-gpu", "openvino-npu", "openvino-auto"},
         "openvino-npu"},
        {"jsno", {"pretty", "json"}, "json"},  // transposed letters still match
        {"", {"cpu"}, std::nullopt},
        {"x", {"cpu", "cuda"}, std::nullopt},
        // Over code points 0.67; over bytes it would be 0.83.
        {"\xe1\xbb\x99"
         "a",
         {"\xe1\xbb\x99"
          "b"},
         std::nullopt},
    };
    for (const SimilarCase& c : cases) {
        EXPECT_EQ(similar_value(c.text, c.accepted), c.similar) << c.text;
    }
    // Two empty strings are equal by definition; the usual formula would divide by their length of
    // zero.
    EXPECT_DOUBLE_EQ(jaro_similarity("", ""), 1.0);
    // Six letters match and one pair is transposed: (6/6 + 6/6 + 5/6) / 3 = 0.9444.
    EXPECT_NEAR(jaro_similarity("MARTHA", "MARHTA"), 0.944444, 1e-6);
    // D, I, O and N match. The X does not, because its two places are five apart and the window
    // for eight letters is 8 / 2 - 1 = 3. That gives (4/5 + 4/8 + 4/4) / 3 = 0.7667.
    EXPECT_NEAR(jaro_similarity("DIXON", "DICKSONX"), 0.766667, 1e-6);
}

}  // namespace
}  // namespace quorvantel::cli
