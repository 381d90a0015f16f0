// Where chips go and what they paint: the chip's size and paint, the row's
// spacing and wrapping, the palette's spacing, and a chip out of view.

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

#include <gtest/gtest.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/phoneme_palette/editor_layout.hpp"
#include "velmora/phoneme_palette/palette_groups.hpp"
#include "velmora/phoneme_palette/phoneme_editor.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::phoneme_palette {
namespace {

using foundation::Rect;
using phoneme::mora_plan::PhoneRole;
using phoneme::mora_plan::TimedPhonePlan;
using ui_testing::HeadlessUi;

// Picks the fills whose corners equal `r` exactly, with no tolerance. That works for shapes
// painted in the very rectangle their item reports.
std::vector<foundation::FilledRect> fills_in(const HeadlessUi& ui, const Rect& r) {
    std::vector<foundation::FilledRect> out;
    for (const foundation::FilledRect& f : ui.recorder().all<foundation::FilledRect>()) {
        if (f.rect.min.x == r.min.x && f.rect.min.y == r.min.y && f.rect.max.x == r.max.x &&
            f.rect.max.y == r.max.y) {
            out.push_back(f);
        }
    }
    return out;
}

TEST(ChipGeometry, ChipSizeAndPaint) {
    const foundation::Theme theme;
    HeadlessUi ui;
    // The empty phone is included on purpose: it still gets its padding, fill and outline, but no
    // text.
    for (const std::string phone : {"ky", "a", "pau", ""}) {
        SCOPED_TRACE("\"" + phone + "\"");
        foundation::Response response;
        ImVec2 text{};
        ui.frame([&] {
            const foundation::Painter painter(ImGui::GetWindowDrawList());
            text = painter.measure(phone, kChipTextStyle);
            // 5 % 4 is 1, so this also checks that role numbers beyond 3 wrap round to the same
            // colours.
            response = phone_chip(phone, 5);  // Anchor
        });
        // The 14 is a padding of 7 on the left and right, and the 6 is 3 above and below the text.
        EXPECT_FLOAT_EQ(response.rect.width(), text.x + 14.0f);
        EXPECT_FLOAT_EQ(response.rect.height(), text.y + 6.0f);
        const auto fills = fills_in(ui, response.rect);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].colour, (foundation::Rgba{5, 150, 105, 36}));
        EXPECT_EQ(fills[0].rounding, 4.0f);
        const auto strokes = ui.recorder().all<foundation::StrokedRect>();
        // Expecting a single stroke on every pass relies on the recorder holding the latest frame
        // alone.
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].colour, theme.role_anchor);
        EXPECT_EQ(strokes[0].width, 1.0f);
        EXPECT_GE(strokes[0].path.min.x, response.rect.min.x);  // inside
        const auto texts = ui.recorder().all<foundation::Text>();
        if (phone.empty()) {
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].text, phone);
            EXPECT_EQ(texts[0].colour, theme.role_anchor);
            EXPECT_EQ(texts[0].style, kChipTextStyle);
            EXPECT_NEAR(texts[0].rect.min.x, response.rect.min.x + 7.0f, 0.5f);
            EXPECT_NEAR(texts[0].rect.centre().y, response.rect.centre().y, 0.5f);
        }
    }
    {
        SCOPED_TRACE("a click");
        // The count and the rectangle live outside the frame's body because ui.click has to run
        // that body again for the chip to see the mouse. A total of 1 means that press and release
        // together report one click.
        int clicks = 0;
        Rect where;
        ui.frame([&] {
            const foundation::Response r = phone_chip("k", 0);
            where = r.rect;
            clicks += r.clicked ? 1 : 0;
        });
        ui.click(where.centre());
        EXPECT_EQ(clicks, 1);
    }
}

