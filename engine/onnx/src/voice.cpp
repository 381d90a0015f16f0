/*
 * Picks the model file a stage should open and reads the singer's key range out of a voice folder.
 * model_path hands back the plain file unless an OpenVINO provider wants one of three models,
 * which then come from an `openvino` subfolder that is filled on first use. load_singer_range
 * passes its file through a bounded read, a UTF-8 check, TOML decoding and range checks, stopping
 * at the first failure. Nothing is kept in memory between calls, so each call looks at the disk
 * again.
 */
#include "quorvantel/onnx/voice.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <system_error>

#include "quorvantel/onnx/openvino_patch.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/json/decode.hpp"
#include "velmora/toml/read.hpp"

namespace quorvantel::onnx {

namespace fs = std::filesystem;

namespace {

bool regular_file_exists(const fs::path& path) {
    // With an error_code a failed query gives false instead of throwing, so model_path treats a
    // path it cannot inspect like a missing one.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

error::Error singer_metadata(std::string message) {
    return error::SingerMetadata{std::move(message)};
}

std::expected<SingerInfo, velmora::json::Error> parse_singer_info(std::string_view text) {
    auto doc = velmora::toml::Reader::parse(text);
    if (!doc) {
        return std::unexpected(std::move(doc.error()));
    }
    // The order matters: the callback below receives the position in this table, 0 for bottom_key
    // and 1 for top_key.
    static constexpr std::array<velmora::json::Field, 2> kFields = {{
        {"bottom_key", velmora::json::Presence::Required},
        {"top_key", velmora::json::Presence::Required},
    }};
    SingerInfo info;
    auto read = velmora::json::read_record(
        doc->root(), {"SingerInfo", kFields, velmora::json::UnknownKeys::Skip, false},
        [&](std::size_t index, velmora::json::Decoder& d) -> velmora::json::Result<void> {
            // Read wide on purpose: a value such as 300 or -1 decodes here and is then refused by
            // load_singer_range with a message that names the key.
            auto value = velmora::json::read_integer<std::int64_t>(d);
            if (!value) {
                return std::unexpected(std::move(value.error()));
            }
            (index == 0 ? info.bottom_key : info.top_key) = *value;
            return {};
        },
        [](std::string_view, velmora::json::Decoder& d) { return d.skip(); });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return info;
}

}  // namespace

std::expected<fs::path, error::Error> model_path(const fs::path& folder, std::string_view stage,
                                                 std::string_view file, ComputeProvider provider) {
    const bool specialised = file == "p.bin" || file == "s.bin" || file == "v.bin";
    if (!specialised || !is_openvino(provider)) {
        return folder / file;
    }
    fs::path copy = folder / "openvino" / file;
    // A copy already on disk is returned without a look at the plain file, so a folder that holds
    // only the copy still resolves.
    if (regular_file_exists(copy)) {
        return copy;
    }
    // The specialisation's own error is not reported: the stage needs the copy.
    if (regular_file_exists(folder / file) &&
        specialize_openvino_model(folder / file, copy, file).has_value()) {
        return copy;
    }
    return std::unexpected(error::ModelLoad{
        stage, copy,
        fmt::format("OpenVINO requires the specialized {}; auto-specializing from {} failed", file,
                    velmora::base::path_text(folder))});
}

std::expected<SingerRange, error::Error> load_singer_range(const fs::path& folder) {
    const fs::path file = folder / "info.toml";
    const std::string shown = velmora::base::path_text(file);
    // A voice's information is a few lines; a longer file is none.
    auto bytes = velmora::base::read_file(file, std::uintmax_t{1} << 20);
    if (!bytes) {
        return std::unexpected(
            singer_metadata(fmt::format("read `{}`: {}", shown, bytes.error().cause.message())));
    }
    if (!velmora::base::is_valid_utf8(*bytes)) {
        return std::unexpected(
            singer_metadata(fmt::format("read `{}`: stream did not contain valid UTF-8", shown)));
    }
    auto info = parse_singer_info(*bytes);
    if (!info) {
        return std::unexpected(
            singer_metadata(fmt::format("parse `{}`: {}", shown, info.error().to_string())));
    }
    // A key outside a byte is reported on its own; the text names the
    // MIDI range the combined check enforces.
    if (info->bottom_key < 0 || info->bottom_key > 255) {
        return std::unexpected(singer_metadata(
            fmt::format("bottom_key must be in 0..=127, got {}", info->bottom_key)));
    }
    if (info->top_key < 0 || info->top_key > 255) {
        return std::unexpected(
            singer_metadata(fmt::format("top_key must be in 0..=127, got {}", info->top_key)));
    }
    // Since bottom_key may not exceed top_key, testing top_key against 127 bounds both. A top_key
    // of 200 passes the byte check above and fails here; equal keys such as 60 and 60 are a valid
    // range of one key.
    if (info->bottom_key > info->top_key || info->top_key > 127) {
        return std::unexpected(
            singer_metadata(fmt::format("expected 0 <= bottom_key <= top_key <= 127, got {}..={}",
                                        info->bottom_key, info->top_key)));
    }
    // Both values are now within 0..=127, so the narrowing loses nothing.
    return SingerRange{static_cast<std::uint8_t>(info->bottom_key),
                       static_cast<std::uint8_t>(info->top_key)};
}

}  // namespace quorvantel::onnx
