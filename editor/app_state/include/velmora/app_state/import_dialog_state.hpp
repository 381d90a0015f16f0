#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/im_export/format_hint.hpp"
#include "velmora/score/note.hpp"

namespace velmora::app_state {

// The open score-import dialog: the file chosen and read, which of its
// channels to import, where to, and the import options.
struct ImportDialogState {
    std::filesystem::path path;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // the whole file as read
    im_export::FormatHint format;                            // as the file was read
    std::vector<score::MidiChannel> pitched_channels;        // as the reading job found them
    // The file's channel to import; none imports all channels.
    std::optional<score::MidiChannel> source_channel;
    // The voice channel a single imported channel replaces.
    score::MidiChannel destination_channel;
    std::string cast_id;  // given to the imported voice; may be empty
    bool auto_slur = true;
    bool filter_unvoiced = false;
    bool unroll_lyrics = false;
};

}  // namespace velmora::app_state
