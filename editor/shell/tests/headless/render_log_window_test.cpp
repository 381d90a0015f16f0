/*
 * Drives the render log window, the developer tools window and the debug progress controls in
 * headless frames, and reads the results back from probes, painted texts and the shared records.
 * For the log, a test pushes lines into a RenderProgress, the window draws from it, and clicks
 * write the filters, the cleared log and the open flag back into the same record. Row counts and
 * the scroll position are read as probe texts, so lists are checked without counting painted
 * lines. Most checks need a second frame, because a new window is hidden in its first one.
 */
#include <gtest/gtest.h>

#include <string>

#include <imgui.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/dev_tools.hpp"
#include "velmora/shell/render_log.hpp"
#include "velmora/ui_testing/fake_platform.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::shell {
namespace {

using foundation::Rect;
using settings::RenderLogLevel;
using ui_testing::HeadlessUi;

const foundation::ProbedItem& probe(const HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    EXPECT_NE(item, nullptr) << name;
    static const foundation::ProbedItem none;
    return item != nullptr ? *item : none;
}

// A missing item and an item without text give the same placeholder, so a comparison fails with a
// message and not with a null dereference.
std::string probe_text(const HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    return item != nullptr && item->text ? *item->text : std::string("(none)");
}

// The style the frame's label `text` was drawn in, as the paint recorder saw it.
foundation::TextStyle text_style(const HeadlessUi& ui, std::string_view text) {
    for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
        if (t.text == text) {
            return t.style;
        }
    }
    // The failure is recorded without ending the test, and the caller goes on with a default
    // style.
    ADD_FAILURE() << "no label " << text;
    return {};
}

ImVec2 close_button(const Rect& window) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Rebuilds the place of ImGui's close button from the style: the title bar is the font size
    // plus the padding above and below, and the button is a square of the font size set in from
    // the right edge. With font size 13, padding (4, 3) and a window corner at (500, 100), the bar
    // is 19 high and the centre is (489.5, 109.5). It reads the current ImGui context, so a
    // HeadlessUi must be alive.
    const float bar = ImGui::GetFontSize() + (style.FramePadding.y * 2.0f);
    return ImVec2(window.max.x - style.FramePadding.x - (ImGui::GetFontSize() * 0.5f),
                  window.min.y + (bar * 0.5f));
}

struct LogFixture {
    settings::RenderProgress progress;
    ui_testing::FakeClipboard clipboard;
    // Some messages below hold paths under this home folder; the copied text and the tooltip must
    // still give them in full.
    void draw() { show_render_log(progress, settings::UiLanguage::English, clipboard, "/home/u"); }
};

TEST(RenderLogWindow, OpensAtItsSizeCopiesClearsAndCloses) {
    HeadlessUi ui;
    LogFixture f;
    f.progress.log_window_open = true;
    f.progress.push_target(RenderLogLevel::Info, "a::b::c", "wrote /home/u/x/y/z.wav");
    f.progress.push_target(RenderLogLevel::Progress, std::nullopt, "50%  bake");
    f.progress.hook_timings["hook"] = 2.0;
    ui.frame([&] { f.draw(); });
    ui.frame();
    const Rect window = probe(ui, "render_log.window").rect;
    EXPECT_EQ(window.width(), kLogWindowWidth);
    EXPECT_EQ(window.height(), kLogWindowHeight);
    EXPECT_EQ(probe_text(ui, "render_log.rows"), "1");  // Info+ hides the progress line

    ui.click(probe(ui, "render_log.copy_all").rect.centre());
    ASSERT_TRUE(f.clipboard.text);
    // Comparing with the same function that formats the log leaves the layout open to change. The
    // next check pins what matters, the complete path.
    EXPECT_EQ(*f.clipboard.text, copy_all_text(f.progress));
    EXPECT_NE(f.clipboard.text->find("wrote /home/u/x/y/z.wav"), std::string::npos);

    ui.click(probe(ui, "render_log.clear").rect.centre());
    EXPECT_TRUE(f.progress.log.empty());
    // Clearing removes the lines only; the timing put in for the hook stays.
    EXPECT_EQ(f.progress.hook_timings.size(), 1u);
    ui.frame();
    EXPECT_EQ(probe_text(ui, "render_log.empty"), "No events");
    EXPECT_EQ(text_style(ui, "No events").family, foundation::FontFamily::Italic);

    // The window is probed again because the click needs its present rectangle.
    ui.click(close_button(probe(ui, "render_log.window").rect));
    EXPECT_FALSE(f.progress.log_window_open);
    // Closing clears the flag during the click, and one more frame is drawn before the window is
    // expected to be gone.
    ui.frame();
    EXPECT_EQ(ui.probe("render_log.window"), nullptr);
}

