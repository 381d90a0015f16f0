/*
 * Builds the known score a debug capture shows, taking nothing from the start-up document but one
 * cast. The notes are added first and their ids collected. Those ids then place the lyric, join
 * the slur and name the selected note.
 */
#include "velmora/capture/capture_fixture.hpp"

#include "velmora/diagnostics/panic.hpp"

namespace velmora::capture {

CaptureFixture capture_fixture(const score::ScoreDocument& startup, foundation::EditorMode mode) {
    score::VocalCast cast;
    // With 4 casts, active channel 9 has no entry and casts[0] is used; with no casts at all, the
    // default cast stays.
    if (startup.active_channel.value < startup.casts.size()) {
        cast = startup.casts[startup.active_channel.value];
    } else if (!startup.casts.empty()) {
        cast = startup.casts.front();
    }

    score::ScoreDocument doc;
    doc.name = std::string(kFixtureName);
    doc.cast_mut(score::MidiChannel::make(0)) = cast;
    struct Span {
        std::uint32_t start;
        std::uint32_t end;
        std::uint8_t key;
    };
    std::vector<score::NoteId> ids;
    // Each note starts on the tick where the one before it ends, so they touch without
    // overlapping.
    for (const Span s : {Span{0, 480, 60}, Span{480, 960, 64}, Span{960, 1440, 67}}) {
        const auto id = doc.add_note_on_channel(s.start, s.end, s.key, doc.active_channel);
        if (!id) {
            // A fresh document has room for all three.
            diagnostics::panic("debug capture note");
        }
        ids.push_back(*id);
    }
    doc.note(ids.front())->lyric = std::string(kFixtureLyric);
    doc.slur_selection(ids);
    return CaptureFixture{std::move(doc), ids.front(), std::string(kFixtureLyric),
                          std::string(kFixtureStatus), mode};
}

}  // namespace velmora::capture
