/*
 * Checks how texts that watched items show only briefly are kept, so that a test reading the probe
 * file late can still find them. Program plays the watched program: each call of frame() builds a
 * new probe, passes it through one lasting ShownTexts and writes it to the file. Tests take a
 * mark, the count of texts shown so far, and ask for what came after it with shown_since or
 * poll_probe. The last test covers the record names that carry a number.
 */
#include "velmora/gallery/shown_texts.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/gallery/probe_lines.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/probe_file.hpp"

namespace velmora::gallery {
namespace {

using namespace std::chrono_literals;

// Builds a 10 by 10 item whose left edge is at x, so a caller can tell records apart by position.
foundation::ProbedItem item(std::string text, float x = 0.0f) {
    return foundation::ProbedItem{foundation::Rect{ImVec2(x, 0), ImVec2(x + 10, 10)}, std::nullopt,
                                  std::move(text)};
}

// One frame of a program whose watched items show `status` and `task`
// (none: not drawn in that frame), through ShownTexts into the records a
// test reads back from the probe file.
struct Program {
    // Lives across frames, unlike the probe, since it must remember which texts went before. Two
    // names are watched and three texts kept.
    ShownTexts shown{{"status.line", "task.line"}, 3};
    test_support::ScratchFolder folder;

    std::vector<ui_testing::ProbeRecord> frame(std::optional<std::string> status,
                                               std::optional<std::string> task = std::nullopt) {
        foundation::UiProbe probe;
        if (status) {
            // The left edge is the length of the text, which ties each kept rectangle to the text
            // it was drawn with.
            probe.record("status.line", item(*status, float(status->size())));
        }
        if (task) {
            probe.record("task.line", item(*task));
        }
        // Has a text but is not on the watch list, so it must not raise the count: a frame with
        // this item alone gives mark 0.
        probe.record("other", item("not watched"));
        // Must come before the write, because the kept texts reach the file through this probe.
        shown.after_frame(probe);
        EXPECT_TRUE(write_probe_lines(probe, file()).has_value());
        auto records = ui_testing::read_probe_file(file());
        EXPECT_TRUE(records.has_value());
        // A failed read has been reported above; an empty list lets the test carry on.
        return records.value_or(std::vector<ui_testing::ProbeRecord>{});
    }
    [[nodiscard]] std::filesystem::path file() const { return folder / "probes.jsonl"; }
};

std::vector<std::string> texts(const std::vector<ui_testing::ProbeRecord>& records) {
    std::vector<std::string> out;
    out.reserve(records.size());
    for (const auto& r : records) {
        out.push_back(r.name + "=" + r.text.value_or("(none)"));
    }
    return out;
}

TEST(ShownTexts, EachNewTextIsKeptInOrderUnderOneCount) {
    Program p;
    EXPECT_EQ(ui_testing::shown_mark(p.frame(std::nullopt)), 0u);
    p.frame("Loaded demo");
    // Unchanged from the frame before, so it is not counted again.
    p.frame("Loaded demo");
    p.frame(std::nullopt, "Baking");
    auto records = p.frame("Saved");
    // One count runs over both items: "Loaded demo", "Baking" and "Saved" make 3.
    EXPECT_EQ(ui_testing::shown_mark(records), 3u);
    EXPECT_EQ(texts(ui_testing::shown_since(records, "status.line", 0)),
              (std::vector<std::string>{"status.line=Loaded demo", "status.line=Saved"}));
    EXPECT_EQ(texts(ui_testing::shown_since(records, "task.line", 0)),
              (std::vector<std::string>{"task.line=Baking"}));
    // Mark 1 stands just after the first text, so "Loaded demo" drops out.
    EXPECT_EQ(texts(ui_testing::shown_since(records, "status.line", 1)),
              (std::vector<std::string>{"status.line=Saved"}));
    // Each keeps the rectangle it was drawn at.
    EXPECT_EQ(ui_testing::shown_since(records, "status.line", 0)[1].x, 5.0f);
    // The same text again after another is shown again; only the last
    // three are kept.
    p.frame("Loaded demo");
    records = p.frame("Pitch FX ready");
    // The count goes on from 3 to 5 and does not shrink when older texts are dropped, so a mark
    // taken earlier stays usable.
    EXPECT_EQ(ui_testing::shown_mark(records), 5u);
    EXPECT_EQ(texts(ui_testing::shown_since(records, "status.line", 0)),
              (std::vector<std::string>{"status.line=Saved", "status.line=Loaded demo",
                                        "status.line=Pitch FX ready"}));
    EXPECT_EQ(ui_testing::find_probe(records, "status.line#0"), nullptr);
}

TEST(ShownTexts, AWaitSeesATextThatWentByBeforeItsRead) {
    Program p;
    p.frame("Loaded demo");
    // The mark is 2 and includes "Playing" itself, so only texts shown after that frame can
    // answer.
    const std::size_t mark = ui_testing::shown_mark(p.frame("Playing"));
    // Within one frame of each other, both after the test's input.
    p.frame("Playback finished");
    p.frame("Pitch FX ready");
    const auto text_is = [](std::string_view want) {
        // The view is captured by value and points into a string literal, so it outlives the call.
        // A record without a text compares unequal.
        return [want](const ui_testing::ProbeRecord& r) { return r.text == want; };
    };

    // With a limit of 0 ms nothing can arrive later; the answer must already be in the file,
    // although the item now shows "Pitch FX ready".
    auto finished =
        ui_testing::poll_probe(p.file(), "status.line", text_is("Playback finished"), 0ms, mark);
    ASSERT_TRUE(finished.has_value()) << finished.error();
    // A kept text is returned under the plain item name, without its number.
    EXPECT_EQ(finished->name, "status.line");
    EXPECT_EQ(finished->text, "Playback finished");
    EXPECT_TRUE(ui_testing::wait_for_probe(p.file(), "status.line", "Playback finished", 0ms, mark)
                    .has_value());

    // Without the mark only the text drawn now counts, and a text shown
    // before the input is no answer to it.
    EXPECT_FALSE(ui_testing::poll_probe(p.file(), "status.line", text_is("Playback finished"), 0ms)
                     .has_value());
    auto before =
        ui_testing::poll_probe(p.file(), "status.line", text_is("Loaded demo"), 0ms, mark);
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(
        before.error(),
        "text Pitch FX ready; shown since the last input: Playback finished | Pitch FX ready");
    // A name without any record gets its own short error, not a list of texts.
    EXPECT_EQ(ui_testing::poll_probe(p.file(), "status.gone", text_is("x"), 0ms, mark).error(),
              "no such record");
}

TEST(ShownTexts, OnlyAShownTextNameParses) {
    struct Case {
        const char* name;
        std::optional<std::pair<std::string_view, std::size_t>> parsed;
    };
    // The last # divides name from number, so "a#b#0" gives "a#b" and 0. The name must not be
    // empty, and the number must be digits alone: nothing, "1x" and "-1" are refused.
    for (const Case& c :
         {Case{"status.line#12", std::pair{"status.line", 12}}, Case{"a#b#0", std::pair{"a#b", 0}},
          Case{"status.line", std::nullopt}, Case{"#3", std::nullopt},
          Case{"status.line#", std::nullopt}, Case{"status.line#1x", std::nullopt},
          Case{"status.line#-1", std::nullopt}}) {
        EXPECT_EQ(foundation::parse_shown_text_name(c.name), c.parsed) << c.name;
    }
    EXPECT_EQ(foundation::shown_text_name("status.line", 7), "status.line#7");
}

}  // namespace
}  // namespace velmora::gallery
