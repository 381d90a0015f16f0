/*
 * Checks the text side of the render log without drawing anything: which entries a filter shows,
 * how times, targets and paths are written, and what the copy function yields. The small helpers
 * are tested one by one, then log_rows is run over a whole progress record to show them combined.
 * Shortening affects only what a row displays; the full text stays available in the row and in the
 * copied log.
 */
#include "velmora/shell/render_log.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

using settings::RenderLogEntry;
using settings::RenderLogFilter;
using settings::RenderLogLevel;

TEST(RenderLog, TheNeedleMatchesMessageOrTargetIgnoringAsciiCase) {
    // The needle is trimmed and lowered once, here, and entry_shown receives it in that form, so
    // only the entry's own texts still need their case ignored.
    const std::string n = needle("  ABC ");
    EXPECT_EQ(n, "abc");
    const RenderLogEntry by_message{"xabc", std::nullopt, 0.0, RenderLogLevel::Info};
    const RenderLogEntry by_target{"other", "Abc", 0.0, RenderLogLevel::Info};
    const RenderLogEntry neither{"other", "zzz", 0.0, RenderLogLevel::Info};
    EXPECT_TRUE(entry_shown(by_message, RenderLogFilter::InfoUp, n));
    EXPECT_TRUE(entry_shown(by_target, RenderLogFilter::InfoUp, n));
    EXPECT_FALSE(entry_shown(neither, RenderLogFilter::InfoUp, n));
    // The level goes first, and an empty needle passes every message.
    EXPECT_FALSE(entry_shown(by_message, RenderLogFilter::WarnUp, n));
    EXPECT_TRUE(entry_shown(neither, RenderLogFilter::All, ""));
    // Only ASCII letters are lowered.
    EXPECT_EQ(needle(" Ảnh "), "Ảnh");
}

TEST(RenderLog, CopyAllCopiesEveryStoredLineUnfiltered) {
    settings::RenderProgress p;
    EXPECT_EQ(copy_all_text(p), "");
    p.log.push_back({"m", "t", 1234.6, RenderLogLevel::Info});
    // Times are rounded and right-aligned to seven places, so 1234.6 gives three spaces and
    // "1235". The level is padded to four, which puts a second space before "err" in the next
    // expectation.
    EXPECT_EQ(copy_all_text(p), "   1235ms info [t] m");
    p.log.push_back({"saved /home/u/a/b/c/d.ron", std::nullopt, 3.0, RenderLogLevel::Error});
    // This level and this text would together hide both entries, and the path is long enough to be
    // shortened in a row; the copy must ignore all of that.
    p.level_filter = RenderLogFilter::ErrorOnly;
    p.filter_text = "nothing matches";
    EXPECT_EQ(copy_all_text(p), "   1235ms info [t] m\n      3ms  err saved /home/u/a/b/c/d.ron");
}

TEST(RenderLog, ShortTargetKeepsTheLastTwoPieces) {
    EXPECT_EQ(short_target("a::b::c::d"), "…::c::d");
    EXPECT_EQ(short_target("a::b"), "a::b");
    // Split at "::" this gives three pieces: empty, "x" and empty. The last two are "x" and the
    // empty one, so the closing separator stays.
    EXPECT_EQ(short_target("::x::"), "…::x::");
    EXPECT_EQ(short_target(""), "");
}

TEST(RenderLog, ShortenPaths) {
    struct Case {
        std::string home;
        std::string message;
        std::string shown;
    };
    // The home folder becomes "~" first, then a long path keeps its last two names:
    // /home/u/projects/a/b.ron turns into ~/projects/a/b.ron and then ~/…/a/b.ron. A path from the
    // root with three names stays whole, one with four is cut. A space ends a token, so in
    // "songs/Dem thanh vo cung/song.velmora" the cut applies to the part up to "Dem", and the rest
    // follows unchanged. Relative paths are left alone.
    const std::vector<Case> cases{
        {R"(C:\Users\u)", R"(C:\Users\u)", "~"},
        {R"(C:\Users\u)", R"(C:\Users\u\Music\a.wav)", R"(~/Music\a.wav)"},
        {R"(C:\Users\u)", R"(D:\data\songs\take\a.wav)", R"(…\take\a.wav)"},
        {"/home/u", "saved /home/u/projects/a/b.ron", "saved ~/…/a/b.ron"},
        {"/home/u", "~/projects/demo/stems/a.wav", "~/…/stems/a.wav"},
        {"/home/u", "/usr/share/app/data/x.json", "…/data/x.json"},
        {"/home/u", "/usr/lib/x", "/usr/lib/x"},
        {"/home/u", "x/a/b/c", "x/a/b/c"},
        {"/home/u", "/a", "/a"},
        {"/home/u", "./a/b/c/d", "./a/b/c/d"},
        // The home folder alone, then case-sensitive, then not a prefix of a name.
        {"/home/u", "in /home/u.", "in /home/u."},
        {"/home/u", "/HOME/u/a/b/c", "…/b/c"},
        {"/home/u", "/home/uv/a", "/home/uv/a"},
        // A quote, a colon and a non-ASCII character that is no letter end a
        // token; a drive's colon belongs to it.
        {"", "\"/a/b/c/d/e\"é", "\"…/d/e\"é"},
        {"", "x=C:/p/q/r/s", "x=…/r/s"},
        {"", "/a/b/c/d·e/f", "…/c/d·e/f"},
        // Non-ASCII letters, composed or with combining marks, belong to a
        // token as ASCII letters do: the folder after them keeps its slash.
        {"", "/a/b/c/dé/f/g", "…/f/g"},
        {"", "/a/b/c/de\xCC\x81/f/g", "…/f/g"},
        {"/home/u", "saved /home/u/Projects/songs/Đêm thánh vô cùng/song.velmora",
         "saved ~/…/songs/Đêm thánh vô cùng/song.velmora"},
        {"/home/u", "saved /home/u/Projects/songs/Dem thanh vo cung/song.velmora",
         "saved ~/…/songs/Dem thanh vo cung/song.velmora"},
        {"/home/u", "/home/singer/Music/songs/Đêm thánh vô cùng/song.velmora",
         "…/songs/Đêm thánh vô cùng/song.velmora"},
        {"", "/songs/Đêm/a/b", "…/a/b"},
        {"", "vô/a/b/c", "vô/a/b/c"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shorten_paths(c.message, c.home), c.shown) << c.message << " home " << c.home;
    }
}

