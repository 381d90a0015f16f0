#include <gtest/gtest.h>

#include <string>

#include <imgui.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/spinner.hpp"
#include "velmora/foundation/text_document.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::foundation {
namespace {

using ui_testing::HeadlessUi;

// The spinner: a square item of twice its radius and one arc in the text
// colour, which turns with the input time and is back after a second.
TEST(BusyAndDocument, TheSpinnerTurnsOnceASecond) {
    HeadlessUi ui;
    ui.set_body([] {
        spinner(8.0f);
        probe_item("spinner");
    });
    ui.frame();
    const Rect item = ui.probe("spinner")->rect;
    EXPECT_FLOAT_EQ(item.width(), 16.0f);
    EXPECT_FLOAT_EQ(item.height(), 16.0f);
    const auto first_arc = [&ui] {
        const auto arcs = ui.recorder().all<Polyline>();
        EXPECT_EQ(arcs.size(), 1U);
        return arcs.empty() ? ImVec2() : arcs[0].points.front();
    };
    const ImVec2 start = first_arc();
    EXPECT_EQ(ui.recorder().all<Polyline>()[0].colour, ui.toolkit().theme.text);

    ui.advance(0.25f);
    const ImVec2 quarter = first_arc();
    EXPECT_GT(std::abs(quarter.x - start.x) + std::abs(quarter.y - start.y), 4.0f);

    // 60 frames of 1/60 s after the first: a whole turn, within a frame's step.
    ui.advance(0.75f);
    const ImVec2 whole = first_arc();
    EXPECT_LT(std::abs(whole.x - start.x) + std::abs(whole.y - start.y), 3.0f);
}

// A document is as tall as its text up to its cap, then scrolls.
TEST(BusyAndDocument, ADocumentFitsItsTextUpToItsCap) {
    const std::string short_text = "One line.";
    std::string long_text;
    for (int i = 0; i < 80; ++i) {
        long_text += "A line of the document that is long enough to wrap in a narrow box.\n";
    }
    const struct {
        const std::string* text;
        bool capped;
    } cases[] = {{&short_text, false}, {&long_text, true}};
    for (const auto& c : cases) {
        HeadlessUi ui;
        ui.set_body([&c] {
            ImGui::SetNextItemWidth(300.0f);
            text_document("doc", *c.text, 200.0f);
            probe_item("doc");
        });
        for (int i = 0; i < 3; ++i) {
            ui.frame();
        }
        const Rect box = ui.probe("doc")->rect;
        if (c.capped) {
            EXPECT_FLOAT_EQ(box.height(), 200.0f);
        } else {
            EXPECT_GT(box.height(), 0.0f);
            EXPECT_LT(box.height(), 60.0f);
        }
    }
}

}  // namespace
}  // namespace velmora::foundation
