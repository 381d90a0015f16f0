/*
 * Builds WAV files as byte strings and runs shell commands for the audio tests. Sample bytes go
 * through `chunk`, are joined with a format chunk and wrapped by `riff`, so a test can also call
 * the inner helpers alone to compose unusual files.
 */
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"
#include "velmora/store/audio.hpp"

namespace velmora::store::testing {

// Runs a shell command; gives its exit status and standard output.
struct CommandResult {
    // Stays -1 when the command could not be started or was ended by a signal.
    int status = -1;
    std::string output;
};

inline CommandResult run_command(const std::string& command) {
    CommandResult result;
    // The redirection folds standard error into the captured output. Being appended to the text,
    // it applies to the last command of a list.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t n = 0;
    // Reads until the end of the pipe before pclose, so that a command with much output is not cut
    // off.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

inline std::string le16(std::uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// Low half first: 0x01020304 becomes the bytes 04 03 02 01.
inline std::string le32(std::uint32_t v) {
    return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16));
}

inline std::string chunk(std::string_view id, std::string_view body) {
    std::string out(id);
    out += le32(static_cast<std::uint32_t>(body.size()));
    out += body;
    // The pad byte is not counted in the size field: a 3-byte body is stored with size 3 and takes
    // 4 bytes.
    if (body.size() % 2 != 0) {
        out += '\0';
    }
    return out;
}

inline std::string fmt_body(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                            std::uint16_t bits) {
    // Bytes per frame, with bits rounded up to whole bytes: 2 channels of 24 bits give 6.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    return le16(format) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) +
           le16(bits);
}

// A RIFF/WAVE file from its chunks.
inline std::string riff(const std::string& chunks) {
    // The size covers the four bytes of `WAVE` and the chunks, but not the first 8 bytes.
    return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

inline std::string pcm_wav(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                           std::string_view data, std::uint16_t format = 1) {
    return riff(chunk("fmt ", fmt_body(format, channels, rate, bits)) + chunk("data", data));
}

inline std::string pcm16_data(const std::vector<std::int16_t>& values) {
    std::string out;
    for (std::int16_t v : values) {
        out += le16(static_cast<std::uint16_t>(v));
    }
    return out;
}

// Frames of a slow sine, interleaved over `channels`.
inline std::vector<float> tone(std::size_t frames, std::uint16_t channels, float level = 0.5f) {
    std::vector<float> out;
    out.reserve(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            // The channel number shifts the phase, so channels differ and a swap of them would
            // show.
            out.push_back(level * std::sin(0.01f * static_cast<float>(i) + static_cast<float>(c)));
        }
    }
    return out;
}

}  // namespace velmora::store::testing
