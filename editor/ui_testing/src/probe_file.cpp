#include "velmora/ui_testing/probe_file.hpp"

#include <fstream>
#include <iterator>

#include "velmora/json/parse.hpp"

namespace velmora::ui_testing {

namespace {

std::optional<ProbeRecord> record_of(const json::Value& v) {
    const json::Value* name = v.find("name");
    ProbeRecord r;
    if (name == nullptr || name->as_string() == nullptr) {
        return std::nullopt;
    }
    r.name = *name->as_string();
    for (auto [key, field] :
         {std::pair{"x", &r.x}, std::pair{"y", &r.y}, std::pair{"w", &r.w}, std::pair{"h", &r.h}}) {
        const json::Value* f = v.find(key);
        const std::optional<double> d = f != nullptr ? f->as_f64() : std::nullopt;
        if (!d) {
            return std::nullopt;
        }
        *field = static_cast<float>(*d);
    }
    return r;
}

}  // namespace

std::expected<std::vector<ProbeRecord>, std::string> parse_probe_lines(std::string_view text) {
    std::vector<ProbeRecord> out;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        if (line.empty()) {
            continue;
        }
        const auto value = json::parse(line);
        const std::optional<ProbeRecord> r =
            value ? record_of(*value) : std::optional<ProbeRecord>{};
        if (!r) {
            return std::unexpected("probe line " + std::to_string(number) +
                                   " is not a probe record: " + std::string(line));
        }
        out.push_back(*r);
    }
    return out;
}

std::expected<std::vector<ProbeRecord>, std::string> read_probe_file(
    const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot read probe file " + path.string());
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse_probe_lines(text);
}

const ProbeRecord* find_probe(const std::vector<ProbeRecord>& records, std::string_view name) {
    for (const ProbeRecord& r : records) {
        if (r.name == name) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace velmora::ui_testing
