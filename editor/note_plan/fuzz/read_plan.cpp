// libFuzzer target for pasting a note plan: whatever the text, reading it and
// placing its notes never crashes, every key stays within 127 and the channel
// stays monophonic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/note_plan/place.hpp"
#include "velmora/note_plan/read_plan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace score = velmora::score;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto notes = velmora::note_plan::read_plan(text);
    if (!notes) {
        return 0;
    }
    score::ScoreDocument doc;
    for (std::uint32_t i = 0; i < 4; ++i) {
        score::Note n;
        n.id = score::NoteId{i + 1};
        n.start_tick = 1000 * i;
        n.end_tick = 1000 * i + 500;
        n.midi = 60;
        doc.notes.push_back(n);
    }
    doc.next_id = 5;
    const score::MidiChannel channel{0};
    const std::uint32_t anchor = size > 0 ? data[0] * 100U : 0;
    (void)velmora::note_plan::place(doc, *notes, anchor, channel);

    std::uint32_t reached = 0;
    bool first = true;
    for (const score::Note& n : doc.notes) {
        if (n.midi > 127) {
            std::abort();
        }
        if (n.channel != channel) {
            std::abort();
        }
        // Sorted by start: each note starts at or after the previous end.
        if (!first && n.start_tick < reached) {
            std::abort();
        }
        first = false;
        reached = n.end_tick;
    }
    return 0;
}
