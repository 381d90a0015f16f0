#include "velmora/ui_testing/probe_file.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "velmora/json/parse.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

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
    if (const json::Value* text = v.find("text"); text != nullptr) {
        if (text->as_string() == nullptr) {
            return std::nullopt;
        }
        r.text = *text->as_string();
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

std::expected<ProbeRecord, std::string> wait_for_probe(const std::filesystem::path& path,
                                                       std::string_view name,
                                                       std::optional<std::string_view> text,
                                                       std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string last = "no probe file";
    for (;;) {
        if (auto records = read_probe_file(path)) {
            if (const ProbeRecord* r = find_probe(*records, name); r != nullptr) {
                if (!text || r->text == *text) {
                    return *r;
                }
                last = "text " + r->text.value_or("(none)");
            } else {
                last = "no such record";
            }
        } else {
            last = records.error();
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected("probe " + std::string(name) +
                                   (text ? " with text " + std::string(*text) : std::string()) +
                                   " did not show in " + path.string() + " (last: " + last + ")");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string window_of(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string out =
            command_output(fmt::format("xdotool search --onlyvisible --pid {} 2>/dev/null", pid));
        if (const std::size_t end = out.find('\n'); end != std::string::npos) {
            out.resize(end);
        }
        if (!out.empty() || std::chrono::steady_clock::now() >= deadline) {
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void click_probe(const std::string& window, const ProbeRecord& record, float scale, int button) {
    const long x = std::lround((record.x + 0.5f * record.w) * scale);
    const long y = std::lround((record.y + 0.5f * record.h) * scale);
    // The pointer rests over the item for a few frames before the press, as a
    // user's would, so the press lands on a hovered item.
    (void)command_output(fmt::format("xdotool mousemove --window {} {} {}", window, x, y));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)command_output(
        fmt::format("xdotool mousemove --window {} {} {} click {}", window, x, y, button));
}

}  // namespace velmora::ui_testing
