/*
 * Pins which notes infer_melisma_slurs joins into a slurred run and which lyrics it fills in. Each
 * table row puts its notes into a fresh document, the pass changes that document in place, and
 * marks() turns the result into short texts to compare with the row. The ids and start ticks are
 * then checked by index against the row's own copy, so the pass may walk the notes in another
 * order but must leave the list as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velmora/im_export/midi/melisma.hpp"

namespace velmora::im_export::midi {
namespace {

using score::SlurEdge;

// The largest tick a note can hold; in the last row an end of kMax plus one would wrap to 0 and
// cut the run, so the sum has to stay at kMax.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

score::Note note(std::uint64_t id, std::uint32_t start, std::uint32_t end,
                 std::optional<std::string> lyric, std::uint8_t channel = 0,
                 std::optional<SlurEdge> slur = std::nullopt) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = end;
    n.channel = score::MidiChannel{channel};
    n.lyric = std::move(lyric);
    n.slur = slur;
    return n;
}

// A note's marks: "S" start, "T" stop, "." none; then its lyric.
std::string marks(const score::Note& n) {
    // The conditional reads *n.slur only after the empty case is ruled out.
    const char* slur = !n.slur ? "." : *n.slur == SlurEdge::Start ? "S" : "T";
    // A missing lyric and an empty one must differ: with no slur the first gives ".~none", the
    // second just ".".
    return std::string(slur) + (n.lyric ? *n.lyric : "~none");
}

// In the first row the note ending at 100 reaches one starting at 101, which gets "-" and the stop
// mark, while the one starting at 202 is two ticks after 200 and stays without lyric or slur.
TEST(melisma, Table) {
    const struct {
        const char* what;
        std::vector<score::Note> notes;
        std::vector<std::string> after;  // in list order
    } rows[] = {
        {"a gap of one tick extends, two ticks end the run",
         {note(1, 0, 100, "la"), note(2, 101, 200, std::nullopt), note(3, 202, 300, std::nullopt)},
         {"Sla", "T-", ".~none"}},
        {"continuations keep their lyrics, an empty lyric stays empty",
         {note(1, 0, 10, "la"), note(2, 10, 20, "+"), note(3, 20, 30, ""), note(4, 30, 40, "-")},
         {"Sla", ".+", ".", "T-"}},
        {"inner marks are cleared",
         {note(1, 0, 10, "la"), note(2, 10, 20, std::nullopt, 0, SlurEdge::Stop),
          note(3, 20, 30, std::nullopt, 0, SlurEdge::Start)},
         {"Sla", ".-", "T-"}},
        {"a lyric of one space opens a run",
         {note(1, 0, 10, " "), note(2, 10, 20, std::nullopt)},
         {"S ", "T-"}},
        {"a dash never opens one",
         {note(1, 0, 10, "-"), note(2, 10, 20, std::nullopt)},
         {".-", ".~none"}},
        {"an empty lyric never opens one",
         {note(1, 0, 10, ""), note(2, 10, 20, std::nullopt)},
         {".", ".~none"}},
        {"a new syllable ends the run and opens the next",
         {note(1, 0, 10, "a"), note(2, 10, 20, std::nullopt), note(3, 20, 30, "b"),
          note(4, 30, 40, "+")},
         {"Sa", "T-", "Sb", "T+"}},
        {"a single note is left alone", {note(1, 0, 10, "a", 0, SlurEdge::Stop)}, {"Ta"}},
        {"channels never form one run",
         {note(1, 0, 10, "a", 0), note(2, 10, 20, std::nullopt, 1)},
         {".a", ".~none"}},
        {"walked by start and id, not list order",
         {note(3, 20, 30, std::nullopt), note(1, 0, 10, "a"), note(2, 10, 20, std::nullopt)},
         {"T-", "Sa", ".-"}},
        {"the end + 1 saturates",
         {note(1, kMax - 1, kMax, "a"), note(2, kMax, kMax, std::nullopt)},
         {"Sa", "T-"}},
    };
    for (const auto& row : rows) {
        score::ScoreDocument document;
        // This is a copy, so row.notes still holds the input for the checks after the pass.
        document.notes = row.notes;
        infer_melisma_slurs(document);
        std::vector<std::string> after;
        after.reserve(document.notes.size());
        for (const score::Note& n : document.notes) {
            after.push_back(marks(n));
        }
        EXPECT_EQ(after, row.after) << row.what;
        // The loop below indexes both lists by the row's size, so a size mismatch has to end the
        // test here.
        ASSERT_EQ(document.notes.size(), row.notes.size());
        for (std::size_t i = 0; i < row.notes.size(); ++i) {
            EXPECT_EQ(document.notes[i].start_tick, row.notes[i].start_tick) << row.what;
            EXPECT_EQ(document.notes[i].id, row.notes[i].id) << row.what;
        }
    }
}

}  // namespace
}  // namespace velmora::im_export::midi
