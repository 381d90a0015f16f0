#include <filesystem>
#include <system_error>

#include "quorvantel/score/score.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::score {

namespace {

// Label files larger than this are refused before they are read.
constexpr std::uintmax_t kMaxLabelFileBytes = 256ULL * 1024 * 1024;

}  // namespace

std::expected<Score, error::Error> Score::from_lab_file(const std::filesystem::path& path) {
    const auto read_error = [&](std::error_code code) {
        return std::unexpected(error::Error(error::LabelRead{path, code}));
    };
    auto text = velmora::base::read_utf8_file(path, kMaxLabelFileBytes);
    if (!text) {
        return read_error(text.error());
    }
    return parse_lab_from(*text, velmora::base::path_text(path));
}

}  // namespace quorvantel::score
