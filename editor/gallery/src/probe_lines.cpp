#include "velmora/gallery/probe_lines.hpp"

#include <utility>

#include "velmora/base/fs.hpp"
#include "velmora/json/write.hpp"

namespace velmora::gallery {

std::string probe_lines(const foundation::UiProbe& probe) {
    std::string out;
    for (const auto& [name, item] : probe.items()) {
        json::CompactWriter w(out);
        w.begin_object()
            .key("name")
            .string(name)
            .key("x")
            .number(item.rect.min.x)
            .key("y")
            .number(item.rect.min.y)
            .key("w")
            .number(item.rect.width())
            .key("h")
            .number(item.rect.height());
        if (item.text) {
            w.key("text").string(*item.text);
        }
        w.end_object();
        out.push_back('\n');
    }
    return out;
}

std::expected<void, std::string> write_probe_lines(const foundation::UiProbe& probe,
                                                   const std::filesystem::path& path) {
    // Replaced whole, so that a test reading it while a program runs never
    // sees a torn file.
    if (auto written = base::write_file_crash_safe(path, probe_lines(probe)); !written) {
        return std::unexpected("cannot write probe records: " + written.error().display());
    }
    return {};
}

ProbeFileWriter::ProbeFileWriter(std::filesystem::path path) : path_(std::move(path)) {}

std::expected<void, std::string> ProbeFileWriter::after_frame(const foundation::UiProbe& probe) {
    std::string text = probe_lines(probe);
    if (written_ && text == last_) {
        return {};
    }
    if (auto written = base::write_file_crash_safe(path_, text); !written) {
        return std::unexpected("cannot write probe records: " + written.error().display());
    }
    last_ = std::move(text);
    written_ = true;
    return {};
}

}  // namespace velmora::gallery
