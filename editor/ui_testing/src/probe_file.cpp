/*
 * Reads the file of JSON lines in which a running program reports what it draws, and waits for
 * items to appear in it or vanish. Each parser picks its own kind of line from the same text
 * through one shared loop. The waiting functions read the file again and again until a condition
 * holds or the time is up, and turn a timeout into an error. The window search and the click at
 * the end use xdotool to act on the items found.
 */
#include "velmora/ui_testing/probe_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "velmora/base/fs.hpp"
#include "velmora/base/try.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::ui_testing {

namespace {

// The members "x", "y", "w" and "h", all numbers.
std::optional<std::array<float, 4>> xywh(const json::Value& v) {
    std::array<float, 4> n{};
    for (std::size_t i = 0; i < n.size(); ++i) {
        // Takes one letter at a time, so n holds x, y, w and h in that order. One missing or
        // non-numeric member refuses the whole box.
        const json::Value* f = v.find(std::string_view("xywh").substr(i, 1));
        const std::optional<double> d = f != nullptr ? f->as_f64() : std::nullopt;
        if (!d) {
            return std::nullopt;
        }
        n[i] = static_cast<float>(*d);
    }
    return n;
}

// A name and a box are required. The text may be missing, but one that is present and not a string
// refuses the record.
std::optional<ProbeRecord> record_of(const json::Value& v) {
    const json::Value* name = v.find("name");
    const std::optional<std::array<float, 4>> box = xywh(v);
    if (name == nullptr || name->as_string() == nullptr || !box) {
        return std::nullopt;
    }
    ProbeRecord r{*name->as_string(), (*box)[0], (*box)[1], (*box)[2], (*box)[3], std::nullopt};
    if (const json::Value* text = v.find("text"); text != nullptr) {
        if (text->as_string() == nullptr) {
            return std::nullopt;
        }
        r.text = *text->as_string();
    }
    return r;
}

// The member `key`, an array [x, y, w, h] of numbers.
std::optional<foundation::Rect> rect_in(const json::Value& v, std::string_view key) {
    const json::Value* f = v.find(key);
    const json::Array* a = f != nullptr ? f->as_array() : nullptr;
    if (a == nullptr || a->size() != 4) {
        return std::nullopt;
    }
    std::array<float, 4> n{};
    for (std::size_t i = 0; i < n.size(); ++i) {
        const std::optional<double> d = (*a)[i].as_f64();
        if (!d) {
            return std::nullopt;
        }
        n[i] = static_cast<float>(*d);
    }
    // The file gives position and size, while Rect holds two corners: [10, 20, 30, 40] becomes
    // (10, 20) to (40, 60).
    return foundation::Rect{ImVec2(n[0], n[1]), ImVec2(n[0] + n[2], n[1] + n[3])};
}

// The text, its window, its box and the "visible" and "cell" rectangles are required, and lacking
// one refuses the line. The remaining members are optional and never cause a refusal.
std::optional<foundation::DrawnText> drawn_of(const json::Value& v) {
    const json::Value* drawn = v.find("drawn");
    const json::Value* window = v.find("window");
    const std::optional<std::array<float, 4>> box = xywh(v);
    const std::optional<foundation::Rect> visible = rect_in(v, "visible");
    const std::optional<foundation::Rect> cell = rect_in(v, "cell");
    if (drawn == nullptr || drawn->as_string() == nullptr || window == nullptr ||
        window->as_string() == nullptr || !box || !visible || !cell) {
        return std::nullopt;
    }
    foundation::DrawnText t;
    t.text = *drawn->as_string();
    t.extent = foundation::Rect{ImVec2((*box)[0], (*box)[1]),
                                ImVec2((*box)[0] + (*box)[2], (*box)[1] + (*box)[3])};
    t.window = *window->as_string();
    t.visible = *visible;
    t.cell = *cell;
    // A missing flag leaves the field as DrawnText initialises it; one that is not a boolean
    // counts as false.
    for (const auto& [key, flag] :
         {std::pair{"menu", &t.in_menu}, std::pair{"field", &t.in_field},
          std::pair{"scroll_list", &t.in_scroll_list}, std::pair{"item", &t.in_item}}) {
        if (const json::Value* f = v.find(key); f != nullptr) {
            *flag = f->as_bool().value_or(false);
        }
    }
    if (const json::Value* floating = v.find("floating");
        floating != nullptr && floating->as_string() != nullptr) {
        t.floating = *floating->as_string();
        // Read only for a text that names a floating owner. A missing or malformed rectangle
        // becomes a default one rather than an error.
        t.floating_whole = rect_in(v, "floating_whole").value_or(foundation::Rect{});
    }
    if (const json::Value* clipped = v.find("on_purpose");
        clipped != nullptr && clipped->as_string() != nullptr) {
        t.drawn_on_purpose = *clipped->as_string();
    }
    return t;
}

// A probe file holds three kinds of line, told apart by their first member:
// items ("name"), buttons that must stay in reach ("reach") and drawn texts
// ("drawn").
constexpr std::array<std::string_view, 3> kLineKinds{"name", "reach", "drawn"};

// Calls `each` for every line of the kind `kind`, in line order, and skips
// those of the other kinds; the reason, naming the line, for a line of no
// kind or one `each` refuses.
template <typename Each>
std::expected<void, std::string> for_lines(std::string_view text, std::string_view kind,
                                           std::string_view what, const Each& each) {
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline ends the loop by leaving an empty view. In the line above,
        // substr with npos has already taken the whole rest.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Empty lines are counted before they are skipped, so the number in an error matches the
        // one a text editor shows.
        ++number;
        if (line.empty()) {
            continue;
        }
        const auto value = json::parse(line);
        // A line is ours when it has the wanted member, whatever else it holds. Only a line that
        // parses, lacks that member and has another kind's member is skipped; invalid JSON is an
        // error for every caller.
        const bool ours = value && value->find(kind) != nullptr;
        const bool skipped = value && !ours && std::ranges::any_of(kLineKinds, [&](auto other) {
                                 return value->find(other) != nullptr;
                             });
        if (!skipped && (!ours || !each(*value))) {
            return std::unexpected("probe line " + std::to_string(number) + " is not " +
                                   std::string(what) + ": " + std::string(line));
        }
    }
    return {};
}

}  // namespace

