// Step one of parsing (words to matches) and step two (matches to records).

#include "quorvantel/cli/grammar.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velmora/base/unicode.hpp"
#include "velmora/studio/constants.hpp"

namespace quorvantel::cli {

namespace {

namespace fs = std::filesystem;
using velmora::base::lossy_utf8;

std::unexpected<UsageError> refuse(UsageError error) {
    return std::unexpected(std::move(error));
}

// Owned copies, because a refusal carries its texts as strings up to the point where it is
// printed.
std::vector<std::string> accepted_texts(const ArgSpec& spec) {
    return {spec.accepted.begin(), spec.accepted.end()};
}

// A word that is an option's value: anything but a word starting with "-",
// except a negative number ("-1", "-.5").
bool is_value_word(std::string_view word) {
    if (!word.starts_with('-')) {
        return true;
    }
    // A lone "-" is too short to be a number and so is no value, and "--" fails on its second
    // character.
    return word.size() > 1 && ((word[1] >= '0' && word[1] <= '9') || word[1] == '.');
}

// The spec's reader judges the text; this only turns its refusal into a usage error that names the
// argument. Typed words and default texts both come through here, so they obey the same rules.
std::expected<ArgValue, UsageError> read_value(const ArgSpec& spec, std::string_view raw) {
    auto value = spec.reader(raw);
    if (value) {
        return std::move(*value);
    }
    switch (value.error().kind) {
        case ValueRefusal::Kind::Missing:
            return refuse(ValueRequired{spec.usage_form(), accepted_texts(spec)});
        case ValueRefusal::Kind::Invalid:
            return refuse(InvalidValue{lossy_utf8(raw), spec.usage_form(), value.error().reason});
        case ValueRefusal::Kind::NotAccepted: {
            std::string text = lossy_utf8(raw);
            std::optional<std::string> similar;
            // The suggestion is copied into its own string before text is moved into the refusal
            // below.
            if (auto found = similar_value(text, spec.accepted)) {
                similar = std::string(*found);
            }
            return refuse(ValueNotAccepted{std::move(text), spec.usage_form(), accepted_texts(spec),
                                           std::move(similar)});
        }
        case ValueRefusal::Kind::InvalidUtf8:
            // Leaves the switch for the return below it, which also covers the end of the
            // function.
            break;
    }
    return refuse(InvalidUtf8{});
}

// One command level while its words are read.
struct Level {
    const CommandSpec* spec = nullptr;
    LevelMatches matches;
    // Ids that came from the words, never from defaults. The checks for repeated and missing
    // arguments and the merging of globals rely on that difference. The views point into the
    // specs, which must outlive the level.
    std::set<std::string_view> given;
    std::size_t positionals_filled = 0;

    explicit Level(const CommandSpec& command) : spec(&command) {
        matches.command = std::string(command.name);
    }

    // Hands out the positionals in declaration order and uses up a slot with each call. With one
    // already filled, the first positional compares 0 with 1 and is passed over, the second
    // compares 1 with 1 and is returned. Null means that all are taken.
    const ArgSpec* next_positional() {
        std::size_t seen = 0;
        for (const ArgSpec& arg : spec->args) {
            if (arg.positional() && seen++ == positionals_filled) {
                ++positionals_filled;
                return &arg;
            }
        }
        return nullptr;
    }

    // The id and its value are stored together, so an id in given can be looked up in
    // matches.values without a check.
    void take(const ArgSpec& arg, ArgValue value) {
        given.insert(arg.id);
        matches.values.insert_or_assign(std::string(arg.id), std::move(value));
    }

    // Required arguments absent from the words, in usage order: options,
    // then positionals.
    std::vector<std::string> missing() const {
        std::vector<std::string> out;
        for (bool positionals : {false, true}) {
            for (const ArgSpec& arg : spec->args) {
                if (arg.required && arg.positional() == positionals && !given.contains(arg.id)) {
                    out.push_back(arg.usage_form());
                }
            }
        }
        return out;
    }