TEST(RenderLog, TheHomeFolderComesFromHomeEvenEmptyThenUserProfile) {
    EXPECT_EQ(home_folder(std::string_view(""), std::string_view("/home/u")), "");
    // With an empty home there is no "~" to put in, so the path is cut from its root.
    EXPECT_EQ(shorten_paths("saved /home/u/projects/a/b.ron",
                            home_folder(std::string_view(""), std::string_view("/home/u"))),
              "saved …/a/b.ron");
    EXPECT_EQ(home_folder(std::nullopt, std::string_view("/home/u")), "/home/u");
    EXPECT_EQ(home_folder(std::nullopt, std::nullopt), "");
    // The byte FF is not valid UTF-8 and is replaced by U+FFFD, whose three bytes are EF BF BD.
    EXPECT_EQ(home_folder(std::string_view("/home/\xFF"), std::nullopt), "/home/\xEF\xBF\xBD");
}

TEST(RenderLog, EllipsizeCutsBetweenCharacters) {
    // Every byte measures 1.
    const auto measure = [](std::string_view s) { return static_cast<float>(s.size()); };
    EXPECT_EQ(ellipsize("abc", 3.0f, measure), "abc");
    EXPECT_EQ(ellipsize("abcdef", 5.0f, measure), "ab…");  // "…" is 3 bytes
    // Each "é" is two bytes, so one of them plus the three-byte ellipsis fills the width of 5
    // exactly.
    EXPECT_EQ(ellipsize("ééé", 5.0f, measure), "é…");
    // The ellipsis is returned even when it is wider than the limit; the result is never empty
    // here.
    EXPECT_EQ(ellipsize("abcdef", 1.0f, measure), "…");
}

TEST(RenderLog, HeaderPercentPrefersTheOverrideAndMapsNanToZero) {
    settings::RenderProgress p;
    p.progress = 0.7f;
    p.progress_override = 0.3f;
    EXPECT_EQ(header_percent(p), "30%");
    p.progress_override.reset();
    EXPECT_EQ(header_percent(p), "70%");
    // NaN compares false with every number, so an ordinary range clamp would let it through; it
    // needs its own answer.
    p.progress = std::nanf("");
    EXPECT_EQ(header_percent(p), "0%");
    p.progress = 3.0f;
    EXPECT_EQ(header_percent(p), "100%");
}

TEST(RenderLog, RowsFollowTheFiltersAndKeepTheFullTextsWhenShortened) {
    settings::RenderProgress p;
    p.log.push_back({"progress", std::nullopt, 1.0, RenderLogLevel::Progress});
    p.log.push_back({"wrote /home/u/a/b/c.wav", "a::b::c", 12.4, RenderLogLevel::Info});
    p.log.push_back({"plain", "a::b", 2.0, RenderLogLevel::Warn});
    const std::vector<LogRow> rows = log_rows(p, "/home/u");
    // The default level filter hides the Progress entry, so three stored entries give two rows and
    // the Info entry comes first.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].time, "   12ms");
    EXPECT_EQ(rows[0].target, "…::b::c");
    EXPECT_EQ(rows[0].target_full, "a::b::c");
    EXPECT_EQ(rows[0].message, "wrote ~/…/b/c.wav");
    EXPECT_EQ(rows[0].message_full, "wrote /home/u/a/b/c.wav");
    EXPECT_EQ(rows[1].target, "a::b");
    // The full text is set only when the shown one was shortened, so an empty value means the row
    // already shows everything.
    EXPECT_FALSE(rows[1].target_full);
    EXPECT_FALSE(rows[1].message_full);
    p.level_filter = RenderLogFilter::All;
    // The filter text is trimmed and lowered like any needle, so " PROG" finds "progress", which
    // the All level now lets through.
    p.filter_text = " PROG";
    EXPECT_EQ(log_rows(p, "").size(), 1u);
}

TEST(RenderLog, TextsFollowTheLanguageWithOneWindowId) {
    // Dear ImGui takes a window's identity from "###" onwards, so the visible title can change
    // with the language while the window keeps its place and size.
    EXPECT_STREQ(render_log_texts(settings::UiLanguage::English).title,
                 "Logs###velmora_render_log");
    EXPECT_STREQ(render_log_texts(settings::UiLanguage::Vietnamese).title,
                 "Nhật ký###velmora_render_log");
    EXPECT_EQ(render_log_texts(settings::UiLanguage::Vietnamese).clear, "Xóa");
    EXPECT_EQ(render_log_texts(settings::UiLanguage::Vietnamese).empty, "Chưa có sự kiện");
}

}  // namespace
}  // namespace velmora::shell