// One bad record fails the whole text: the macro returns the error, and the records gathered so
// far are dropped.
std::expected<std::vector<ProbeRecord>, std::string> parse_probe_lines(std::string_view text) {
    std::vector<ProbeRecord> out;
    VELMORA_TRY_VOID(for_lines(text, "name", "a probe record", [&out](const json::Value& v) {
        std::optional<ProbeRecord> r = record_of(v);
        if (r) {
            out.push_back(std::move(*r));
        }
        // Reports whether the line was accepted; false makes for_lines stop with an error naming
        // it.
        return r.has_value();
    }));
    return out;
}

std::expected<std::vector<foundation::DrawnText>, std::string> parse_drawn_texts(
    std::string_view text) {
    std::vector<foundation::DrawnText> out;
    VELMORA_TRY_VOID(for_lines(text, "drawn", "a drawn text", [&out](const json::Value& v) {
        std::optional<foundation::DrawnText> t = drawn_of(v);
        if (t) {
            out.push_back(std::move(*t));
        }
        return t.has_value();
    }));
    return out;
}

// Here "reach" holds the button's name, the box is the button's rectangle, and "room" is a second
// rectangle that must also be present.
std::expected<std::vector<foundation::ReachableButton>, std::string> parse_reachable_buttons(
    std::string_view text) {
    std::vector<foundation::ReachableButton> out;
    VELMORA_TRY_VOID(
        for_lines(text, "reach", "a button that must stay in reach", [&out](const json::Value& v) {
            const json::Value* name = v.find("reach");
            const std::optional<std::array<float, 4>> box = xywh(v);
            const std::optional<foundation::Rect> room = rect_in(v, "room");
            if (name == nullptr || name->as_string() == nullptr || !box || !room) {
                return false;
            }
            out.push_back(foundation::ReachableButton{
                *name->as_string(),
                foundation::Rect{ImVec2((*box)[0], (*box)[1]),
                                 ImVec2((*box)[0] + (*box)[2], (*box)[1] + (*box)[3])},
                *room});
            return true;
        }));
    return out;
}

std::expected<std::vector<ProbeRecord>, std::string> read_probe_file(
    const std::filesystem::path& path) {
    // A waiting test reads the file every 50 ms while the program draws
    // beside it, and the program rewrites it only when an item changed: the
    // records of the text read last are kept, and a read that finds the same
    // bytes again gives them without parsing.
    struct LastRead {
        std::filesystem::path path;
        std::string text;
        std::vector<ProbeRecord> records;
    };
    // One entry for each thread, so no lock is needed. Reading another path replaces it, so
    // alternating between two files parses each time.
    thread_local LastRead last;
    auto text = base::read_file(path);
    if (!text) {
        return std::unexpected("cannot read probe file " + path.string());
    }
    // The file itself is read on each call; only the parsing is saved. Comparing the bytes rather
    // than a time stamp means two quick rewrites can't be mistaken for one.
    if (last.path == path && last.text == *text) {
        return last.records;
    }
    auto records = parse_probe_lines(*text);
    // Text that fails to parse, such as a file caught half written, is not remembered, so the last
    // good entry stays and the next call tries afresh.
    if (records) {
        last = LastRead{path, std::move(*text), *records};
    }
    return records;
}

// Returns the first exact match, or null. The pointer goes into the caller's vector and holds only
// while that vector is unchanged, so don't pass a temporary.
const foundation::DrawnText* find_drawn(const std::vector<foundation::DrawnText>& texts,
                                        std::string_view text) {
    for (const foundation::DrawnText& t : texts) {
        if (t.text == text) {
            return &t;
        }
    }
    return nullptr;
}

