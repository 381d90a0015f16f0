/*
 * Turns what a UiProbe holds into text, one JSON object to a line, and writes that text to a file.
 * Items come first, then reachable buttons, then drawn texts; the leading key (name, reach or
 * drawn) tells a reader which kind a line is. write_probe_lines writes on each call, while
 * ProbeFileWriter compares with the text it last wrote and leaves the file alone when nothing
 * changed.
 */
#include "velmora/gallery/probe_lines.hpp"

#include <string_view>
#include <utility>

#include "velmora/base/fs.hpp"
#include "velmora/json/write.hpp"

namespace velmora::gallery {

namespace {

// Adds to an object the caller has already begun. Corners (10, 20) and (110, 50) become x 10, y
// 20, w 100, h 30.
void rect_fields(json::CompactWriter& w, const foundation::Rect& r) {
    w.key("x").number(r.min.x).key("y").number(r.min.y).key("w").number(r.width()).key("h").number(
        r.height());
}

// The same four numbers in the same order, but under one key, so that an object can carry further
// rectangles beside its own x, y, w and h.
void rect_array(json::CompactWriter& w, std::string_view key, const foundation::Rect& r) {
    w.key(key)
        .begin_array()
        .number(r.min.x)
        .number(r.min.y)
        .number(r.width())
        .number(r.height())
        .end_array();
}

}  // namespace

std::string probe_lines(const foundation::UiProbe& probe) {
    std::string out;
    for (const auto& [name, item] : probe.items()) {
        json::CompactWriter w(out);
        w.begin_object().key("name").string(name);
        rect_fields(w, item.rect);
        if (item.text) {
            w.key("text").string(*item.text);
        }
        w.end_object();
        out.push_back('\n');
    }
    for (const auto& [name, button] : probe.reachable()) {
        json::CompactWriter w(out);
        w.begin_object().key("reach").string(name);
        rect_fields(w, button.rect);
        rect_array(w, "room", button.room);
        w.end_object();
        out.push_back('\n');
    }
    for (const foundation::DrawnText& text : probe.texts()) {
        json::CompactWriter w(out);
        w.begin_object().key("drawn").string(text.text);
        rect_fields(w, text.extent);
        w.key("window").string(text.window);
        rect_array(w, "visible", text.visible);
        rect_array(w, "cell", text.cell);
        // A flag is written when it is true and left out otherwise, so a reader has to take a
        // missing key as false.
        for (const auto& [key, on] :
             {std::pair{"menu", text.in_menu}, std::pair{"field", text.in_field},
              std::pair{"scroll_list", text.in_scroll_list}, std::pair{"item", text.in_item}}) {
            if (on) {
                w.key(key).boolean(true);
            }
        }
        if (!text.floating.empty()) {
            w.key("floating").string(text.floating);
            rect_array(w, "floating_whole", text.floating_whole);
        }
        if (!text.drawn_on_purpose.empty()) {
            w.key("on_purpose").string(text.drawn_on_purpose);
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
    // An empty probe gives an empty text, which would equal a last_ not yet filled; written_ makes
    // the first call write the file even then.
    if (written_ && text == last_) {
        return {};
    }
    if (auto written = base::write_file_crash_safe(path_, text); !written) {
        return std::unexpected("cannot write probe records: " + written.error().display());
    }
    // Remembered after the write has succeeded, so a failed write is tried again on the next call
    // even if the text stays the same.
    last_ = std::move(text);
    written_ = true;
    return {};
}

}  // namespace velmora::gallery