TEST(RenderLogWindow, FiltersNarrowTheRows) {
    HeadlessUi ui;
    LogFixture f;
    f.progress.log_window_open = true;
    f.progress.push_target(RenderLogLevel::Info, std::nullopt, "first line");
    f.progress.push_target(RenderLogLevel::Info, std::nullopt, "second line");
    f.progress.push_target(RenderLogLevel::Warn, std::nullopt, "a warning");
    ui.frame([&] { f.draw(); });
    ui.frame();
    EXPECT_EQ(probe_text(ui, "render_log.rows"), "3");

    // "Warn+" from the level box's list.
    ui.click(probe(ui, "render_log.level").rect.centre());
    // The list opens as a popup, which needs this frame before its entries can be clicked.
    ui.frame();
    const Rect box = probe(ui, "render_log.level").rect;
    const float row = ImGui::GetTextLineHeightWithSpacing();
    // The entries have no probes, so the click is aimed by arithmetic: past the list's top
    // padding, then three and a half rows down, the middle of the fourth entry. With a padding of
    // 8 and rows of 17, that is 67.5 below the box. An entry added before Warn+ would shift the
    // target.
    ui.click(ImVec2(box.min.x + 8.0f, box.max.y + ImGui::GetStyle().WindowPadding.y + 3.5f * row));
    EXPECT_EQ(f.progress.level_filter, settings::RenderLogFilter::WarnUp);
    ui.frame();
    EXPECT_EQ(probe_text(ui, "render_log.rows"), "1");

    // The level is set back directly so that the text filter alone accounts for the next row
    // count.
    f.progress.level_filter = settings::RenderLogFilter::InfoUp;
    ui.click(probe(ui, "render_log.filter").rect.centre());
    // The typed capitals must find the lower-case "second line", so the filter ignores case.
    ui.text("SECOND");
    ui.frame();
    EXPECT_EQ(f.progress.filter_text, "SECOND");
    EXPECT_EQ(probe_text(ui, "render_log.rows"), "1");
}

TEST(RenderLogWindow, FollowsTheEndAndNotesDroppedLines) {
    HeadlessUi ui;
    LogFixture f;
    f.progress.log_window_open = true;
    for (int i = 0; i < 500; ++i) {
        f.progress.push_target(RenderLogLevel::Info, std::nullopt, "line " + std::to_string(i));
    }
    ui.frame([&] { f.draw(); });
    ui.advance(0.1f);
    EXPECT_EQ(probe_text(ui, "render_log.dropped"), "… 100 earlier lines dropped");
    EXPECT_EQ(text_style(ui, "… 100 earlier lines dropped"),
              (foundation::TextStyle{foundation::FontFamily::Italic, 12.0f}));
    EXPECT_EQ(probe_text(ui, "render_log.scroll"), "end");
    f.progress.push_target(RenderLogLevel::Info, std::nullopt, "new line");
    ui.advance(0.1f);
    EXPECT_EQ(probe_text(ui, "render_log.scroll"), "end");

    // Scrolled up, the view stays there when a line arrives.
    ui.move(probe(ui, "render_log.list").rect.centre());
    // The pointer was moved over the list first because ImGui sends the wheel to the window under
    // it. A positive amount scrolls up.
    ui.wheel(5.0f);
    ui.advance(0.1f);
    EXPECT_EQ(probe_text(ui, "render_log.scroll"), "up");
    f.progress.push_target(RenderLogLevel::Info, std::nullopt, "another line");
    ui.advance(0.1f);
    EXPECT_EQ(probe_text(ui, "render_log.scroll"), "up");
}