// The first record wins when a name occurs twice. The pointer has the same lifetime as in
// find_drawn.
const ProbeRecord* find_probe(const std::vector<ProbeRecord>& records, std::string_view name) {
    for (const ProbeRecord& r : records) {
        if (r.name == name) {
            return &r;
        }
    }
    return nullptr;
}

// Gives the ordinal the next shown text can have at the lowest: one more than the highest in the
// records, or 0 when there are none. With ordinals 3 and 7 it returns 8, and shown_since with 8
// then leaves both out.
std::size_t shown_mark(const std::vector<ProbeRecord>& records) {
    std::size_t mark = 0;
    for (const ProbeRecord& r : records) {
        if (const auto shown = foundation::parse_shown_text_name(r.name)) {
            mark = std::max(mark, shown->second + 1);
        }
    }
    return mark;
}

// Collects the texts an item has shown from the ordinal `since` on, oldest first. With `since` 8,
// ordinals 9, 7 and 8 in the file come out as 8, 9.
std::vector<ProbeRecord> shown_since(const std::vector<ProbeRecord>& records, std::string_view name,
                                     std::size_t since) {
    std::vector<std::pair<std::size_t, ProbeRecord>> kept;
    for (const ProbeRecord& r : records) {
        if (const auto shown = foundation::parse_shown_text_name(r.name);
            shown && shown->first == name && shown->second >= since) {
            kept.emplace_back(shown->second, r);
            // The record's own name also carries the ordinal; callers get the plain name they
            // asked for.
            kept.back().second.name = std::string(name);
        }
    }
    // Sorts by ordinal alone, so ProbeRecord needs no ordering of its own.
    std::ranges::sort(kept, {}, &std::pair<std::size_t, ProbeRecord>::first);
    std::vector<ProbeRecord> out;
    out.reserve(kept.size());
    for (auto& [ordinal, r] : kept) {
        out.push_back(std::move(r));
    }
    return out;
}

// Looks first at the item as it is now and then, if `since` is given, at the texts it has shown
// from that mark on. The second look catches a text that came and went between two reads. The
// record returned may therefore describe a past state.
std::expected<ProbeRecord, std::string> poll_probe(
    const std::filesystem::path& path, std::string_view name,
    const std::function<bool(const ProbeRecord&)>& holds, std::chrono::milliseconds timeout,
    std::optional<std::size_t> since) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string last = "no probe file";
    for (;;) {
        if (auto records = read_probe_file(path)) {
            const ProbeRecord* now = find_probe(*records, name);
            if (now != nullptr && holds(*now)) {
                return *now;
            }
            const std::vector<ProbeRecord> shown =
                since ? shown_since(*records, name, *since) : std::vector<ProbeRecord>{};
            if (const auto it = std::ranges::find_if(shown, holds); it != shown.end()) {
                return *it;
            }
            // Kept for the timeout message, which may read "text Done; shown since the last input:
            // Saving | Done".
            last = now != nullptr ? "text " + now->text.value_or("(none)") : "no such record";
            for (std::size_t i = 0; i < shown.size(); ++i) {
                last += (i == 0 ? "; shown since the last input: " : " | ") +
                        shown[i].text.value_or("(none)");
            }
        } else {
            last = records.error();
        }
        // Checked after the read, so the file is looked at once even with a timeout of zero.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(last);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::expected<ProbeRecord, std::string> wait_for_probe(const std::filesystem::path& path,
                                                       std::string_view name,
                                                       std::optional<std::string_view> text,
                                                       std::chrono::milliseconds timeout,
                                                       std::optional<std::size_t> since) {
    // Without a text, the item merely has to be present. The mark is then dropped, because a text
    // from the past doesn't prove that the item is there now.
    auto found = poll_probe(
        path, name, [&](const ProbeRecord& r) { return !text || r.text == *text; }, timeout,
        text ? since : std::nullopt);
    if (!found) {
        return std::unexpected("probe " + std::string(name) +
                               (text ? " with text " + std::string(*text) : std::string()) +
                               " did not show in " + path.string() + " (last: " + found.error() +
                               ")");
    }
    return found;
}

// Succeeds at the first readable file without the item. A failed read proves nothing, so it is
// polled again like an item still present.
std::expected<void, std::string> poll_gone(const std::filesystem::path& path, std::string_view name,
                                           std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto records = read_probe_file(path);
            records && find_probe(*records, name) == nullptr) {
            return {};
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(
                fmt::format("probe {} was still drawn after {} ms", name, timeout.count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Returns the id of a visible window of the process, or an empty string when none showed in time.
// Callers must test for the empty string.
std::string window_of(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string out =
            command_output(fmt::format("xdotool search --onlyvisible --pid {} 2>/dev/null", pid));
        // The search prints one id to a line; the first is taken when the process has several
        // windows.
        if (const std::size_t end = out.find('\n'); end != std::string::npos) {
            out.resize(end);
        }
        if (!out.empty() || std::chrono::steady_clock::now() >= deadline) {
            return out;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Aims at the middle of the item, in window pixels: x 10, width 30 and scale 2 give (10 + 15) * 2
// = 50.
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
