/*
 * Checks the gallery's handling of its command line and the text format of its probe file.
 * Argument lists that must be refused go through run_gallery, accepted ones through
 * parse_gallery_options. The later tests record items, reachable buttons and drawn texts in a
 * UiProbe, turn it into JSON lines with probe_lines, and hand those lines to the ui_testing
 * readers. Both the exact text and the values read back are compared, so a change to the format
 * has to be made in the writer, the readers and these strings together.
 */
#include "velmora/gallery/run_gallery.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/gallery/gallery_options.hpp"
#include "velmora/gallery/probe_lines.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/probe_file.hpp"

namespace velmora::gallery {
namespace {

// The callbacks stay empty because only the names matter here: the reports list them in this
// order, as "demo.one demo.two".
const Scenes kScenes{{"demo.one", [](const SceneContext&) {}},
                     {"demo.two", [](const SceneContext&) {}}};

TEST(RunGallery, OptionsThatOpenNoWindow) {
    struct Case {
        std::vector<std::string> args;
        const char* report;
    };
    // One case for each reason to refuse: a name not in the table, no scene at all, and a known
    // scene beside a size that lacks its height.
    const Case cases[] = {
        {{"--scene=demo.three"},
         "velmora gallery: unknown scene `demo.three`; known scenes: demo.one demo.two\n"},
        {{}, "velmora gallery: no --scene=NAME; known scenes: demo.one demo.two\n"},
        {{"--scene=demo.one", "--window-size=1000x"},
         "velmora gallery: bad --window-size=1000x; use WxH\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream report;
        EXPECT_EQ(run_gallery(c.args, kScenes, report), 2);
        // The whole report is compared, so the final newline and the absence of further output are
        // part of the check.
        EXPECT_EQ(report.str(), c.report);
    }
}

TEST(RunGallery, ParsesSizesScenesAndProbeFiles) {
    struct Size {
        const char* text;
        std::optional<ImVec2> size;
    };
    // Each side may run from 1 to 16384, so 1x16384 passes while 0x800 and 1000x16385 fail just
    // outside. The separator is a lower-case x, and a sign, a leading space or a third number
    // spoils the whole text.
    for (const Size s :
         {Size{"1000x800", ImVec2(1000, 800)}, Size{"1x16384", ImVec2(1, 16384)}, Size{"0x800", {}},
          Size{"1000x16385", {}}, Size{"1000X800", {}}, Size{"+1000x800", {}},
          Size{"1000x800x2", {}}, Size{" 1000x800", {}}, Size{"x", {}}, Size{"", {}}}) {
        const std::optional<ImVec2> got = parse_window_size(s.text);
        EXPECT_EQ(got.has_value(), s.size.has_value()) << s.text;
        // The values are read only when both sides hold one; a mismatch has been reported above,
        // and the loop goes on to the next text.
        if (got && s.size) {
            EXPECT_EQ(got->x, s.size->x);
            EXPECT_EQ(got->y, s.size->y);
        }
    }
    std::ostringstream report;
    // The scene is given twice on purpose: the later one wins, so "b" is expected. The capture
    // mode comes without a path, which must leave the path unset and not count as an error.
    const std::vector<std::string> args{"--scene=a", "--window-size=1000x800",
                                        "--probe-out=p.jsonl", "--debug-capture-mode=timing",
                                        "--scene=b"};
    const auto options = parse_gallery_options(args, report);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->scene, "b");
    EXPECT_EQ(options->window_size->x, 1000.0f);
    EXPECT_EQ(options->probe_out, std::filesystem::path("p.jsonl"));
    EXPECT_EQ(options->capture.mode, foundation::EditorMode::Timing);
    EXPECT_FALSE(options->capture.path.has_value());
    // Arguments that are accepted leave the report untouched.
    EXPECT_EQ(report.str(), "");
}

TEST(RunGallery, ProbeLinesAreWrittenAndReadBack) {
    foundation::UiProbe probe;
    // Recorded first but expected last, since the lines come out sorted by name and not in
    // recording order.
    probe.record("piano_roll.area", {foundation::Rect{ImVec2(0, 0), ImVec2(1280, 800)}, {}, {}});
    // A rectangle goes in as two corners and is written as corner and size: 10 - 0.5 gives the
    // width 9.5 and 20 - 2.25 the height 17.75. The quotes in the name must be escaped to keep the
    // line valid JSON.
    probe.record("b \"quoted\"", {foundation::Rect{ImVec2(0.5f, 2.25f), ImVec2(10, 20)}, {}, {}});
    // Only this item has a text, so only its line carries the "text" key; the accented letters are
    // written as they are, not as escapes.
    probe.record("c", {foundation::Rect{ImVec2(1, 1), ImVec2(2, 2)}, {}, "Nhật ký"});
    EXPECT_EQ(probe_lines(probe),
              "{\"name\":\"b \\\"quoted\\\"\",\"x\":0.5,\"y\":2.25,\"w\":9.5,\"h\":17.75}\n"
              "{\"name\":\"c\",\"x\":1.0,\"y\":1.0,\"w\":1.0,\"h\":1.0,\"text\":\"Nhật ký\"}\n"
              "{\"name\":\"piano_roll.area\",\"x\":0.0,\"y\":0.0,\"w\":1280.0,\"h\":800.0}\n");

    test_support::ScratchFolder dir;
    ASSERT_TRUE(write_probe_lines(probe, dir / "p.jsonl").has_value());
    const auto records = ui_testing::read_probe_file(dir / "p.jsonl");
    ASSERT_TRUE(records.has_value()) << records.error();
    ASSERT_EQ(records->size(), 3u);
    const ui_testing::ProbeRecord* area = ui_testing::find_probe(*records, "piano_roll.area");
    ASSERT_NE(area, nullptr);
    // The file holds only the width, so the right edge is worked out again as 0 + 1280.
    EXPECT_EQ(area->rect().max.x, 1280.0f);
    // Records keep the order of the lines, and a line without "text" reads back as no text, not as
    // an empty one.
    EXPECT_EQ((*records)[0],
              (ui_testing::ProbeRecord{"b \"quoted\"", 0.5f, 2.25f, 9.5f, 17.75f, std::nullopt}));
    EXPECT_EQ((*records)[1].text, "Nhật ký");
    const auto found = ui_testing::wait_for_probe(dir / "p.jsonl", "c", "Nhật ký");
    ASSERT_TRUE(found.has_value()) << found.error();
    // This text never arrives, so the wait runs its full time; the short limit keeps the test
    // quick. The error must quote the text last seen.
    const auto wrong =
        ui_testing::wait_for_probe(dir / "p.jsonl", "c", "Logs", std::chrono::milliseconds(120));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_NE(wrong.error().find("last: text Nhật ký"), std::string::npos) << wrong.error();

    // The writer does not create a missing parent folder; it reports the failure.
    EXPECT_FALSE(write_probe_lines(probe, dir / "missing" / "p.jsonl").has_value());
    EXPECT_FALSE(ui_testing::read_probe_file(dir / "none.jsonl").has_value());
    const auto bad = ui_testing::parse_probe_lines("\n{\"name\":\"a\",\"x\":1,\"y\":2,\"w\":3}\n");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(),
              "probe line 2 is not a probe record: {\"name\":\"a\",\"x\":1,\"y\":2,\"w\":3}");
}

// The buttons in reach and then the drawn texts follow the items; each
// reader skips the others' lines.
TEST(RunGallery, DrawnTextsAreWrittenAfterTheItemsAndReadBack) {
    foundation::UiProbe probe;
    probe.record("menustrip.file", {foundation::Rect{ImVec2(40, 2), ImVec2(70, 32)}, {}, {}});
    // The second rectangle is written as "room", again as corner and size: 500 - 61 = 439 and 400
    // - 80 = 320.
    const foundation::ReachableButton close{"settings.footer.close",
                                            foundation::Rect{ImVec2(537, 404), ImVec2(578, 424)},
                                            foundation::Rect{ImVec2(61, 80), ImVec2(500, 400)}};
    probe.record_reachable(close);
    // The fields are set by position. The four flags are menu, field, scroll list and item, and
    // the two texts set opposite values, so exchanging two neighbouring flags shows up.
    foundation::DrawnText label{"Save",
                                foundation::Rect{ImVec2(10, 20), ImVec2(40, 34)},
                                "##Menu_00",
                                foundation::Rect{ImVec2(0, 0), ImVec2(200, 100)},
                                foundation::Rect{ImVec2(4, 4), ImVec2(196, 96)},
                                true,
                                false,
                                true,
                                false,
                                "",
                                "",
                                foundation::Rect{}};
    foundation::DrawnText lyric{"la",
                                foundation::Rect{ImVec2(1, 2), ImVec2(3, 4)},
                                "roll",
                                foundation::Rect{ImVec2(0, 0), ImVec2(9, 9)},
                                foundation::Rect{ImVec2(1, 1), ImVec2(2, 2)},
                                false,
                                true,
                                false,
                                true,
                                "Debug",
                                "piano_roll.lyric",
                                foundation::Rect{ImVec2(0, 0), ImVec2(12, 10)}};
    probe.record_text(label);
    probe.record_text(lyric);
    const std::string lines = probe_lines(probe);
    // The first line is the plain item, whose form is checked in the test before, so the
    // comparison starts after its newline. Flags that are false and strings that are empty get no
    // key, which is why the "Save" line has neither "field" nor "floating".
    EXPECT_EQ(lines.substr(lines.find('\n') + 1),
              "{\"reach\":\"settings.footer.close\",\"x\":537.0,\"y\":404.0,\"w\":41.0,"
              "\"h\":20.0,\"room\":[61.0,80.0,439.0,320.0]}\n"
              "{\"drawn\":\"Save\",\"x\":10.0,\"y\":20.0,\"w\":30.0,\"h\":14.0,"
              "\"window\":\"##Menu_00\",\"visible\":[0.0,0.0,200.0,100.0],"
              "\"cell\":[4.0,4.0,192.0,92.0],\"menu\":true,\"scroll_list\":true}\n"
              "{\"drawn\":\"la\",\"x\":1.0,\"y\":2.0,\"w\":2.0,\"h\":2.0,\"window\":\"roll\","
              "\"visible\":[0.0,0.0,9.0,9.0],\"cell\":[1.0,1.0,1.0,1.0],\"field\":true,"
              "\"item\":true,\"floating\":\"Debug\",\"floating_whole\":[0.0,0.0,12.0,10.0],"
              "\"on_purpose\":\"piano_roll.lyric\"}\n");
    const auto items = ui_testing::parse_probe_lines(lines);
    ASSERT_TRUE(items.has_value()) << items.error();
    EXPECT_EQ(items->size(), 1u);
    const auto texts = ui_testing::parse_drawn_texts(lines);
    ASSERT_TRUE(texts.has_value()) << texts.error();
    ASSERT_EQ(texts->size(), 2u);
    // Drawn texts come back in the order they were recorded.
    for (std::size_t i = 0; i < 2; ++i) {
        const foundation::DrawnText& want = i == 0 ? label : lyric;
        const foundation::DrawnText& got = (*texts)[i];
        EXPECT_EQ(got.text, want.text);
        // Comparing a far edge also checks the sum of corner and size, here 10 + 30 = 40 for
        // "Save".
        EXPECT_EQ(got.extent.max.x, want.extent.max.x);
        EXPECT_EQ(got.window, want.window);
        EXPECT_EQ(got.visible.max.y, want.visible.max.y);
        EXPECT_EQ(got.cell.min.x, want.cell.min.x);
        EXPECT_EQ(got.in_menu, want.in_menu);
        EXPECT_EQ(got.in_field, want.in_field);
        EXPECT_EQ(got.in_scroll_list, want.in_scroll_list);
        EXPECT_EQ(got.in_item, want.in_item);
        // For "Save" this key was never written, so the reader has to fall back to the empty
        // string.
        EXPECT_EQ(got.floating, want.floating);
        EXPECT_EQ(got.floating_whole.max.x, want.floating_whole.max.x);
        EXPECT_EQ(got.drawn_on_purpose, want.drawn_on_purpose);
    }
    const auto buttons = ui_testing::parse_reachable_buttons(lines);
    ASSERT_TRUE(buttons.has_value()) << buttons.error();
    ASSERT_EQ(buttons->size(), 1u);
    EXPECT_EQ((*buttons)[0].name, close.name);
    EXPECT_EQ((*buttons)[0].rect.max.y, close.rect.max.y);
    EXPECT_EQ((*buttons)[0].room.min.x, close.room.min.x);
    EXPECT_EQ((*buttons)[0].room.max.x, close.room.max.x);
    // A line that has the "drawn" key but lacks other fields is an error; it is not skipped like a
    // line of another kind.
    const auto bad = ui_testing::parse_drawn_texts("{\"drawn\":\"a\",\"x\":1}\n");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "probe line 1 is not a drawn text: {\"drawn\":\"a\",\"x\":1}");
}

}  // namespace
}  // namespace velmora::gallery
