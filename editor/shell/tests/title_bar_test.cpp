/*
 * Checks the title bar's geometry and the decisions taken when unsaved work is about to be lost.
 * The layout tests pass a bar rectangle and the menu strip's right end, and the region left for
 * dragging is also where the title is fitted and then centred. The guard tests are tables: one
 * maps a close request and the current state to a decision, the other maps an action to the
 * prompt's texts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "velmora/shell/close_guard.hpp"
#include "velmora/shell/title_bar_layout.hpp"

namespace velmora::shell {
namespace {

using app_state::ShellAction;

foundation::Rect bar(float width) {
    return foundation::Rect{ImVec2(0.0f, 0.0f), ImVec2(width, kTitleBarHeight)};
}

// Takes a width and height rather than a far corner, so the expected numbers read as position and
// size.
void expect_rect(const foundation::Rect& r, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(r.min.x, x);
    EXPECT_FLOAT_EQ(r.min.y, y);
    EXPECT_FLOAT_EQ(r.width(), w);
    EXPECT_FLOAT_EQ(r.height(), h);
}

TEST(TitleBarLayout, CaptionsClusterAndDragRegion) {
    {
        SCOPED_TRACE("1280 wide, the strip ending at 300");
        // Captions are placed from the right: 1280 − 2 − 46 = 1232 for close, then 46 less for
        // each next one. The cluster ends 4 before minimise, at 1136, and the drag region keeps 14
        // clear on both sides: 300 + 14 = 314 and 1136 − 14 = 1122.
        const TitleBarLayout l = title_bar_layout(bar(1280.0f), 300.0f);
        expect_rect(l.close, 1232.0f, 2.0f, 46.0f, 30.0f);
        expect_rect(l.maximise, 1186.0f, 2.0f, 46.0f, 30.0f);
        expect_rect(l.minimise, 1140.0f, 2.0f, 46.0f, 30.0f);
        EXPECT_FLOAT_EQ(l.cluster_width, 1136.0f);
        ASSERT_TRUE(l.drag);
        EXPECT_FLOAT_EQ(l.drag->min.x, 314.0f);
        EXPECT_FLOAT_EQ(l.drag->max.x, 1122.0f);
        EXPECT_FLOAT_EQ(l.drag->min.y, 0.0f);
        EXPECT_FLOAT_EQ(l.drag->max.y, kTitleBarHeight);
    }
    {
        SCOPED_TRACE("200 wide, the strip ending at 150");
        const TitleBarLayout l = title_bar_layout(bar(200.0f), 150.0f);
        // The captions would leave only 56 here (minimise at 60, less 4), so the cluster width is
        // held at 80; the strip's end at 150 is already past it and no drag region remains.
        EXPECT_FLOAT_EQ(l.cluster_width, 80.0f);
        EXPECT_FALSE(l.drag);
    }
    {
        SCOPED_TRACE("a region exactly 24 wide is left out, 25 kept");
        // The strip's end is worked back from the region's right edge: 1084 + 14 = 1098, and 1122
        // − 1098 is exactly 24. The limit itself is excluded.
        EXPECT_FALSE(title_bar_layout(bar(1280.0f), 1122.0f - 14.0f - 24.0f).drag);
        EXPECT_TRUE(title_bar_layout(bar(1280.0f), 1122.0f - 14.0f - 25.0f).drag);
    }
}

TEST(TitleBarLayout, IconSizeByScale) {
    // The sizes agree with 24 × scale rounded up to the next of 32, 48, 64 and 128: 2.5 gives 60,
    // hence 64, and 3.0 gives 72, hence 128.
    const std::pair<float, std::uint32_t> cases[] = {
        {1.0f, 32}, {1.5f, 48}, {2.0f, 48}, {2.5f, 64}, {3.0f, 128}};
    for (const auto& [scale, px] : cases) {
        EXPECT_EQ(title_icon_px(scale), px) << scale;
    }
}

TEST(TitleBarLayout, GlyphShapes) {
    const GlyphShape restore = caption_glyph(CaptionGlyph::Restore, 100.0f, 20.0f);
    ASSERT_EQ(restore.square_count, 2);
    // The two 8-wide squares are shifted by 3 against each other, and together they span 94.5 to
    // 105.5 and 14.5 to 25.5, a box of 11 centred on (100, 20).
    expect_rect(restore.squares[0], 97.5f, 14.5f, 8.0f, 8.0f);
    expect_rect(restore.squares[1], 94.5f, 17.5f, 8.0f, 8.0f);
    const GlyphShape close = caption_glyph(CaptionGlyph::Close, 100.0f, 20.0f);
    ASSERT_EQ(close.line_count, 2);
    // The second stroke starts 4.5 right of the centre and ends 4.5 below it.
    EXPECT_FLOAT_EQ(close.lines[1].x0, 104.5f);
    EXPECT_FLOAT_EQ(close.lines[1].y1, 24.5f);
    EXPECT_EQ(caption_glyph(CaptionGlyph::Minimise, 0.0f, 0.0f).line_count, 1);
    EXPECT_EQ(caption_glyph(CaptionGlyph::Maximise, 0.0f, 0.0f).square_count, 1);
}

TEST(TitleBarLayout, TitleShrinksAndIsPlaced) {
    const foundation::Rect region{ImVec2(314.0f, 0.0f), ImVec2(614.0f, 34.0f)};  // W 300
    {
        SCOPED_TRACE("400 wide at 12.5 in 300: down to 9 in eight layouts");
        int calls = 0;
        // The size falls from 12.5 in steps of 0.5. At 9.5 the title is 304 wide, still over 300;
        // at 9 it is 288 and fits, the eighth size tried. The counter confirms that the reported
        // layouts equal the real measuring calls.
        const TitleFit fit = fit_title(
            [&](float size) {
                ++calls;
                return 400.0f * size / 12.5f;
            },
            region.width());
        EXPECT_FLOAT_EQ(fit.size, 9.0f);
        EXPECT_EQ(fit.layouts, 8);
        EXPECT_EQ(calls, 8);
        EXPECT_LE(fit.width, 300.0f);
    }
    {
        SCOPED_TRACE("600 wide: size 9 and still too wide, starting at the region's left");
        // At the least size, 9, the width is 600 × 9 / 12.5 = 432, so shrinking stops with the
        // title still too wide. Its centre is then 314 + 216 = 530, which keeps the beginning of
        // the title visible.
        const TitleFit fit = fit_title([](float size) { return 600.0f * size / 12.5f; }, 300.0f);
        EXPECT_FLOAT_EQ(fit.size, 9.0f);
        EXPECT_EQ(fit.layouts, 8);
        EXPECT_GT(fit.width, 300.0f);
        EXPECT_FLOAT_EQ(title_centre_x(bar(1280.0f), region, fit.width),
                        region.min.x + fit.width / 2.0f);
    }
    {
        SCOPED_TRACE("a title that fits is laid out once");
        EXPECT_EQ(fit_title([](float) { return 100.0f; }, 300.0f).layouts, 1);
    }
    {
        SCOPED_TRACE("200 wide: centred on the bar, or pushed right of the menus");
        const foundation::Rect wide{ImVec2(314.0f, 0.0f), ImVec2(1122.0f, 34.0f)};
        // The bar's centre, 640, is used while the title's 540 to 740 lies inside the region.
        // Otherwise the title is moved just enough to touch an edge: 700 + 100 = 800 on the left,
        // 500 − 100 = 400 on the right.
        EXPECT_FLOAT_EQ(title_centre_x(bar(1280.0f), wide, 200.0f), 640.0f);
        const foundation::Rect right{ImVec2(700.0f, 0.0f), ImVec2(1122.0f, 34.0f)};
        EXPECT_FLOAT_EQ(title_centre_x(bar(1280.0f), right, 200.0f), 800.0f);
        const foundation::Rect left{ImVec2(100.0f, 0.0f), ImVec2(500.0f, 34.0f)};
        EXPECT_FLOAT_EQ(title_centre_x(bar(1280.0f), left, 200.0f), 400.0f);
    }
    EXPECT_EQ(title_text("ballad.velmora", true), "ballad.velmora \u2022");
    EXPECT_EQ(title_text("ballad.velmora", false), "ballad.velmora");
}

TEST(CloseGuard, CloseDecision) {
    struct Case {
        const char* what;
        CloseInputs in;
        bool cancel;
        std::optional<ShellAction> pending;
    };
    // The inputs are, in order, close requested, unsaved changes, the pending action and the quit
    // latch. Unsaved changes cancel the close and make Quit pending, replacing a pending New or
    // Open. A close requested while Quit is already pending goes through, as does one with the
    // latch set.
    const Case cases[] = {
        {"no request", {false, true, std::nullopt, false}, false, std::nullopt},
        {"clean", {true, false, std::nullopt, false}, false, std::nullopt},
        {"unsaved, none pending", {true, true, std::nullopt, false}, true, ShellAction::Quit},
        {"unsaved, New pending",
         {true, true, ShellAction::NewDocument, false},
         true,
         ShellAction::Quit},
        {"unsaved, Open pending", {true, true, ShellAction::Open, false}, true, ShellAction::Quit},
        {"unsaved, Quit pending", {true, true, ShellAction::Quit, false}, false, ShellAction::Quit},
        {"Quit latch set", {true, true, std::nullopt, true}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CloseDecision d = close_decision(c.in);
        EXPECT_EQ(d.cancel_close, c.cancel);
        EXPECT_EQ(d.pending, c.pending);
    }
}

TEST(CloseGuard, GuardTexts) {
    const std::string needs =
        "Velmora reads from the project file on disk to {}. Save the current state first.";
    // Works on a copy of the sentence, so the "{}" is still there for the next purpose.
    const auto with = [&](const char* purpose) {
        std::string s = needs;
        s.replace(s.find("{}"), 2, purpose);
        return s;
    };
    struct Case {
        ShellAction action;
        const char* title;
        std::string message;
        std::optional<std::string> discard;
    };
    // The first two actions read the project file on disk, so discarding would not help and they
    // offer no discard label; the other three replace or leave the project and do offer one.
    const Case cases[] = {
        {ShellAction::ImportReference, "Project not saved yet", with("import a reference track"),
         std::nullopt},
        {ShellAction::CompactCache, "Project not saved yet", with("compact the project"),
         std::nullopt},
        {ShellAction::NewDocument, "Unsaved changes",
         "Starting a new project will discard the current one.", "Discard & start new"},
        {ShellAction::Open, "Unsaved changes",
         "Opening another project will discard the current one.", "Discard & open"},
        {ShellAction::Quit, "Unsaved changes", "Quitting will discard the current project.",
         "Discard & quit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        const GuardTexts t = guard_texts(c.action);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.message, c.message);
        EXPECT_EQ(t.discard, c.discard);
    }
}

}  // namespace
}  // namespace velmora::shell