// A line cut short shows its whole message while the pointer rests on it,
// wrapped so that it lies within the main window, however small.
TEST(RenderLogWindow, AHoveredLineReadsWholeWithinTheMainWindow) {
    const std::string message =
        "Saved /home/u/Projects/Đêm thánh vô cùng/song.velmora; Voice 1 has no render source: no "
        "installed language module for vi";
    // Each size gets its own UI and log, so neither the window's place nor the tooltip's measured
    // size carries over.
    for (const ImVec2 size :
         {ImVec2(1280.0f, 800.0f), ImVec2(640.0f, 480.0f), ImVec2(500.0f, 400.0f)}) {
        SCOPED_TRACE(::testing::Message() << size.x << " x " << size.y);
        HeadlessUi ui;
        ui.set_display_size(size);
        LogFixture f;
        f.progress.log_window_open = true;
        f.progress.push_target(RenderLogLevel::Warn, std::nullopt, message);
        ui.frame([&] { f.draw(); });
        ui.frame();
        ui.move(probe(ui, "render_log.message.warn").rect.centre());
        // The tooltip's first frame measures it; the next one shows it.
        ui.frame();
        ui.frame();
        const foundation::ProbedItem& tip = probe(ui, "render_log.hover");
        EXPECT_EQ(tip.hover_text, message);
        const Rect display{ImVec2(0.0f, 0.0f), size};
        // The width must be above 0 because an empty rectangle at the origin would satisfy the
        // four bounds by itself.
        EXPECT_TRUE(tip.rect.width() > 0.0f && tip.rect.min.x >= display.min.x &&
                    tip.rect.max.x <= display.max.x && tip.rect.min.y >= display.min.y &&
                    tip.rect.max.y <= display.max.y)
            << "the tooltip at (" << tip.rect.min.x << ", " << tip.rect.min.y << ")-("
            << tip.rect.max.x << ", " << tip.rect.max.y << ")";
        bool drawn = false;
        for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
            // Only a text equal to the whole message counts, which passes over a row that was cut
            // short. Its edges are then held against the tooltip, so text running out of the box
            // fails even when the box itself fits.
            if (t.text == message) {
                drawn = true;
                EXPECT_GE(t.rect.min.x, tip.rect.min.x);
                EXPECT_LE(t.rect.max.x, tip.rect.max.x);
            }
        }
        EXPECT_TRUE(drawn) << "the whole message is drawn";
    }
}