TEST(ChipGeometry, RowsWrapWithTheirGaps) {
    const foundation::Theme theme;
    HeadlessUi ui;
    {
        SCOPED_TRACE("a note's row: 4 apart, wrapped within the width");
        std::vector<TimedPhonePlan> phones;
        // Phones of different lengths give chips of different widths, so the rows do not all break
        // after the same number.
        for (const char* p : {"k", "a", "N", "sh", "i", "cl", "br", "ky", "o", "pau", "u", "ny"}) {
            phones.push_back(TimedPhonePlan{.phone = p, .role = PhoneRole::Pre});
        }
        constexpr float kWidth = 120.0f;
        ImVec2 origin{};
        ui.frame([&] {
            origin = ImGui::GetCursorScreenPos();
            // show_phone_chips takes no width; the pushed item width is what it wraps within.
            ImGui::PushItemWidth(kWidth);
            show_phone_chips(phones);
            ImGui::PopItemWidth();
        });
        std::vector<Rect> chips;
        for (std::size_t i = 0; i < phones.size(); ++i) {
            const foundation::ProbedItem* chip = ui.probe("phonemes.chip.row." + std::to_string(i));
            ASSERT_NE(chip, nullptr) << i;
            chips.push_back(chip->rect);
        }
        EXPECT_EQ(chips[0].min.x, origin.x);
        int wraps = 0;
        for (std::size_t i = 1; i < chips.size(); ++i) {
            EXPECT_LE(chips[i].max.x, origin.x + kWidth) << i;
            // Chips with the same top are in one row and must be 4 apart sideways. Any other top
            // has to mean a new row.
            if (chips[i].min.y == chips[i - 1].min.y) {
                EXPECT_NEAR(chips[i].min.x - chips[i - 1].max.x, 4.0f, 0.01f) << i;
            } else {
                // A new row starts at the origin, 4 below the last. The wrap must also have been
                // needed: if the chip before ends at 100 and this one is 20 wide, 100 + 4 + 20 is
                // 124, which exceeds 120.
                ++wraps;
                EXPECT_FLOAT_EQ(chips[i].min.x, origin.x) << i;
                EXPECT_NEAR(chips[i].min.y - chips[i - 1].max.y, 4.0f, 0.01f) << i;
                // It did not fit after the one before.
                EXPECT_GT(chips[i - 1].max.x + 4.0f + chips[i].width(), origin.x + kWidth) << i;
            }
        }
        // Two wraps make three rows, so the spacing is checked between more than one pair of rows.
        EXPECT_GE(wraps, 2);
        const foundation::ProbedItem* row = ui.probe("phonemes.chip_row");
        ASSERT_NE(row, nullptr);
        // The row's own item must reach down to the last chip, or whatever follows would be laid
        // out over the wrapped rows.
        EXPECT_FLOAT_EQ(row->rect.max.y, chips.back().max.y);
    }
    {
        SCOPED_TRACE("no phones: a dash");
        // An empty list still draws something, so the section does not look as if it had failed to
        // load.
        ui.frame([&] { show_phone_chips({}); });
        const auto texts = ui.recorder().all<foundation::Text>();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "—");
        EXPECT_EQ(texts[0].colour, theme.muted);
    }
    {
        SCOPED_TRACE("the palette: 3 apart, within its frame");
        std::string text;
        ui.frame([&] {
            ImGui::PushItemWidth(272.0f);
            (void)show_phoneme_palette(text);
            ImGui::PopItemWidth();
        });
        const foundation::ProbedItem* frame = ui.probe("phonemes.palette");
        ASSERT_NE(frame, nullptr);
        EXPECT_FLOAT_EQ(frame->rect.width(), 272.0f);
        for (const PaletteGroup& group : kPaletteGroups) {
            // Starts afresh for each group, since the spacing rule holds between chips of one
            // group and not across the heading between two.
            Rect previous{};
            for (std::size_t i = 0; i < group.phones.size(); ++i) {
                const std::string name =
                    "phonemes.chip." + std::string(group.key) + "." + std::string(group.phones[i]);
                const foundation::ProbedItem* chip = ui.probe(name);
                ASSERT_NE(chip, nullptr) << name;
                // Chips have to keep the palette's margin of 8 on both sides, not merely stay
                // inside the frame.
                EXPECT_LE(chip->rect.max.x, frame->rect.max.x - 8.0f) << name;
                EXPECT_GE(chip->rect.min.x, frame->rect.min.x + 8.0f) << name;
                // The same test as for a note's row, with a gap of 3: sideways when the tops
                // agree, downwards when the chip has wrapped.
                if (i > 0 && chip->rect.min.y == previous.min.y) {
                    EXPECT_NEAR(chip->rect.min.x - previous.max.x, 3.0f, 0.01f) << name;
                } else if (i > 0) {
                    EXPECT_NEAR(chip->rect.min.y - previous.max.y, 3.0f, 0.01f) << name;
                }
                previous = chip->rect;
            }
        }
        // The frame: its fill and its stroke inside.
        const auto fills = fills_in(ui, frame->rect);
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].colour, theme.faint_bg);
        EXPECT_EQ(fills[0].rounding, 6.0f);
        // The chips are outlined too, so the frame's stroke is searched for by its colour together
        // with its left and bottom edges.
        bool stroked = false;
        for (const auto& s : ui.recorder().all<foundation::StrokedRect>()) {
            stroked |= s.colour == theme.window_stroke && s.rect.min.x == frame->rect.min.x &&
                       s.rect.max.y == frame->rect.max.y;
        }
        EXPECT_TRUE(stroked);
    }
    {
        SCOPED_TRACE("a chip out of view");
        foundation::Response hidden;
        ImVec2 after{};
        ui.frame([&] {
            ImGui::BeginChild("clip", ImVec2(200.0f, 60.0f));
            // The spacer is 300 high in a child window of 60, which pushes the chip well below the
            // visible part.
            ImGui::Dummy(ImVec2(10.0f, 300.0f));
            hidden = phone_chip("k", 0);
            after = ImGui::GetCursorScreenPos();
            ImGui::EndChild();
        });
        // The chip still reports a real size, its text plus the padding of 14, although it is
        // clipped.
        EXPECT_GT(hidden.rect.width(), 14.0f);
        EXPECT_GT(hidden.rect.min.y, 300.0f);
        EXPECT_TRUE(ui.recorder().all<foundation::FilledRect>().empty());
        EXPECT_TRUE(ui.recorder().all<foundation::Text>().empty());
        // The cursor moves on just as for a visible chip. If a clipped chip took no space, the
        // content's height would change with the scroll position.
        EXPECT_FLOAT_EQ(after.y, hidden.rect.max.y + ImGui::GetStyle().ItemSpacing.y);
    }
}

