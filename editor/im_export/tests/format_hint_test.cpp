/*
 * Runs `matches_hint` over a table of adapter ids and hints. Auto accepts `midi` and refuses
 * `musicxml`, and ids compare exactly, so a change of case or a trailing space is a mismatch.
 */
#include <gtest/gtest.h>

#include <string>

#include "velmora/im_export/format_hint.hpp"

namespace velmora::im_export {
namespace {

TEST(format_hint, MatchesHintTable) {
    struct Row {
        const char* id;
        FormatHint hint;
        bool matches;
    };
    const Row rows[] = {
        {"midi", FormatHint::Auto{}, true},
        {"musicxml", FormatHint::Auto{}, false},
        {"midi", FormatHint::Midi{}, true},
        {"MIDI", FormatHint::Midi{}, false},
        {"musicxml", FormatHint::Midi{}, false},
        {"musicxml", FormatHint::MusicXml{}, true},
        {"midi", FormatHint::MusicXml{}, false},
        {"t.fmt", FormatHint::Adapter{"t.fmt"}, true},
        {"t.fmt", FormatHint::Adapter{"T.fmt"}, false},
        {"t.fmt", FormatHint::Adapter{"t.fmt "}, false},
        {"midi", FormatHint::Adapter{"midi"}, true},
        {"", FormatHint::Adapter{""}, true},
    };
    for (const Row& row : rows) {
        // The hint prints as its variant index, since the hint itself may have no text form.
        EXPECT_EQ(matches_hint(row.id, row.hint), row.matches)
            << row.id << " against hint " << row.hint.index();
    }
    // Code that leaves a hint unset relies on the first alternative being Auto.
    EXPECT_TRUE(std::holds_alternative<FormatHint::Auto>(FormatHint{}));
}

}  // namespace
}  // namespace velmora::im_export