TEST(DevToolsWindow, PlacedAtItsCornerWithTheMemoryPanel) {
    HeadlessUi ui;
    dev_tools::PanelFlags panels;
    bool logs = false;
    FrameMsStats stats;
    // This single sample of 4 ms is where the "ImGui 4.00" in the window text comes from.
    stats.record(0.0, 4.0f);
    IoSnapshot snapshot;
    ui.frame([&] { dev_tools::show(panels, logs, stats, snapshot, 7); });
    // A new window is hidden in its first frame; its height follows its
    // content a frame later, and the timing line's wrap follows the width its
    // scroll bar leaves, so it settles in the frames after.
    for (int i = 0; i < 4; ++i) {
        ui.frame();
    }
    // Held by value, so the height printed after the tick's click is the one measured here,
    // whatever later frames record.
    const foundation::ProbedItem window = probe(ui, "dev_tools.window");
    EXPECT_EQ(window.rect.min.x, dev_tools::kWindowX);
    EXPECT_EQ(window.rect.min.y, dev_tools::kWindowY);
    EXPECT_EQ(window.rect.width(), dev_tools::kWindowWidth);
    ASSERT_TRUE(window.text);
    EXPECT_TRUE(window.text->starts_with("ImGui 4.00"));
    EXPECT_EQ(probe_text(ui, "dev_tools.running"), "idle");
    EXPECT_EQ(ui.probe("dev_tools.pending"), nullptr);

    const Rect tick = probe(ui, "dev_tools.memory").rect;
    ui.click(tick.centre());
    EXPECT_TRUE(panels.memory) << tick.min.x << "," << tick.min.y << " " << tick.max.x << ","
                               << tick.max.y << " window h " << window.rect.height();
    ui.frame();
    const Rect memory = probe(ui, "dev_tools.memory_window").rect;
    // The close button and the tick box work on the same flag, so closing the panel must also
    // clear the tick.
    ui.click(close_button(memory));
    EXPECT_FALSE(panels.memory);
    ui.frame();
    EXPECT_EQ(ui.probe("dev_tools.memory_window"), nullptr);

    // Resizable from its corner: wider, and as high as its content whatever
    // the drag.
    const Rect before = probe(ui, "dev_tools.window").rect;
    // Two pixels inside the corner, so that the drag starts on the resize grip and not beside the
    // window.
    const ImVec2 corner(before.max.x - 2.0f, before.max.y - 2.0f);
    // The drag asks for both directions: 100 more in width, which is granted in full, and 600 more
    // in height, which must change nothing.
    ui.drag(corner, ImVec2(corner.x + 100.0f, corner.y + 600.0f));
    ui.frame();
    const Rect after = probe(ui, "dev_tools.window").rect;
    EXPECT_EQ(after.width(), before.width() + 100.0f);
    EXPECT_EQ(after.height(), before.height());
    EXPECT_LE(after.height(), dev_tools::kWindowMaxHeight);
}

TEST(DebugProgressControls, SliderStepsAndEvents) {
    HeadlessUi ui;
    settings::RenderProgress progress;
    foundation::UiMemory memory;
    ui.frame([&] { show_debug_progress_controls(progress, memory); });
    ui.frame();

    const Rect slider = probe(ui, "debug.fraction").rect;
    ui.click(ImVec2(slider.min.x + 0.75f * slider.width(), slider.centre().y));
    ASSERT_TRUE(progress.progress_override);
    // The tolerance covers ImGui's slider mapping, which leaves room for the grab at both ends, so
    // a click at 75% of the width does not give exactly 0.75.
    EXPECT_NEAR(*progress.progress_override, 0.75f, 0.05f);
    // The override is copied into the shown progress at once, and moving the slider adds no log
    // line.
    EXPECT_EQ(progress.progress, *progress.progress_override);
    EXPECT_TRUE(progress.log.empty());

    // The override is dropped first so that the step acts on the plain progress value.
    progress.progress_override.reset();
    // Starts close to the top so that the step has to land on exactly 1.0 and no higher.
    progress.progress = 0.95f;
    ui.click(probe(ui, "debug.step").rect.centre());
    EXPECT_EQ(progress.progress, 1.0f);

    ui.click(probe(ui, "debug.begin").rect.centre());
    ASSERT_FALSE(progress.log.empty());
    EXPECT_EQ(progress.log.back().message, "begin: debug render");

    ui.click(probe(ui, "debug.event").rect.centre());
    // The blanks around the word are there to be trimmed: the log receives "abc".
    ui.text("  abc ");
    ui.key(ImGuiKey_Enter);
    ui.frame();
    EXPECT_EQ(progress.log.back().message, "abc");
    EXPECT_EQ(progress.log.back().level, RenderLogLevel::Info);
    EXPECT_FALSE(progress.log.back().target);
    // Both the stored text and the field on screen must be emptied, or a second Enter would push
    // the same event again.
    EXPECT_EQ(memory.text(kDebugEventText), "");
    EXPECT_EQ(probe_text(ui, "debug.event"), "");

    // Blank text pushes nothing.
    const std::size_t lines = progress.log.size();
    // The field is already empty from the push above, so this press has nothing to add and the log
    // must keep its length.
    ui.click(probe(ui, "debug.push").rect.centre());
    EXPECT_EQ(progress.log.size(), lines);

    ui.click(probe(ui, "debug.open_log").rect.centre());
    EXPECT_TRUE(progress.log_window_open);
}

}  // namespace
}  // namespace velmora::shell