TEST(ChipGeometry, HeaderAndLegend) {
    const foundation::Theme theme;
    HeadlessUi ui;
    score::ScoreDocument document;
    const score::NoteId id = *document.add_note(0, 480, 60);
    // The override makes the plan report from_override, without which the header would not draw
    // the badge.
    document.note(id)->phoneme_override = "k,a";
    app_state::InspectorState state;
    ui.frame([&] {
        ImGui::PushItemWidth(288.0f);
        (void)show_phoneme_editor(document, state, *document.note(id), {}, {});
        ImGui::PopItemWidth();
    });
    const foundation::ProbedItem* badge = ui.probe("phonemes.badge");
    ASSERT_NE(badge, nullptr);
    const auto fills = fills_in(ui, badge->rect);
    ASSERT_EQ(fills.size(), 1u);
    // The fill is the override colour at alpha 40, while the word checked below has the same
    // colour without a lowered alpha.
    EXPECT_EQ(fills[0].colour, (foundation::Rgba{5, 150, 105, 40}));
    EXPECT_EQ(fills[0].rounding, 3.0f);
    const auto texts = ui.recorder().all<foundation::Text>();
    // Returns a pointer into `texts`, which outlives the calls. A text that was not drawn fails
    // the test and gives null, so callers assert before they use the result.
    const auto text = [&](std::string_view t) -> const foundation::Text* {
        for (const auto& x : texts) {
            if (x.text == t) {
                return &x;
            }
        }
        ADD_FAILURE() << "no text " << t;
        return nullptr;
    };
    const foundation::Text* word = text("override");
    ASSERT_NE(word, nullptr);
    // The 10 and the 2 are the badge's padding, 5 at each side and 1 above and below. One unit of
    // slack is allowed.
    EXPECT_NEAR(word->rect.width() + 10.0f, badge->rect.width(), 1.0f);
    EXPECT_NEAR(word->rect.height() + 2.0f, badge->rect.height(), 1.0f);
    EXPECT_EQ(word->colour, (foundation::Rgba{5, 150, 105}));
    // The legend's swatches, in role order, and their names.
    std::vector<foundation::FilledRect> swatches;
    // The swatches are recognised by their exact size of 8 by 8. Another fill of that size in this
    // section would upset the count of four.
    for (const auto& f : ui.recorder().all<foundation::FilledRect>()) {
        if (f.rect.width() == 8.0f && f.rect.height() == 8.0f) {
            swatches.push_back(f);
        }
    }
    ASSERT_EQ(swatches.size(), 4u);
    // Listed in the order of the role numbers, which is also the order in which the legend paints
    // them.
    const foundation::Rgba roles[] = {theme.role_pre, theme.role_anchor, theme.role_tail,
                                      theme.role_breath};
    const char* names[] = {"pre", "vowel", "tail", "breath"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(swatches[i].colour, roles[i]);
        EXPECT_EQ(swatches[i].rounding, 2.0f);
        const foundation::Text* name = text(names[i]);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->colour, theme.muted);
        // Ties each name to its swatch: it starts to the right of it and shares its centre line.
        EXPECT_GT(name->rect.min.x, swatches[i].rect.max.x);
        EXPECT_NEAR(name->rect.centre().y, swatches[i].rect.centre().y, 1.0f);
    }
}

}  // namespace
}  // namespace velmora::phoneme_palette