    // Completes the level after its words are read. An absent flag becomes false, so a required
    // bool field finds a value; an argument with neither a word nor a default stays out of the map
    // and reads as an empty optional.
    std::expected<void, UsageError> fill_defaults() {
        for (const ArgSpec& arg : spec->args) {
            if (given.contains(arg.id)) {
                continue;
            }
            if (arg.flag()) {
                matches.values.insert_or_assign(std::string(arg.id), ArgValue(false));
            } else if (arg.default_text) {
                auto value = read_value(arg, *arg.default_text);
                if (!value) {
                    return std::unexpected(std::move(value.error()));
                }
                matches.values.insert_or_assign(std::string(arg.id), std::move(*value));
            }
        }
        return {};
    }
};

// `help` and what follows it.
std::expected<MatchOutcome, UsageError> help_request(std::span<const std::string> rest) {
    // Both "help" and "help help" print the top-level page. Otherwise exactly one subcommand name
    // may follow; a second word is refused by name.
    if (rest.empty() || rest[0] == "help") {
        return PrintRequest{help_text(top_level_command())};
    }
    const CommandSpec* command = find_subcommand(rest[0]);
    if (command == nullptr) {
        return refuse(UnknownSubcommand{lossy_utf8(rest[0])});
    }
    if (rest.size() > 1) {
        return refuse(UnknownSubcommand{lossy_utf8(rest[1])});
    }
    return PrintRequest{help_text(*command)};
}

// Reads the values of the record fields by id, in declaration order; the
// first field without a value records the failure and later reads give
// empty values.
class FieldReader {
  public:
    explicit FieldReader(const LevelMatches& level) : level_(level) {}

    // T must be the very type the argument's reader stored: find gives null for another type just
    // as for an absent id, and both are recorded as a missing field. The empty T returned then is
    // only a filler, since result drops the record.
    template <class T>
    T required(std::string_view id) {
        if (!error_) {
            if (const T* value = find<T>(id)) {
                return *value;
            }
            error_ = MissingField{std::string(id)};
        }
        return T{};
    }

    // Never records a failure of its own; an absent id or a value of another type gives nullopt.
    template <class T>
    std::optional<T> optional(std::string_view id) {
        if (const T* value = error_ ? nullptr : find<T>(id)) {
            return *value;
        }
        return std::nullopt;
    }

    // The record is an argument, so its fields have all been read before this body runs and error_
    // is final when it is tested.
    template <class R>
    std::expected<R, UsageError> result(R record) const {
        if (error_) {
            return refuse(*error_);
        }
        return record;
    }

  private:
    template <class T>
    const T* find(std::string_view id) const {
        const auto it = level_.values.find(id);
        return it == level_.values.end() ? nullptr : std::get_if<T>(&it->second);
    }

    const LevelMatches& level_;
    // Holds only the first failure, so the user is told of the earliest field in the record.
    std::optional<UsageError> error_;
};

// Shares the caller's reader, so a field missing here makes the caller's result fail. Members of a
// braced list are read in the order written, which settles which failure comes first.
ModelArgs read_model(FieldReader& r) {
    return {
        .model_dir = r.required<fs::path>("model_dir"),
        .ort_lib = r.optional<fs::path>("ort_lib"),
        .threads = r.required<std::uint64_t>("threads"),
        .provider = r.required<Provider>("provider"),
        .timing_provider = r.optional<Provider>("timing_provider"),
        .pitch_provider = r.optional<Provider>("pitch_provider"),
        .melspec_provider = r.optional<Provider>("melspec_provider"),
        .vocoder_provider = r.optional<Provider>("vocoder_provider"),
        .openvino_cache_dir = r.optional<fs::path>("openvino_cache_dir"),
    };
}

// The index is a position in command_names(), so the cases must stay in the order of that list. An
// index past the listed cases falls to the last record.
std::expected<Command, UsageError> read_subcommand(std::size_t index, const LevelMatches& level) {
    FieldReader r(level);
    switch (index) {
        case 0:
            return r.result<Command>(StudioArgs{
                .stdio = r.required<bool>("stdio"),
                .project = r.required<fs::path>("project"),
            });
        case 1:
            return r.result<Command>(TimingArgs{
                .label = r.required<fs::path>("label"),
                .output = r.required<fs::path>("output"),
                .model = read_model(r),
            });
        case 2:
            return r.result<Command>(PitchArgs{
                .score_lab = r.required<fs::path>("score_lab"),
                .timed_lab = r.required<fs::path>("timed_lab"),
                .output = r.required<fs::path>("output"),
                .seed = r.optional<std::uint32_t>("seed"),
                .model = read_model(r),
            });
        case 3:
            return r.result<Command>(PitchStudyArgs{
                .label = r.required<fs::path>("label"),
                .timed_lab = r.required<fs::path>("timed_lab"),
                .output_dir = r.required<fs::path>("output_dir"),
                .trials = r.required<std::uint64_t>("trials"),
                .seed_base = r.required<std::uint32_t>("seed_base"),
                .jobs = r.required<std::uint64_t>("jobs"),
                .sample_start = r.optional<std::uint64_t>("sample_start"),
                .sample_end = r.optional<std::uint64_t>("sample_end"),
                .model = read_model(r),
            });
        case 4:
            return r.result<Command>(VocodeArgs{
                .melspec = r.required<fs::path>("melspec"),
                .f0 = r.required<fs::path>("f0"),
                .output = r.required<fs::path>("output"),
                .start_frame = r.required<std::uint64_t>("start_frame"),
                .frames = r.optional<std::uint64_t>("frames"),
                .model = read_model(r),
            });
        default:
            return r.result<Command>(NpuCompileArgs{
                .model = r.required<fs::path>("model"),
                .stage = r.required<NpuStageArg>("stage"),
                .phonemes = r.required<std::uint64_t>("phonemes"),
                .frames = r.required<std::uint64_t>("frames"),
            });
    }
}

std::optional<std::size_t> command_index(std::string_view name) {
    const auto names = command_names();
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - names.begin());
}

}  // namespace

