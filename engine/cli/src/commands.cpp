// The declarations of the top level and the six subcommands.

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvantel/cli/grammar.hpp"

namespace quorvantel::cli {

namespace {

// The typed values behind the defaults that are written at run time.
constexpr Provider kDefaultProvider = Provider::Cpu;
constexpr float kDefaultToneWeight = 0.0f;
constexpr std::uint64_t kDefaultStartFrame = 0;
constexpr std::uint64_t kDefaultTrials = 16;
// A 32-bit type keeps this default inside the 0..=4294967295 range that read_seed accepts.
constexpr std::uint32_t kDefaultSeedBase = 1;
constexpr std::uint64_t kDefaultJobs = 1;

// A number in its plain shortest decimal form (the float zero is "0").
template <class T>
std::string plain_text(T value) {
    // 64 characters are ample for the shortest form of a float and for a 64-bit integer, which
    // needs at most 20 digits, so the error code is not examined. std::to_chars writes no
    // terminator; the string is cut at `result.ptr` instead.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The default texts made from typed values, once per process.
struct RuntimeDefaults {
    // Taken from the table that also supplies the accepted texts, so the default cannot drift from
    // the spelling the option accepts.
    std::string provider{text(kDefaultProvider)};
    std::string tone_weight = plain_text(kDefaultToneWeight);
    std::string start_frame = plain_text(kDefaultStartFrame);
    std::string trials = plain_text(kDefaultTrials);
    std::string seed_base = plain_text(kDefaultSeedBase);
    std::string jobs = plain_text(kDefaultJobs);
};

// Returns a reference to one static object rather than a copy, so a view of its strings stays
// valid after the declaration that uses it is built. The first call fills it.
const RuntimeDefaults& runtime_defaults() {
    static const RuntimeDefaults defaults;
    return defaults;
}

// Builds an option without a default text. A caller that wants one sets it on `args.back()` right
// after the push, before another argument is appended.
ArgSpec path_option(std::string_view id, std::string_view long_name, std::string_view help,
                    bool required = false) {
    return {.id = id,
            .long_name = long_name,
            .value_name = "PATH",
            .help = help,
            .required = required,
            .reader = read_path};
}

// Sets no long name, which is why find_long has to pass over positional arguments. `required` also
// selects the brackets in the usage form: `<LABEL>` when true, `[LABEL]` when false.
ArgSpec positional_label(std::string_view help, bool required) {
    return {.id = "label",
            .value_name = "LABEL",
            .help = help,
            .required = required,
            .reader = read_path};
}

// An override for a single model. Unlike `provider` it carries no default text, so the declaration
// itself names no provider for that model; it shares the accepted texts and the reader with
// `provider`.
ArgSpec provider_override(std::string_view id, std::string_view long_name,
                          std::string_view value_name, std::string_view help) {
    return {.id = id,
            .long_name = long_name,
            .value_name = value_name,
            .help = help,
            .accepted = provider_texts(),
            .reader = read_provider};
}

// Built by one function because the same declaration goes into the top level and into each
// subcommand; a change here reaches all of them.
ArgSpec log_format_option() {
    return {.id = "log_format",
            .long_name = "log-format",
            .value_name = "LOG_FORMAT",
            .help = "Emit human-readable or JSON Lines diagnostics to standard error",
            .global = true,
            .default_text = "pretty",
            .accepted = log_format_texts(),
            .reader = read_log_format};
}

// Appends the model options shared by the default render, `timing`, `pitch`, `pitch-study` and
// `vocode`; `studio` and `npu-compile` do not take them. find_long returns the first match, so a
// command that calls this must not declare one of these long names itself: the later one would
// never be found.
void add_model_args(std::vector<ArgSpec>& args) {
    args.push_back({.id = "model_dir",
                    .long_name = "model-dir",
                    .value_name = "PATH",
                    .default_text = default_model_dir_text(),
                    .reader = read_path});
    args.push_back(path_option(
        "ort_lib", "ort-lib", "Use this ONNX Runtime shared library instead of normal resolution"));
    // The only argument here with a short name. Its reader refuses 0, unlike the plain read_count.
    args.push_back({.id = "threads",
                    .long_name = "threads",
                    .short_name = 'n',
                    .value_name = "N",
                    .help = "ONNX Runtime CPU workers per inference. `-n` matches VUDAZIDE's CLI",
                    .default_text = "1",
                    .reader = read_thread_count});
    args.push_back(
        {.id = "provider",
         .long_name = "provider",
         .value_name = "PROVIDER",
         .help = "ONNX execution provider. OpenVINO providers use the bundled `openvino` runtime",
         .default_text = runtime_defaults().provider,
         .accepted = provider_texts(),
         .reader = read_provider});
    args.push_back(provider_override("timing_provider", "timing-provider", "TIMING_PROVIDER",
                                     "Override the execution provider for `t.bin` only"));
    args.push_back(provider_override("pitch_provider", "pitch-provider", "PITCH_PROVIDER",
                                     "Override the execution provider for `p.bin` only"));
    args.push_back(provider_override("melspec_provider", "melspec-provider", "MELSPEC_PROVIDER",
                                     "Override the execution provider for `s.bin` only"));
    args.push_back(provider_override("vocoder_provider", "vocoder-provider", "VOCODER_PROVIDER",
                                     "Override the execution provider for `v.bin` only"));
    args.push_back(
        path_option("openvino_cache_dir", "openvino-cache-dir",
                    "Directory where OpenVINO persists compiled model blobs between launches"));
}

CommandSpec top_level() {
    CommandSpec c{.name = "quorvantel",
                  .about = "Render and study Sinsy full-context labels through VUDAZIDE",
                  .top_level = true};
    c.args.push_back(log_format_option());
    // Not required, because a command line that names a subcommand has no top-level label.
    c.args.push_back(positional_label(
        "Sinsy HTS full-context label file. Omit only when using a subcommand", false));
    add_model_args(c.args);
    c.args.push_back(path_option("output_dir", "output-dir", ""));
    // path_option takes no default, so it is set on the element just appended. This line must stay
    // directly after that push, or the text lands on another argument.
    c.args.back().default_text = "output";
    // No default text, since the fallback depends on the label: render_stem uses the label's file
    // name without its extension, and "output" if that gives no usable name.
    c.args.push_back({.id = "stem",
                      .long_name = "stem",
                      .value_name = "STEM",
                      .help = "Output basename; defaults to the input filename without its "
                              "extension",
                      .reader = read_file_name});
    // Has neither value name nor reader: the presence of the option is the whole information.
    // render_load_options turns it into loading without the timing model.
    c.args.push_back({.id = "skip_timing",
                      .long_name = "skip-timing",
                      .help = "Preserve score-label timings and skip timing-model inference"});
    // The reader admits 0 to 100, and render_post_pitch divides by 100, so 25 becomes a weight of
    // 0.25. The default of 0 leaves the tone pass off.
    c.args.push_back(
        {.id = "vietnamese_tone_weight",
         .long_name = "vietnamese-tone-weight",
         .value_name = "PERCENT",
         .help = "Vietnamese tone-bend strength in percent 0\u2013100. Replaces the legacy "
                 "PHOOK_VI_TONALW environment variable (removed); 0 disables the pass",
         .default_text = runtime_defaults().tone_weight,
         .reader = read_percent});
    return c;
}

// Builds an optional count without a default; callers adjust `required` or `default_text` on
// `args.back()`. read_count takes any unsigned 64-bit number, 0 included, so limits that depend on
// the inputs are checked later, as vocoder_frame_range does for `vocode`.
ArgSpec count_option(std::string_view id, std::string_view long_name, std::string_view value_name,
                     std::string_view help) {
    return {.id = id,
            .long_name = long_name,
            .value_name = value_name,
            .help = help,
            .reader = read_count};
}

// Each command is filled completely and then moved into `out`, so an argument has to be added
// before its move; afterwards the local no longer holds the declaration.
std::vector<CommandSpec> subcommands() {
    std::vector<CommandSpec> out;

    CommandSpec studio{.name = "studio",
                       .about =
                           "Run the persistent Velmora studio engine over length-prefixed "
                           "binary frames on stdin/stdout"};
    // A switch that is nevertheless required, so `studio` has to be started with an explicit
    // `--stdio`.
    studio.args.push_back(
        {.id = "stdio",
         .long_name = "stdio",
         .help = "Reserve stdin and stdout for the versioned binary frame protocol",
         .required = true});
    studio.args.push_back(path_option(
        "project", "project", "SQLite `.velmora` project container shared with the GUI", true));
    out.push_back(std::move(studio));

    CommandSpec timing{.name = "timing", .about = "Run `t.bin` only and write a timing label"};
    timing.args.push_back(positional_label("Source score label", true));
    timing.args.push_back(path_option("output", "output", "Destination timed label", true));
    add_model_args(timing.args);
    out.push_back(std::move(timing));

    CommandSpec pitch{.name = "pitch",
                      .about = "Run `p.bin` only from score and timing labels and write raw F0"};
    // The two labels play different parts and are both required: phones and score pitch come from
    // this one, while the timed label contributes only durations and frame alignment.
    pitch.args.push_back(path_option(
        "score_lab", "score-lab",
        "Original score label: supplies phone IDs, score F0, score durations, and ordinals", true));
    pitch.args.push_back(
        path_option("timed_lab", "timed-lab",
                    "Timed label: supplies only acoustic duration and frame alignment", true));
    pitch.args.push_back(
        path_option("output", "output", "Destination raw little-endian float32 F0 track", true));
    // read_seed parses a signed number first and then checks the range, so -1 is refused as out of
    // range and not as a malformed number. No default is declared, whereas `seed_base` of
    // `pitch-study` starts at 1.
    pitch.args.push_back({.id = "seed",
                          .long_name = "seed",
                          .value_name = "SEED",
                          .help = "Inject this deterministic ONNX seed into `p.bin` random nodes",
                          .reader = read_seed});
    add_model_args(pitch.args);
    out.push_back(std::move(pitch));

    CommandSpec study{.name = "pitch-study",
                      .about = "Run the balanced timing \u00d7 randomness pitch experiment"};
    study.args.push_back(positional_label("Source score label", true));
    study.args.push_back(path_option(
        "timed_lab", "timed-lab",
        "Explicit timing-treatment label, normally written by `quorvantel timing`", true));
    study.args.push_back(
        path_option("output_dir", "output-dir",
                    "Directory for score/timed labels, all F0 tracks, TSV, and SVG"));
    // The same id and long name as the top level's output folder, but with its own default,
    // "pitch-study" in place of "output".
    study.args.back().default_text = "pitch-study";
    study.args.push_back(count_option("trials", "trials", "TRIALS",
                                      "Replicates per timing \u00d7 randomness condition"));
    study.args.back().default_text = runtime_defaults().trials;
    study.args.push_back(
        {.id = "seed_base",
         .long_name = "seed-base",
         .value_name = "SEED_BASE",
         .help = "First injected seed; matched timed/untimed seeded trials use the same seed",
         .default_text = runtime_defaults().seed_base,
         .reader = read_seed});
    study.args.push_back(count_option(
        "jobs", "jobs", "JOBS",
        "Maximum concurrent `p.bin` workers. One is safe in the default memory envelope"));
    study.args.back().default_text = runtime_defaults().jobs;
    // With `sample_end` this forms a half-open window: 1000 and 5000 cover samples 1000 to 4999,
    // which is 4000 samples. Neither end has a default text.
    study.args.push_back(count_option("sample_start", "sample-start", "SAMPLE_START",
                                      "First PCM sample included in the SVG window"));
    study.args.push_back(count_option("sample_end", "sample-end", "SAMPLE_END",
                                      "First PCM sample excluded from the SVG window"));
    add_model_args(study.args);
    out.push_back(std::move(study));

    CommandSpec vocode{.name = "vocode",
                       .about = "Run `v.bin` only from existing frame-major mel and F0 artifacts"};
    // The sizes of the two inputs are tied together: vocoder_frame_range demands 100 mel values
    // for each F0 value, so 250 F0 values need exactly 25000 mel values.
    vocode.args.push_back(path_option(
        "melspec", "melspec",
        "Source headerless little-endian float32 mel file, 100 values per frame", true));
    vocode.args.push_back(path_option(
        "f0", "f0", "Source headerless little-endian float32 F0 file, one value per frame", true));
    vocode.args.push_back(path_option("output", "output", "Destination mono 48 kHz PCM WAV", true));
    vocode.args.push_back(count_option("start_frame", "start-frame", "START_FRAME",
                                       "First artifact frame to supply to `v.bin`"));
    vocode.args.back().default_text = runtime_defaults().start_frame;
    // Left without a default because the natural one depends on the F0 file. With 250 F0 frames
    // and a start of 50, omitting it gives the range [50, 250), or 200 frames.
    vocode.args.push_back(
        count_option("frames", "frames", "FRAMES",
                     "Number of artifact frames to supply; defaults to all remaining frames"));
    add_model_args(vocode.args);
    out.push_back(std::move(vocode));

    CommandSpec npu{.name = "npu-compile",
                    .about =
                        "Compile one externally specialized static ONNX graph for the Intel "
                        "NPU"};
    npu.args.push_back(
        path_option("model", "model", "Statically specialized ONNX artifact to compile", true));
    npu.args.push_back({.id = "stage",
                        .long_name = "stage",
                        .value_name = "STAGE",
                        .help = "Stage contract supplied by the specialized artifact",
                        .required = true,
                        .accepted = npu_stage_texts(),
                        .reader = read_npu_stage});
    npu.args.push_back(
        count_option("phonemes", "phonemes", "PHONEMES", "Exact phoneme count in the phrase"));
    // count_option builds optional arguments, so the requirement is added to the element just
    // pushed. Both counts are mandatory, as the graph being compiled is static and each has to be
    // exact.
    npu.args.back().required = true;
    npu.args.push_back(
        count_option("frames", "frames", "FRAMES", "Exact 10 ms frame count in the phrase"));
    npu.args.back().required = true;
    out.push_back(std::move(npu));

    // The global argument, accepted after every subcommand's name as well.
    for (CommandSpec& command : out) {
        // Runs after the last move into `out`, so a subcommand added above gets the option without
        // further work. The loop variable is a reference; with a copy the appended argument would
        // be lost.
        command.args.push_back(log_format_option());
    }
    return out;
}

}  // namespace

// Built on the first call and kept for the process, so callers may hold the reference and pointers
// to its arguments. Initialisation of a local static is thread-safe.
const CommandSpec& top_level_command() {
    static const CommandSpec command = top_level();
    return command;
}

// The span points into a static vector that is not changed after it is built. This keeps the
// pointers returned by find_subcommand valid.
std::span<const CommandSpec> subcommand_specs() {
    static const std::vector<CommandSpec> commands = subcommands();
    return commands;
}

// Matches the whole name exactly, case included: "pitch" never selects "pitch-study", and an
// abbreviation such as "voc" gives null. Callers must handle null for a word that names no
// subcommand.
const CommandSpec* find_subcommand(std::string_view name) {
    for (const CommandSpec& command : subcommand_specs()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// Expects the name without its leading dashes, as the declarations store it: "model-dir", not
// "--model-dir". Returns null when nothing matches; otherwise the pointer refers into `args` and
// is invalidated if that vector grows.
const ArgSpec* CommandSpec::find_long(std::string_view long_name) const {
    for (const ArgSpec& arg : args) {
        // Positional arguments are skipped because they have no long name to match; otherwise an
        // empty name could select the label.
        if (!arg.positional() && arg.long_name == long_name) {
            return &arg;
        }
    }
    return nullptr;
}

const ArgSpec* CommandSpec::find_short(char short_name) const {
    for (const ArgSpec& arg : args) {
        // Zero marks an argument without a short name. Without this test a zero character would
        // match the first such argument.
        if (arg.short_name != 0 && arg.short_name == short_name) {
            return &arg;
        }
    }
    return nullptr;
}

// Gives `<LABEL>` or `[LABEL]` for a positional argument, `--model-dir <PATH>` for an option with
// a value and `--skip-timing` for a switch. For the last two, `required` leaves no trace in the
// text.
std::string ArgSpec::usage_form() const {
    // Appended piece by piece: GCC 12 at -O3 warns falsely on a chain of
    // string sums (-Wrestrict).
    std::string form;
    // Returns early, since a positional argument is shown by its value name alone and must not get
    // the dashes added below.
    if (positional()) {
        form += required ? '<' : '[';
        form += value_name;
        form += required ? '>' : ']';
        return form;
    }
    form += "--";
    form += long_name;
    if (!flag()) {
        form += " <";
        form += value_name;
        form += '>';
    }
    return form;
}

}  // namespace quorvantel::cli
