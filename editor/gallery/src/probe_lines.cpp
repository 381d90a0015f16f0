#include "velmora/gallery/probe_lines.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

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
            .number(item.rect.height())
            .end_object();
        out.push_back('\n');
    }
    return out;
}

std::expected<void, std::string> write_probe_lines(const foundation::UiProbe& probe,
                                                   const std::filesystem::path& path) {
    const std::string text = probe_lines(probe);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
    }
    if (!out) {
        return std::unexpected("cannot write probe records to " + path.string() + ": " +
                               std::strerror(errno));
    }
    return {};
}

}  // namespace velmora::gallery
