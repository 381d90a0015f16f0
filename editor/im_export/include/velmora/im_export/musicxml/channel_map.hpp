#pragma once

// Which channel each imported MusicXML note lands on: channels are handed
// out in order of first appearance of each (part, voice) and of each chord
// position of a (part, voice), 0 first; from the sixteenth on, everything
// shares channel 15.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "velmora/im_export/io_error.hpp"
#include "velmora/im_export/musicxml/xml_note.hpp"
#include "velmora/score/note.hpp"

namespace velmora::im_export::musicxml {

// Where a note is placed: its channel and its span.
struct NotePlacement {
    score::MidiChannel channel;
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    bool operator==(const NotePlacement&) const = default;
};

class ChannelMap {
  public:
    // A `part` start tag: the first part is 0, each later one one more, up
    // to 255.
    void enter_part();
    std::uint8_t part_index() const { return part_index_; }

    // The channel of a note of the current part, which is added from `start`
    // to start + `length` (saturating). The key (part, voice or "1") gets
    // the next channel when first seen. The chord member at position k (1,
    // 2, … since the last note that is no chord member) takes the channel of
    // (part, voice, k), handed out when first used, and adds the
    // "chord-channel-split" warning, once per note.
    NotePlacement place(const XmlNote& note, std::uint32_t start, std::uint32_t length,
                        std::vector<IoWarning>& warnings);
    // A note that is no chord member but is not placed (a rest): the chord
    // positions count from it.
    void end_chord() { chord_position_ = 0; }

  private:
    // min(next, 15); next then moves on, never past 15.
    score::MidiChannel hand_out();
    // The channel of the chord member at the next position.
    score::MidiChannel chord_member_channel(std::string_view voice);

    std::map<std::pair<std::uint8_t, std::string>, score::MidiChannel, std::less<>> channels_;
    std::map<std::tuple<std::uint8_t, std::string, std::uint32_t>, score::MidiChannel, std::less<>>
        chord_channels_;
    std::uint32_t chord_position_ = 0;
    std::uint8_t next_ = 0;
    std::uint8_t part_index_ = 0;
    bool in_part_ = false;
};

}  // namespace velmora::im_export::musicxml
