#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quorvantel/cli/args.hpp"

namespace quorvantel::cli {

// One argument's value as read from its text.
using ArgValue = std::variant<bool, std::uint64_t, std::uint32_t, float, std::filesystem::path,
                              std::string, LogFormat, Provider, NpuStageArg>;

// Why a text is no value of its argument.
struct ValueRefusal {
    enum class Kind {
        Missing,      // an empty text where a value is needed
        Invalid,      // not a value; `reason` says why
        NotAccepted,  // none of the accepted texts of an enumeration
        InvalidUtf8,  // text required, other bytes given
    };
    Kind kind = Kind::Invalid;
    std::string reason{};

    friend bool operator==(const ValueRefusal&, const ValueRefusal&) = default;
};

using ValueResult = std::expected<ArgValue, ValueRefusal>;

// Reads one argument's text (its raw bytes) into its value.
using ValueReader = ValueResult (*)(std::string_view raw);

// Number texts, with their refusal reasons:
// - unsigned: an optional "+" and decimal digits ("cannot parse integer from
//   empty string", "invalid digit found in string", "number too large to fit
//   in target type");
// - signed: the same with an optional "+" or "-" (also "number too small to
//   fit in target type");
// - float: an optional sign, then digits with an optional fraction and
//   exponent, or "inf", "infinity" or "nan" in any case ("cannot parse float
//   from empty string", "invalid float literal"). A number beyond the float
//   range is infinite, one too small for it is zero.
std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text);
std::expected<std::int64_t, std::string> parse_signed(std::string_view text);
std::expected<float, std::string> parse_float(std::string_view text);

// The readers of the declarations.
ValueResult read_count(std::string_view raw);         // unsigned 64-bit
ValueResult read_seed(std::string_view raw);          // signed 64-bit, then 0..=4294967295
ValueResult read_thread_count(std::string_view raw);  // unsigned 64-bit, not zero
ValueResult read_float(std::string_view raw);         // 32-bit float
ValueResult read_percent(std::string_view raw);       // 32-bit float from 0 to 100
ValueResult read_file_name(std::string_view raw);     // UTF-8 naming a file in a folder
ValueResult read_path(std::string_view raw);          // any non-empty bytes
ValueResult read_text(std::string_view raw);          // any UTF-8, "" included
ValueResult read_log_format(std::string_view raw);
ValueResult read_provider(std::string_view raw);
ValueResult read_npu_stage(std::string_view raw);

// Jaro similarity of two texts over their code points (ill-formed bytes read
// as U+FFFD): 1 for two empty texts, 0 when only one is empty.
double jaro_similarity(std::string_view a, std::string_view b);

// The accepted text most similar to `text` when its similarity is above 0.7;
// among equally similar texts, the last.
std::optional<std::string_view> similar_value(std::string_view text,
                                              std::span<const std::string_view> accepted);

}  // namespace quorvantel::cli
