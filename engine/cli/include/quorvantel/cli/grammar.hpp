#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvantel/cli/args.hpp"
#include "quorvantel/cli/values.hpp"
#include "velmora/base/error.hpp"

namespace quorvantel::cli {

// ---------------------------------------------------------------------------
// Declarations: one per command, its arguments in declaration order. They
// drive matching, usage lines, help pages and refusals.

struct ArgSpec {
    std::string_view id{};                           // the record field
    std::string_view long_name{};                    // empty for a positional
    char short_name = 0;                             // 0 for none
    std::string_view value_name{};                   // empty for a flag
    std::string_view help{};                         // may be empty
    bool required = false;                           // refused when absent
    bool global = false;                             // accepted on both sides of a subcommand name
    std::optional<std::string_view> default_text{};  // read when absent
    std::span<const std::string_view> accepted{};    // enumerated texts, in order
    ValueReader reader = nullptr;                    // null for a flag

    bool positional() const { return long_name.empty(); }
    bool flag() const { return reader == nullptr; }

    // As usage and refusals show it: "--threads <N>", "--skip-timing",
    // "<LABEL>" (required) or "[LABEL]".
    std::string usage_form() const;
};

struct CommandSpec {
    std::string_view name{};  // "quorvantel" for the top level
    std::string_view about{};
    // Declaration order; a subcommand's copy of a global argument comes last.
    std::vector<ArgSpec> args{};
    bool top_level = false;  // has -V/--version, the subcommands and `help`

    const ArgSpec* find_long(std::string_view name) const;
    const ArgSpec* find_short(char name) const;
};

// The top level and the six subcommands, built once.
const CommandSpec& top_level_command();
std::span<const CommandSpec> subcommand_specs();
const CommandSpec* find_subcommand(std::string_view name);

// ---------------------------------------------------------------------------
// Matches: what the words of one command level gave, by argument id. Flags
// always hold a boolean; defaulted arguments hold their default's value.

struct LevelMatches {
    std::string command{};
    std::map<std::string, ArgValue, std::less<>> values{};

    friend bool operator==(const LevelMatches&, const LevelMatches&) = default;
};

struct Matches {
    LevelMatches top{};
    std::optional<LevelMatches> subcommand{};

    friend bool operator==(const Matches&, const Matches&) = default;
};

// ---------------------------------------------------------------------------
// Refusals of a command line. Each is shown as "error: " + display() + "\n\n"
// + "For more information, try '--help'.\n" (refusal_text) with exit status 2.

struct MissingArguments {
    std::vector<std::string> arguments{};  // usage forms
    std::string usage{};                   // the command's usage lines
    std::string display() const;
    bool operator==(const MissingArguments&) const = default;
};

struct UnexpectedArgument {
    std::string word{};
    std::string display() const;
    bool operator==(const UnexpectedArgument&) const = default;
};

struct RepeatedArgument {
    std::string option{};
    std::string usage{};
    std::string display() const;
    bool operator==(const RepeatedArgument&) const = default;
};

struct UnexpectedValue {
    std::string value{};
    std::string option{};
    std::string display() const;
    bool operator==(const UnexpectedValue&) const = default;
};

struct ValueRequired {
    std::string option{};
    std::vector<std::string> accepted{};  // empty unless enumerated
    std::string display() const;
    bool operator==(const ValueRequired&) const = default;
};

struct InvalidValue {
    std::string text{};
    std::string option{};
    std::string reason{};
    std::string display() const;
    bool operator==(const InvalidValue&) const = default;
};

struct ValueNotAccepted {
    std::string text{};
    std::string option{};
    std::vector<std::string> accepted{};
    std::optional<std::string> similar{};
    std::string display() const;
    bool operator==(const ValueNotAccepted&) const = default;
};

struct InvalidUtf8 {
    std::string display() const;
    bool operator==(const InvalidUtf8&) const = default;
};

struct UnknownSubcommand {
    std::string name{};
    std::string display() const;
    bool operator==(const UnknownSubcommand&) const = default;
};

struct MissingSubcommand {
    std::string display() const;
    bool operator==(const MissingSubcommand&) const = default;
};

struct MissingField {
    std::string id{};
    std::string display() const;
    bool operator==(const MissingField&) const = default;
};

class UsageError
    : public velmora::base::ErrorVariant<MissingArguments, UnexpectedArgument, RepeatedArgument,
                                         UnexpectedValue, ValueRequired, InvalidValue,
                                         ValueNotAccepted, InvalidUtf8, UnknownSubcommand,
                                         MissingSubcommand, MissingField> {
  public:
    using ErrorVariant::ErrorVariant;
};

// "error: {body}\n\nFor more information, try '--help'.\n".
std::string refusal_text(const UsageError& error);

// ---------------------------------------------------------------------------
// Parsing

// Help or version text, to be printed on standard output with exit status 0.
struct PrintRequest {
    std::string text{};
    bool operator==(const PrintRequest&) const = default;
};

using MatchOutcome = std::variant<Matches, PrintRequest>;

// Step one: the words after the program name become matches, read left to
// right. Help and version end the reading at once; required arguments are
// checked last; defaults fill what is absent.
std::expected<MatchOutcome, UsageError> match_words(std::span<const std::string> words);

// Step two: the matches fill the records, field by field in declaration
// order; the first field without a value ends the reading.
std::expected<Args, UsageError> read_args(const Matches& matches);

// The subcommand record of the matches' subcommand level.
std::expected<Command, UsageError> read_command(const Matches& matches);

// "Usage: quorvantel <name> [OPTIONS] …", the top level's on two lines.
std::string usage_text(const CommandSpec& command);

// The help page: about, usage, commands, arguments and options.
std::string help_text(const CommandSpec& command);

// "quorvantel 0.1.0-beta.1\n".
std::string version_text();

// What parsing a whole command line (program name first) ends in when it
// does not give Args: text for standard output or standard error and the
// exit status.
struct CommandLineExit {
    int code = 0;
    std::string out{};
    std::string err{};
    bool operator==(const CommandLineExit&) const = default;
};

using CommandLine = std::variant<Args, CommandLineExit>;

CommandLine parse_command_line(std::span<const std::string> argv);

}  // namespace quorvantel::cli