// Reads the words from left to right, without the program's name. They go to the top level until a
// subcommand's name is met and to that subcommand afterwards. A help or version request returns at
// once, before missing arguments are looked for; at the end, defaults are filled and global
// arguments are brought into line between the two levels.
std::expected<MatchOutcome, UsageError> match_words(std::span<const std::string> words) {
    Level top(top_level_command());
    std::optional<Level> sub;
    bool options_ended = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Chosen anew for each word, so an option before the subcommand's name is looked up among
        // the top-level arguments and one after it among the subcommand's.
        Level& level = sub ? *sub : top;
        const std::string_view word = words[i];
        // Only the first "--" ends the options. A later one is a free word, and from here on names
        // such as "help" no longer select a command but fill positionals.
        if (!options_ended && word == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && word.starts_with('-')) {
            const ArgSpec* spec = nullptr;
            std::optional<std::string_view> attached;
            if (word.starts_with("--")) {
                const std::string_view body = word.substr(2);
                const std::size_t equals = body.find('=');
                // Without "=" the position is npos and substr takes the whole body.
                const std::string_view name = body.substr(0, equals);
                if (equals != std::string_view::npos) {
                    attached = body.substr(equals + 1);
                }
                const bool help = name == "help";
                // Inside a subcommand "--version" is not special and goes through find_long like
                // any other name.
                const bool version = name == "version" && level.spec->top_level;
                if (help || version) {
                    if (attached) {
                        return refuse(
                            UnexpectedValue{lossy_utf8(*attached), "--" + std::string(name)});
                    }
                    return PrintRequest{help ? help_text(*level.spec) : version_text()};
                }
                spec = level.spec->find_long(name);
                if (spec == nullptr) {
                    // The value is left out of the message. In "--foo=bar" the "=" is at 3 in the
                    // body, and adding 2 for the dashes cuts the word to "--foo".
                    const std::string_view shown =
                        equals == std::string_view::npos ? word : word.substr(0, equals + 2);
                    return refuse(UnexpectedArgument{lossy_utf8(shown)});
                }
            } else {
                // The size test keeps a lone "-" from substr(2), which would throw for a word of
                // one character.
                const std::string_view rest = word.size() > 1 ? word.substr(2) : "";
                if (word == "-h" || (word == "-V" && level.spec->top_level)) {
                    return PrintRequest{word == "-h" ? help_text(*level.spec) : version_text()};
                }
                spec = word.size() > 1 ? level.spec->find_short(word[1]) : nullptr;
                // Short flags can't be grouped: "-ab" is refused if "a" is a flag, since the text
                // after it would have no meaning.
                if (spec == nullptr || (spec->flag() && !rest.empty())) {
                    return refuse(UnexpectedArgument{lossy_utf8(word)});
                }
                if (!rest.empty()) {
                    // "-p8" and "-p=8" both give the value "8". "-p=" attaches an empty value,
                    // which goes to the reader instead of taking the next word.
                    attached = rest.starts_with('=') ? rest.substr(1) : rest;
                }
            }
            // The check is per level, so a global argument may be given once before and once after
            // the subcommand's name.
            if (level.given.contains(spec->id)) {
                return refuse(RepeatedArgument{spec->usage_form(), usage_text(*level.spec)});
            }
            if (spec->flag()) {
                if (attached) {
                    return refuse(UnexpectedValue{lossy_utf8(*attached), spec->usage_form()});
                }
                level.take(*spec, true);
                continue;
            }
            std::string_view raw;
            if (attached) {
                raw = *attached;
            } else if (i + 1 < words.size() && is_value_word(words[i + 1])) {
                // Moving i on uses up the value, so the loop doesn't read it again as a free word.
                // A value that starts with "-" and is no number has to be attached, as in
                // "--name=-x".
                raw = words[++i];
            } else {
                return refuse(ValueRequired{spec->usage_form(), accepted_texts(*spec)});
            }
            auto value = read_value(*spec, raw);
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            level.take(*spec, std::move(*value));
            continue;
        }
        // A free word: at the top level a subcommand's name (or `help`)
        // selects it, wherever it stands; otherwise it fills the next
        // positional.
        if (!options_ended && !sub) {
            // Tested before the positionals, so a label with the name of a subcommand can only be
            // given after "--".
            if (word == "help") {
                return help_request(words.subspan(i + 1));
            }
            if (const CommandSpec* command = find_subcommand(word)) {
                sub.emplace(*command);
                continue;
            }
        }
        const ArgSpec* positional = level.next_positional();
        if (positional == nullptr) {
            return refuse(UnexpectedArgument{lossy_utf8(word)});
        }
        auto value = read_value(*positional, word);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        level.take(*positional, std::move(*value));
    }

    // The top level comes first, so its missing arguments are reported before the subcommand's,
    // and they are demanded even when a subcommand is chosen. Both levels need their defaults
    // before the merge below.
    for (Level* level : {&top, sub ? &*sub : nullptr}) {
        if (level == nullptr) {
            continue;
        }
        if (auto missing = level->missing(); !missing.empty()) {
            return refuse(MissingArguments{std::move(missing), usage_text(*level->spec)});
        }
        if (auto filled = level->fill_defaults(); !filled) {
            return std::unexpected(std::move(filled.error()));
        }
    }

    // The top level's values have moved out of top, so the merge below works on matches.top.
    Matches matches{.top = std::move(top.matches)};
    if (sub) {
        // A global argument given after the subcommand's name wins; otherwise
        // the subcommand sees the top level's value.
        for (const ArgSpec& arg : sub->spec->args) {
            if (!arg.global) {
                continue;
            }
            const std::string id(arg.id);
            // Tests given, not the values, because a default filled in above would look like a
            // typed value. Take a global with default 1: "--x 4 sub" leaves 1 in the subcommand,
            // which is replaced by 4, while "--x 4 sub --x 8" puts 8 in both.
            if (sub->given.contains(arg.id)) {
                matches.top.values.insert_or_assign(id, sub->matches.values.at(id));
            } else if (auto it = matches.top.values.find(id); it != matches.top.values.end()) {
                sub->matches.values.insert_or_assign(id, it->second);
            }
        }
        matches.subcommand = std::move(sub->matches);
    }
    return matches;
}

