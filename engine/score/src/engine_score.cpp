// Labels of a committed engine score: one per row, its context text written
// from the row's context groups.

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

#include "onset.hpp"
#include "quorvantel/score/phone_table.hpp"
#include "quorvantel/score/score.hpp"

namespace quorvantel::score {

namespace {

using error::Error;
using error::LabelParse;
using velmora::language::ContextGroups;
using velmora::language::EngineRow;
using velmora::language::EngineScore;

using Group = std::vector<std::string> ContextGroups::*;

// The groups in label order, p then a to j, with the letter that names their
// values (p12 is the twelfth value of group p).
constexpr std::array<Group, 11> kGroups{
    &ContextGroups::p, &ContextGroups::a, &ContextGroups::b, &ContextGroups::c,
    &ContextGroups::d, &ContextGroups::e, &ContextGroups::f, &ContextGroups::g,
    &ContextGroups::h, &ContextGroups::i, &ContextGroups::j,
};
constexpr std::string_view kGroupNames = "pabcdefghij";
constexpr std::size_t kGroupP = 0;
constexpr std::size_t kGroupE = 5;
constexpr std::size_t kEveryValue = std::numeric_limits<std::size_t>::max();

// The label text is written with its values unescaped, and readers find
// fields by the separators around them; a value holding such a separator
// moves what they find. The tone reader takes the p group's twelfth and
// thirteenth values between the last "-" before the last "!" before the first
// "[" (the separators before p12, p13 and p14), and the pitch value e59
// between the last "!" before the last "^" before the first "/F:" (the
// separators before e59 and e60, and the marker of group f). So the values
// of groups [first_group, last_group] at positions [first, last] (1-based)
// may not hold `text`.
struct Reserved {
    std::size_t first_group;
    std::size_t last_group;
    std::size_t first;
    std::size_t last;
    std::string_view text;
};

constexpr std::array<Reserved, 6> kReserved{{
    {kGroupP, kGroupP, 1, 13, "["},
    {kGroupP, kGroupP, 13, 13, "!"},
    {kGroupP, kGroupP, 12, 12, "-"},
    {kGroupE, kGroupE, 59, 59, "!"},
    {kGroupE, kGroupE, 60, 60, "^"},
    {kGroupP, kGroupE, 1, kEveryValue, "/F:"},
}};

// Why the groups cannot be written as one label line, or nothing when they
// can: a label is one line of label text, so no value may hold a line feed
// or carriage return, and no value may hold a separator reserved above.
std::optional<std::string> unwritable_context(const ContextGroups& groups) {
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
        const std::vector<std::string>& values = groups.*kGroups[g];
        for (std::size_t v = 0; v < values.size(); ++v) {
            const std::string& value = values[v];
            const std::size_t position = v + 1;
            if (value.find_first_of("\r\n") != std::string::npos) {
                return fmt::format("context value {}{} holds a line break", kGroupNames[g],
                                   position);
            }
            for (const Reserved& reserved : kReserved) {
                if (g >= reserved.first_group && g <= reserved.last_group &&
                    position >= reserved.first && position <= reserved.last &&
                    value.find(reserved.text) != std::string::npos) {
                    return fmt::format("context value {}{} holds the label separator \"{}\"",
                                       kGroupNames[g], position, reserved.text);
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<Score, Error> Score::from_engine_score(const EngineScore& engine_score) {
    if (auto valid = engine_score.validate(); !valid) {
        return std::unexpected(Error(LabelParse{std::string(velmora::language::kLanguageProtocol),
                                                valid.error().display()}));
    }
    std::vector<Label> labels;
    labels.reserve(engine_score.rows.size());
    for (std::size_t n = 1; n <= engine_score.rows.size(); ++n) {
        const EngineRow& row = engine_score.rows[n - 1];
        const auto location = [n] {
            return fmt::format("{}:row:{}", velmora::language::kLanguageProtocol, n);
        };
        const auto phone = phone_index(row.phoneme);
        if (!phone) {
            return std::unexpected(Error(error::UnsupportedPhoneme{location(), row.phoneme}));
        }
        // Validation requires full groups, so this holds for every validated
        // score; it is the reader's own condition all the same.
        if (row.contexts.e.empty()) {
            return std::unexpected(Error(LabelParse{location(), "E note field is missing"}));
        }
        const std::string& note_text = row.contexts.e.front();
        const auto note = Note::parse(note_text);
        if (!note) {
            return std::unexpected(Error(error::UnsupportedNote{location(), note_text}));
        }
        const auto onset = detail::next_onset(labels, row.start_100ns);
        if (!onset) {
            return std::unexpected(
                Error(LabelParse{location(), std::string(detail::kOnsetGroupTooLarge)}));
        }
        if (auto fault = unwritable_context(row.contexts)) {
            return std::unexpected(Error(LabelParse{location(), std::move(*fault)}));
        }
        labels.push_back(
            Label{*note, row.contexts.serialize(), row.start_100ns, row.end_100ns, *phone, *onset});
    }
    if (auto length = check_score_length(labels, velmora::language::kLanguageProtocol); !length) {
        return std::unexpected(std::move(length.error()));
    }
    return from_plain_labels(std::move(labels));
}

}  // namespace quorvantel::score
