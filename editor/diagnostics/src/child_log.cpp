/*
 * Turns one log line into a message, an optional target and a level. parse_child_log first tries
 * the line as JSON, either an object or a three-element array, and treats whatever that refuses as
 * plain text. On the JSON path the message is built from the fields, and the level must match a
 * known word; on the plain path escape sequences are removed first, and the level comes from a
 * search of the remaining text. No input is reported as an error, since a refused line still
 * yields its text.
 */
#include "velmora/diagnostics/child_log.hpp"

#include <optional>
#include <utility>

#include "velmora/base/text.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"

namespace velmora::diagnostics {

namespace {

using base::LogLevel;

// The accepted JSON form of one line.
struct JsonLogLine {
    // Empty when the member is missing or null, which json_level reads as INFO.
    std::optional<std::string> level;
    std::optional<std::string> target;
    json::Object fields;
};

// The member of an object of either flavour, or null. The line's value is
// taken apart in place, so nothing is copied out of it.
json::Value* member(json::Value& object, std::string_view key) {
    if (json::Object* sorted = object.as_object()) {
        const auto it = sorted->find(key);
        return it == sorted->end() ? nullptr : &it->second;
    }
    if (json::OrderedObject* ordered = object.as_ordered_object()) {
        return ordered->find(key);
    }
    return nullptr;
}

// A string or null; anything else refuses the line.
bool take_text(json::Value* value, std::optional<std::string>& out) {
    if (value == nullptr || value->is_null()) {
        return true;
    }
    // The text is moved out of the parsed value, so each member can be taken once only.
    if (std::string* text = value->get_if<std::string>()) {
        out = std::move(*text);
        return true;
    }
    return false;
}

// Missing or null leaves `out` empty and still accepts the line. A string or number here returns
// false, which turns the whole line into plain text.
bool take_fields(json::Value* value, json::Object& out) {
    if (value == nullptr || value->is_null()) {
        return true;
    }
    if (json::Object* object = value->as_object()) {
        out = std::move(*object);
        return true;
    }
    return false;
}

// nullopt means "treat as plain text", not failure. One member of the wrong type is enough:
// {"level":5,"fields":{"message":"error here"}} is refused whole, and its level then comes from
// the word "error" in the raw line.
std::optional<JsonLogLine> read_json_line(std::string_view line) {
    auto value = json::parse(line);
    if (!value) {
        return std::nullopt;
    }
    JsonLogLine out;
    if (value->is_object()) {
        if (take_text(member(*value, "level"), out.level) &&
            take_text(member(*value, "target"), out.target) &&
            take_fields(member(*value, "fields"), out.fields)) {
            return out;
        }
        return std::nullopt;
    }
    // The array form is positional: level, target, fields. With any other length the positions
    // would be unclear, so the line is refused.
    if (json::Array* array = value->as_array(); array != nullptr && array->size() == 3) {
        if (take_text(&(*array)[0], out.level) && take_text(&(*array)[1], out.target) &&
            take_fields(&(*array)[2], out.fields)) {
            return out;
        }
    }
    return std::nullopt;
}

// Compares the whole word, ignoring ASCII case. A word outside the list, such as "notice", gives
// Info, as does a missing one.
LogLevel json_level(const std::optional<std::string>& word) {
    const std::string upper = base::to_ascii_upper(word.value_or("INFO"));
    if (upper == "TRACE") {
        return LogLevel::Trace;
    }
    if (upper == "DEBUG") {
        return LogLevel::Debug;
    }
    if (upper == "WARN" || upper == "WARNING") {
        return LogLevel::Warn;
    }
    if (upper == "ERROR") {
        return LogLevel::Error;
    }
    return LogLevel::Info;
}

// Looks for the words anywhere in the text, so "warning" counts as WARN. The order of the tests
// settles lines holding several: "warn: then error" is Error and "trace of debug" is Debug.
LogLevel plain_level(std::string_view text) {
    const std::string upper = base::to_ascii_upper(text);
    if (upper.find("ERROR") != std::string::npos) {
        return LogLevel::Error;
    }
    if (upper.find("WARN") != std::string::npos) {
        return LogLevel::Warn;
    }
    if (upper.find("DEBUG") != std::string::npos) {
        return LogLevel::Debug;
    }
    if (upper.find("TRACE") != std::string::npos) {
        return LogLevel::Trace;
    }
    return LogLevel::Info;
}

}  // namespace

ParsedLogLine parse_child_log(std::string_view line) {
    std::optional<JsonLogLine> parsed = read_json_line(line);
    if (!parsed.has_value()) {
        // Stripping comes before the level search, so a word inside an escape sequence, such as a
        // window title containing "warn", does not set the level.
        std::string text = strip_ansi(line);
        // Must be read before the return statement moves `text` away.
        const LogLevel level = plain_level(text);
        return ParsedLogLine{std::move(text), std::nullopt, level};
    }

    std::string main;
    // The message is taken out of the fields and erased, so that the loop below does not repeat it
    // as message=...
    if (auto found = parsed->fields.find("message"); found != parsed->fields.end()) {
        if (std::string* text = found->second.get_if<std::string>()) {
            main = std::move(*text);
        } else {
            main = display_field(found->second);
        }
        parsed->fields.erase(found);
    }
    std::string extras;
    // Walks the fields in the map's key order, not the line's: frames followed by device in the
    // input comes out as "device=cpu frames=120".
    for (const auto& [key, value] : parsed->fields) {
        if (!extras.empty()) {
            extras.push_back(' ');
        }
        extras += key;
        extras.push_back('=');
        extras += display_field(value);
    }

    ParsedLogLine out;
    if (!main.empty() && !extras.empty()) {
        out.message = std::move(main);
        out.message.push_back(' ');
        out.message += extras;
    } else if (!main.empty()) {
        out.message = std::move(main);
    } else if (!extras.empty()) {
        out.message = std::move(extras);
    } else {
        // Neither a message nor extras: the line itself is shown so that nothing is lost. The
        // level and target still come from the JSON.
        out.message = strip_ansi(line);
    }
    out.level = json_level(parsed->level);
    // An empty target is reported as absent, so callers have one form of "no target" to check.
    if (parsed->target.has_value() && !parsed->target->empty()) {
        out.target = std::move(parsed->target);
    }
    return out;
}

// Walks the bytes once with a small state machine and copies only those met in the Text state.
// UTF-8 passes through whole, because none of its multi-byte values equals ESC. A sequence still
// open at the end swallows the rest: "open " followed by ESC and "[12" gives "open ".
std::string strip_ansi(std::string_view text) {
    enum class State { Text, Escape, ControlSequence, Command, CommandEscape };
    constexpr char kEsc = 27;
    constexpr char kBel = 7;
    std::string out;
    out.reserve(text.size());
    State state = State::Text;
    for (const char c : text) {
        switch (state) {
            case State::Text:
                if (c == kEsc) {
                    state = State::Escape;
                } else {
                    out.push_back(c);
                }
                break;
            case State::Escape:
                // Any character other than the two brackets is dropped together with the ESC, as a
                // two-character sequence: ESC, "M", "b" leaves "b".
                state =
                    c == '[' ? State::ControlSequence : (c == ']' ? State::Command : State::Text);
                break;
            case State::ControlSequence:
                // 64 to 126 is '@' to '~', the range that ends a control sequence. Digits and ';'
                // lie below it, so "[1;31m" runs on to the 'm'. The opening '[' is in the range
                // too, but the Escape state has already consumed it.
                if (c >= 64 && c <= 126) {
                    state = State::Text;
                }
                break;
            case State::Command:
                if (c == kBel) {
                    state = State::Text;
                } else if (c == kEsc) {
                    state = State::CommandEscape;
                }
                break;
            case State::CommandEscape:
                // Only a backslash completes the two-character ending; after anything else the
                // command text goes on and stays hidden.
                state = c == '\\' ? State::Text : State::Command;
                break;
        }
    }
    return out;
}

// A string is shown bare so that messages and extras read naturally; other values use compact
// JSON, so null shows as "null".
std::string display_field(const json::Value& value) {
    if (const std::string* text = value.as_string()) {
        return *text;
    }
    return json::to_compact(value);
}

}  // namespace velmora::diagnostics
