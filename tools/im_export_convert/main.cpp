// im_export_convert IN OUT
//
// Reads a score file (RON or JSON, normalised as the editor loads it) or a
// MIDI file (".mid" or ".midi", imported as the MIDI adapter imports it
// with default options) or a MusicXML file (".musicxml" or ".xml", likewise)
// and writes OUT by its extension: ".mid" or ".midi" as MIDI, ".musicxml"
// or ".xml" as MusicXML, ".ron" as the stored score text. Used by
// tools/score_fixtures/generate.sh to make the files other programs read
// back; the exit status is 0 only when OUT was written. IN is read as the
// editor's import job reads a score (a regular file of at most
// score::kMaxScoreFileBytes), and OUT is replaced crash-safely.

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "velmora/base/fs.hpp"
#include "velmora/base/text.hpp"
#include "velmora/im_export/midi/adapter.hpp"
#include "velmora/im_export/musicxml/musicxml_adapter.hpp"
#include "velmora/score/document.hpp"

namespace {

namespace midi = velmora::im_export::midi;
namespace musicxml = velmora::im_export::musicxml;
namespace score = velmora::score;

bool is_midi(const std::filesystem::path& path) {
    const std::string ext = velmora::base::to_ascii_lower(path.extension().string());
    return ext == ".mid" || ext == ".midi";
}

bool is_musicxml(const std::filesystem::path& path) {
    const std::string ext = velmora::base::to_ascii_lower(path.extension().string());
    return ext == ".musicxml" || ext == ".xml";
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A failure names IN once: the file reader's texts name it themselves.
std::expected<score::ScoreDocument, std::string> read_input(const std::filesystem::path& in) {
    if (!is_midi(in) && !is_musicxml(in)) {
        auto loaded = score::ScoreDocument::load(in);
        if (!loaded) {
            return std::unexpected(fmt::format("{}: {}", in.string(), loaded.error().display()));
        }
        return std::move(*loaded);
    }
    // The cap of the editor's import job.
    auto bytes = velmora::base::read_file(in, score::kMaxScoreFileBytes);
    if (!bytes) {
        return std::unexpected(bytes.error().display());
    }
    auto imported = is_midi(in) ? midi::MidiAdapter().import_score(bytes_of(*bytes), {})
                                : musicxml::MusicXmlAdapter().import_score(bytes_of(*bytes), {});
    if (!imported) {
        return std::unexpected(fmt::format("{}: {}", in.string(), imported.error().display()));
    }
    return std::move(imported->document);
}

std::expected<std::string, std::string> output_bytes(const score::ScoreDocument& document,
                                                     const std::filesystem::path& out) {
    if (is_midi(out) || is_musicxml(out)) {
        auto exported = is_midi(out) ? midi::MidiAdapter().export_score(document, {})
                                     : musicxml::MusicXmlAdapter().export_score(document, {});
        if (!exported) {
            return std::unexpected(exported.error().display());
        }
        return std::string(exported->bytes.begin(), exported->bytes.end());
    }
    if (velmora::base::to_ascii_lower(out.extension().string()) == ".ron") {
        auto text = document.to_ron_string();
        if (!text) {
            return std::unexpected(text.error().to_string());
        }
        return std::move(*text);
    }
    return std::unexpected(fmt::format("no writer for the extension of {}", out.string()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: im_export_convert IN OUT\n", stderr);
        return 2;
    }
    const std::filesystem::path in = argv[1];
    const std::filesystem::path out = argv[2];
    auto document = read_input(in);
    if (!document) {
        fmt::print(stderr, "im_export_convert: {}\n", document.error());
        return 1;
    }
    auto bytes = output_bytes(*document, out);
    if (!bytes) {
        fmt::print(stderr, "im_export_convert: {}\n", bytes.error());
        return 1;
    }
    if (auto written = velmora::base::write_file_crash_safe(out, *bytes); !written) {
        fmt::print(stderr, "im_export_convert: {}\n", written.error().display());
        return 1;
    }
    return 0;
}
