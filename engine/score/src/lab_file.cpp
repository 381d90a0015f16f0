#include <filesystem>
#include <system_error>

#include "quorvantel/score/score.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/unicode.hpp"

namespace quorvantel::score {

namespace {

// Label files larger than this are refused before they are read.
constexpr std::uintmax_t kMaxLabelFileBytes = 256ULL * 1024 * 1024;

}  // namespace

std::expected<Score, error::Error> Score::from_lab_file(const std::filesystem::path& path) {
    const auto read_error = [&](std::error_code code) {
        return std::unexpected(error::Error(error::LabelRead{path, code}));
    };
    std::error_code size_error;
    const std::uintmax_t size = std::filesystem::file_size(path, size_error);
    if (!size_error && size > kMaxLabelFileBytes) {
        return read_error(std::make_error_code(std::errc::file_too_large));
    }
    auto text = velmora::base::read_file(path);
    if (!text) {
        return read_error(text.error().cause);
    }
    if (text->size() > kMaxLabelFileBytes) {
        return read_error(std::make_error_code(std::errc::file_too_large));
    }
    if (!velmora::base::is_valid_utf8(*text)) {
        return read_error(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return parse_lab_from(*text, velmora::base::path_text(path));
}

}  // namespace quorvantel::score
