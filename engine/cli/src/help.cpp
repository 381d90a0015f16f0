// Usage lines, help pages and the texts of refusals.

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/cli/grammar.hpp"

namespace quorvantel::cli {

namespace {

std::string possible_values(const std::vector<std::string>& accepted) {
    return fmt::format("[possible values: {}]", fmt::join(accepted, ", "));
}

// Brings its own line break, so callers append it directly; an empty list adds nothing at all.
std::string possible_values_line(const std::vector<std::string>& accepted) {
    return accepted.empty() ? std::string() : "\n  " + possible_values(accepted);
}

// One help entry: its name column and its text.
struct Entry {
    std::string name;
    std::string text;
};

// Opens with a blank line and ends without a line break, so sections can follow one another and
// help_text closes the page.
void append_section(std::string& out, std::string_view title, const std::vector<Entry>& entries) {
    std::size_t width = 0;
    for (const Entry& entry : entries) {
        width = std::max(width, entry.name.size());
    }
    out += "\n\n";
    out += title;
    out += ':';
    for (const Entry& entry : entries) {
        out += "\n  ";
        out += entry.name;
        if (!entry.text.empty()) {
            // Pads to the longest name plus two. With names of 5 and 8 characters, the first gets
            // 5 spaces and the second 2, so both texts start in the same column. Width is counted
            // in bytes.
            out.append(width + 2 - entry.name.size(), ' ');
            out += entry.text;
        }
    }
}

// Absent parts are left out before joining, so no stray spaces appear; with none at all the text
// is empty and append_section adds no padding.
std::string entry_text(const ArgSpec& arg) {
    std::vector<std::string> parts;
    if (!arg.help.empty()) {
        parts.emplace_back(arg.help);
    }
    if (arg.default_text) {
        parts.push_back(fmt::format("[default: {}]", *arg.default_text));
    }
    if (!arg.accepted.empty()) {
        parts.push_back(possible_values({arg.accepted.begin(), arg.accepted.end()}));
    }
    return fmt::format("{}", fmt::join(parts, " "));
}

std::string option_name(const ArgSpec& arg) {
    const std::string form = arg.usage_form();
    // Four spaces take the place of "-x, ", which keeps the long names in line.
    return arg.short_name != 0 ? fmt::format("-{}, {}", arg.short_name, form) : "    " + form;
}

}  // namespace

// The usage comes last, after a blank line, and is supplied by match_words for the level that
// lacks the arguments.
std::string MissingArguments::display() const {
    std::string out = "the following required arguments were not provided:";
    for (const std::string& argument : arguments) {
        out += "\n  " + argument;
    }
    return out + "\n\n" + usage;
}

std::string UnexpectedArgument::display() const {
    return fmt::format("unexpected argument '{}' found", word);
}

std::string RepeatedArgument::display() const {
    return fmt::format("the argument '{}' cannot be used multiple times\n\n{}", option, usage);
}

std::string UnexpectedValue::display() const {
    return fmt::format("unexpected value '{}' for '{}' found; no more were expected", value,
                       option);
}

std::string ValueRequired::display() const {
    return fmt::format("a value is required for '{}' but none was supplied{}", option,
                       possible_values_line(accepted));
}

std::string InvalidValue::display() const {
    return fmt::format("invalid value '{}' for '{}': {}", text, option, reason);
}

std::string ValueNotAccepted::display() const {
    std::string out =
        fmt::format("invalid value '{}' for '{}'{}", text, option, possible_values_line(accepted));
    // The tip appears only when read_value found a near match among the accepted values.
    if (similar) {
        out += fmt::format("\n\n  tip: a similar value exists: '{}'", *similar);
    }
    return out;
}

std::string InvalidUtf8::display() const {
    return "invalid UTF-8 was detected in one or more arguments";
}

std::string UnknownSubcommand::display() const {
    return fmt::format("the subcommand '{}' wasn't recognized", name);
}

std::string MissingSubcommand::display() const {
    return "a subcommand is required but one was not provided";
}

// Shows the record's field id, not a usage form, because FieldReader knows only ids.
std::string MissingField::display() const {
    return "the following required argument was not provided: " + id;
}

// Frames each refusal in the same way and ends with a line break, so the text can be printed as it
// stands.
std::string refusal_text(const UsageError& error) {
    return "error: " + error.display() + "\n\nFor more information, try '--help'.\n";
}

// The top level has two fixed forms, with and without a subcommand. A subcommand's line is built
// from its arguments.
std::string usage_text(const CommandSpec& command) {
    if (command.top_level) {
        return fmt::format("Usage: {0} [OPTIONS] [LABEL]\n       {0} [OPTIONS] <COMMAND>",
                           command.name);
    }
    std::string out = fmt::format("Usage: {} {} [OPTIONS]", top_level_command().name, command.name);
    for (bool positionals : {false, true}) {
        for (const ArgSpec& arg : command.args) {
            // Options are named only when required, since "[OPTIONS]" stands for the others;
            // positionals are listed either way. The outer loop puts options first, the same order
            // as Level::missing.
            if (arg.positional() == positionals && (arg.required || positionals)) {
                out += ' ' + arg.usage_form();
            }
        }
    }
    return out;
}

std::string help_text(const CommandSpec& command) {
    std::string out(command.about);
    out += "\n\n";
    out += usage_text(command);

    if (command.top_level) {
        std::vector<Entry> commands;
        for (const CommandSpec& sub : subcommand_specs()) {
            commands.push_back({std::string(sub.name), std::string(sub.about)});
        }
        // Help has no spec of its own, as match_words handles the word itself, so its entry is
        // added by hand. The same holds for the help and version options below.
        commands.push_back({"help", "Print this message or the help of the given subcommand"});
        append_section(out, "Commands", commands);
    }

    std::vector<Entry> arguments;
    std::vector<Entry> options;
    for (const ArgSpec& arg : command.args) {
        if (arg.positional()) {
            arguments.push_back({arg.usage_form(), entry_text(arg)});
        } else {
            options.push_back({option_name(arg), entry_text(arg)});
        }
    }
    options.push_back({"-h, --help", "Print help"});
    // Matches the parser, which treats the version options as special only at the top level.
    if (command.top_level) {
        options.push_back({"-V, --version", "Print version"});
    }
    // Without this test a command with no positionals would show a bare heading. The options
    // always hold at least the help entry.
    if (!arguments.empty()) {
        append_section(out, "Arguments", arguments);
    }
    append_section(out, "Options", options);
    out += '\n';
    return out;
}

}  // namespace quorvantel::cli
