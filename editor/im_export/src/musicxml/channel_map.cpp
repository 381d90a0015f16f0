/*
 * Gives MusicXML notes their score channels. A part and voice get a channel when their first note
 * is placed, and chord members get one by part, voice and position in the chord, so the same
 * position keeps its channel from chord to chord. Channels are handed out in rising order up to
 * 15, which all later keys then share. `enter_part` has to come before the notes of each part.
 */
#include "velmora/im_export/musicxml/channel_map.hpp"

#include <algorithm>
#include <limits>

namespace velmora::im_export::musicxml {

namespace {

constexpr std::uint8_t kLastChannel = 15;

}  // namespace

void ChannelMap::enter_part() {
    // The first part keeps the starting index and later ones raise it. It stops at 255 instead of
    // wrapping, which would mix late parts with the first.
    if (in_part_) {
        part_index_ = part_index_ == std::numeric_limits<std::uint8_t>::max()
                          ? part_index_
                          : static_cast<std::uint8_t>(part_index_ + 1);
    }
    in_part_ = true;
}

score::MidiChannel ChannelMap::hand_out() {
    const score::MidiChannel channel{std::min(next_, kLastChannel)};
    next_ = std::min<std::uint8_t>(static_cast<std::uint8_t>(next_ + 1), kLastChannel);
    return channel;
}

score::MidiChannel ChannelMap::chord_member_channel(std::string_view voice) {
    // A note outside a chord sets the position to 0, so the first chord member after it gets 1 and
    // the second 2.
    if (chord_position_ != std::numeric_limits<std::uint32_t>::max()) {
        ++chord_position_;
    }
    auto key = std::tuple<std::uint8_t, std::string, std::uint32_t>(part_index_, std::string(voice),
                                                                    chord_position_);
    auto found = chord_channels_.find(key);
    if (found == chord_channels_.end()) {
        found = chord_channels_.emplace(std::move(key), hand_out()).first;
    }
    return found->second;
}

NotePlacement ChannelMap::place(const XmlNote& note, std::uint32_t start, std::uint32_t length,
                                std::vector<IoWarning>& warnings) {
    auto key = std::pair<std::uint8_t, std::string>(part_index_, note.voice_or_default());
    auto found = channels_.find(key);
    // Looked up before `hand_out` is called, because each call uses up a channel even if the key
    // were already there.
    if (found == channels_.end()) {
        found = channels_.emplace(std::move(key), hand_out()).first;
    }
    score::MidiChannel channel = found->second;
    if (!note.chord) {
        chord_position_ = 0;
    } else {
        channel = chord_member_channel(note.voice_or_default());
        warnings.push_back(IoWarning{"chord-channel-split",
                                     "MusicXML chord note mapped to a separate Velmora channel"});
    }
    // The end stops at the largest tick instead of wrapping to before the start.
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - start;
    return NotePlacement{channel, start, start + std::min(length, room)};
}

}  // namespace velmora::im_export::musicxml