// Needs a subcommand and refuses without one, whereas read_args accepts matches that have none.
std::expected<Command, UsageError> read_command(const Matches& matches) {
    if (!matches.subcommand) {
        return refuse(MissingSubcommand{});
    }
    const auto index = command_index(matches.subcommand->command);
    if (!index) {
        return refuse(UnknownSubcommand{matches.subcommand->command});
    }
    return read_subcommand(*index, *matches.subcommand);
}

// Failures surface in a fixed order: log format, then subcommand, then render arguments. The
// render record is read even when a subcommand was given, so its required fields need values at
// the top level in every case.
std::expected<Args, UsageError> read_args(const Matches& matches) {
    Args args;
    {
        FieldReader r(matches.top);
        auto format = r.result(r.required<LogFormat>("log_format"));
        if (!format) {
            return std::unexpected(std::move(format.error()));
        }
        args.log_format = *format;
    }
    // A missing or unknown name is passed over here, leaving args.command as it was built, so
    // read_command can only fail on a field.
    if (matches.subcommand && command_index(matches.subcommand->command)) {
        auto command = read_command(matches);
        if (!command) {
            return std::unexpected(std::move(command.error()));
        }
        args.command = std::move(*command);
    }
    FieldReader r(matches.top);
    auto render = r.result(RenderArgs{
        .label = r.optional<fs::path>("label"),
        .model = read_model(r),
        .output_dir = r.required<fs::path>("output_dir"),
        .stem = r.optional<std::string>("stem"),
        .skip_timing = r.required<bool>("skip_timing"),
        .vietnamese_tone_weight = r.required<float>("vietnamese_tone_weight"),
    });
    if (!render) {
        return std::unexpected(std::move(render.error()));
    }
    args.render = std::move(*render);
    return args;
}

std::string version_text() {
    return "quorvantel " + std::string(velmora::studio::engine_version) + "\n";
}

// Runs both steps and turns their outcome into arguments or an exit: code 2 with the refusal on
// err, or code 0 with a help or version text on out.
CommandLine parse_command_line(std::span<const std::string> argv) {
    // An empty argv is passed on as it is, since subspan(1) needs at least one element.
    const auto words = argv.empty() ? argv : argv.subspan(1);
    auto matched = match_words(words);
    if (!matched) {
        return CommandLineExit{.code = 2, .err = refusal_text(matched.error())};
    }
    if (auto* print = std::get_if<PrintRequest>(&*matched)) {
        return CommandLineExit{.code = 0, .out = std::move(print->text)};
    }
    // A print request has returned above, so the outcome holds Matches here.
    auto args = read_args(std::get<Matches>(*matched));
    if (!args) {
        return CommandLineExit{.code = 2, .err = refusal_text(args.error())};
    }
    return std::move(*args);
}

}  // namespace quorvantel::cli
