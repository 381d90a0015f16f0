#pragma once

// The probed items a gallery program wrote with --probe-out, or the editor
// program with VELMORA_TEST_PROBE_OUT: one JSON object per line, {"name",
// "x", "y", "w", "h"}, the rectangle in points, and "text" for an item that
// reported its visible text; a gallery program's file also holds the
// buttons that must stay in reach ("reach" lines, parse_reachable_buttons)
// and the texts it drew ("drawn" lines, parse_drawn_texts). The waiting side: wait_for_probe and
// click_probe, for the tests that drive a running program.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/ui_probe.hpp"

namespace velmora::ui_testing {

struct ProbeRecord {
    std::string name;
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    std::optional<std::string> text;

    [[nodiscard]] foundation::Rect rect() const {
        return foundation::Rect{ImVec2(x, y), ImVec2(x + w, y + h)};
    }
    bool operator==(const ProbeRecord&) const = default;
};

// The records of a probe text, in line order; empty lines are skipped. A
// line that is not such an object is an error naming its number.
[[nodiscard]] std::expected<std::vector<ProbeRecord>, std::string> parse_probe_lines(
    std::string_view text);

// The records of a probe file; an error when it cannot be read.
[[nodiscard]] std::expected<std::vector<ProbeRecord>, std::string> read_probe_file(
    const std::filesystem::path& path);

// The drawn texts of a probe text (the lines a gallery program writes after
// its items, gallery::probe_lines), in line order; the item lines are
// skipped. A line of neither kind is an error naming its number.
[[nodiscard]] std::expected<std::vector<foundation::DrawnText>, std::string> parse_drawn_texts(
    std::string_view text);

// The buttons that must stay in reach of a probe text (the lines a gallery
// program writes between its items and its texts), in line order; the other
// lines are skipped. A line of no kind is an error naming its number.
[[nodiscard]] std::expected<std::vector<foundation::ReachableButton>, std::string>
parse_reachable_buttons(std::string_view text);

// The first drawn text that is exactly `text`, if there is one.
[[nodiscard]] const foundation::DrawnText* find_drawn(
    const std::vector<foundation::DrawnText>& texts, std::string_view text);

// The record named `name`, if there is one.
[[nodiscard]] const ProbeRecord* find_probe(const std::vector<ProbeRecord>& records,
                                            std::string_view name);

// The ordinal the next text kept of an item whose texts come and go will
// carry (gallery::ShownTexts): one past the highest in `records`, 0 when
// they keep none. A test takes it before each input it sends, as the mark
// from which the texts shown count as its answer.
[[nodiscard]] std::size_t shown_mark(const std::vector<ProbeRecord>& records);

// The texts that the record `name` showed from ordinal `since` on, oldest
// first, each as a record named `name` with the rectangle it had then.
[[nodiscard]] std::vector<ProbeRecord> shown_since(const std::vector<ProbeRecord>& records,
                                                   std::string_view name, std::size_t since);

// Reads the probe file at `path` every 50 ms until `holds` accepts the
// record `name` as drawn, or with `since` one of the texts it showed from
// that mark on (shown_since), and gives that record. After `timeout` the
// error describes what was seen last: "text …" (with "; shown since the last
// input: … | …"), "no such record", or why the file could not be read.
[[nodiscard]] std::expected<ProbeRecord, std::string> poll_probe(
    const std::filesystem::path& path, std::string_view name,
    const std::function<bool(const ProbeRecord&)>& holds, std::chrono::milliseconds timeout,
    std::optional<std::size_t> since = std::nullopt);

// Reads the probe file at `path` again and again (it is replaced whole, so
// never read torn) until it holds the record `name`, with the visible text
// `text` when one is given, and gives that record; after `timeout` the
// reason, naming the last text seen. With `since` and a `text`, a text that
// `name` showed from that mark on counts as well (shown_since).
[[nodiscard]] std::expected<ProbeRecord, std::string> wait_for_probe(
    const std::filesystem::path& path, std::string_view name,
    std::optional<std::string_view> text = std::nullopt,
    std::chrono::milliseconds timeout = std::chrono::seconds(10),
    std::optional<std::size_t> since = std::nullopt);

// Reads the probe file at `path` every 50 ms until it holds no record
// `name` (an item no longer drawn); after `timeout` the reason.
[[nodiscard]] std::expected<void, std::string> poll_gone(const std::filesystem::path& path,
                                                         std::string_view name,
                                                         std::chrono::milliseconds timeout);

// The X window of the running program `pid`, found with xdotool within
// `timeout`; empty when none showed.
[[nodiscard]] std::string window_of(pid_t pid,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Moves the pointer to the centre of the record's rectangle in `window`
// (points times `scale`), rests there 200 ms, and clicks X button `button`
// (1 the left, 3 the right), with xdotool.
void click_probe(const std::string& window, const ProbeRecord& record, float scale = 1.0f,
                 int button = 1);

}  // namespace velmora::ui_testing
