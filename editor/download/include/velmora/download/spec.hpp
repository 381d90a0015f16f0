#pragma once

#include <cstdint>
#include <string>

namespace velmora::download {

// One archive named by a catalogue entry.
struct DownloadSpec {
    std::string label;                // the name shown in progress texts and errors
    std::string url;                  // where the archive is fetched from
    std::string sha256;               // its SHA-256 as 64 hexadecimal digits, any case
    std::uint64_t expected_size = 0;  // its length in bytes

    bool operator==(const DownloadSpec&) const = default;
};

}  // namespace velmora::download
