// Step 9 of the frame: the custom title bar "velmora_csd" (program icon,
// menu strip, project title in the drag region, caption buttons) or, with
// the custom frame off, the plain menu bar "menu".

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "velmora/app/velmora_app.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/sense_area.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/image/png.hpp"
#include "velmora/main_window/main_window_layout.hpp"
#include "velmora/main_window/window_title.hpp"
#include "velmora/shell/title_bar_layout.hpp"
#include "view/panel_window.hpp"

extern "C" {
// C linkage keeps the symbol names unmangled. The arrays are declared without a bound, so sizeof
// cannot be used on them and each one has its size beside it.
extern const unsigned char velmora_titlebar_icon_32_png[];
extern const unsigned long long velmora_titlebar_icon_32_png_size;
extern const unsigned char velmora_titlebar_icon_48_png[];
extern const unsigned long long velmora_titlebar_icon_48_png_size;
extern const unsigned char velmora_titlebar_icon_64_png[];
extern const unsigned long long velmora_titlebar_icon_64_png_size;
extern const unsigned char velmora_titlebar_icon_128_png[];
extern const unsigned long long velmora_titlebar_icon_128_png_size;
}

namespace velmora::app {

namespace mw = main_window;

namespace {

constexpr const char* kTitleBarId = "velmora_csd";
constexpr const char* kMenuBarId = "menu";
// In points. It is also the bar's height on the first frame, when no measured height is stored
// yet.
constexpr float kMenuBarMinHeight = 20.0f;

// Never returns zero or less, because the callers divide by it.
float ui_scale() {
    const float scale = foundation::toolkit().scale;
    return scale > 0.0f ? scale : 1.0f;
}

// Panels are laid out in points while ImGui reports pixels: a display of 2400 by 1600 at scale 2
// gives a rectangle of 1200 by 800.
foundation::Rect window_points() {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float scale = ui_scale();
    return foundation::Rect{ImVec2(0.0f, 0.0f), ImVec2(size.x / scale, size.y / scale)};
}

// A size other than 32, 48 or 64 gets the 128-pixel picture, so there is always an icon to decode.
std::span<const std::uint8_t> embedded_icon(std::uint32_t px) {
    const auto span = [](const unsigned char* bytes, unsigned long long size) {
        return std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(size));
    };
    switch (px) {
        case 32:
            return span(velmora_titlebar_icon_32_png, velmora_titlebar_icon_32_png_size);
        case 48:
            return span(velmora_titlebar_icon_48_png, velmora_titlebar_icon_48_png_size);
        case 64:
            return span(velmora_titlebar_icon_64_png, velmora_titlebar_icon_64_png_size);
        default:
            return span(velmora_titlebar_icon_128_png, velmora_titlebar_icon_128_png_size);
    }
}

// The icon's texture of `px` pixels, decoded and uploaded on first use. The
// decoder expands any PNG to 8-bit RGBA, so the header is read first.
platform::TextureId titlebar_icon(foundation::UiMemory& memory, platform::TextureFactory& textures,
                                  std::uint32_t px) {
    // The size is part of the key, so a new content scale loads its own texture instead of reusing
    // one made for another size.
    const std::string id = fmt::format("velmora_owned_titlebar_icon_{}", px);
    if (const auto texture = memory.texture(id)) {
        return *texture;
    }
    const std::span<const std::uint8_t> png = embedded_icon(px);
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes are the 8 of the signature and the 25 of the IHDR chunk: length 4, type 4, data 13
    // and checksum 4. The type therefore stands at bytes 12 to 15. The length is tested first, so
    // the comparisons and the reads of bytes 24 and 25 stay within the data.
    if (png.size() < 33 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin()) ||
        !std::equal(png.begin() + 12, png.begin() + 16, "IHDR")) {
        diagnostics::panic("embedded Velmora title-bar icon must be readable");
    }
    constexpr std::uint8_t kRgba = 6;
    // After the width at byte 16 and the height at byte 20 come the bit depth at 24 and the colour
    // type at 25, where 6 means RGB with alpha. The decoder would accept other formats, so only
    // this test holds the icon to 8-bit RGBA.
    if (png[24] != 8 || png[25] != kRgba) {
        diagnostics::panic("embedded Velmora title-bar icon must decode");
    }
    const auto image = image::decode_png_rgba(png);
    if (!image) {
        diagnostics::panic("embedded Velmora title-bar icon must decode");
    }
    const auto texture = textures.create_rgba(image->width, image->height, image->pixels);
    if (!texture) {
        diagnostics::panic("embedded Velmora title-bar icon must decode");
    }
    // Stored only once the upload has succeeded, so later frames return at the lookup above
    // without decoding again.
    memory.set_texture(id, *texture);
    return *texture;
}

foundation::Rect to_screen(const foundation::Rect& r, float scale) {
    return view::to_screen(r, scale);
}

// One caption button: its hover fill and glyph; answers its click.
bool caption_button(const char* id, const foundation::Rect& points, shell::CaptionGlyph glyph,
                    bool is_close, float scale) {
    // The button's place arrives in points, while pointer sensing and painting work in pixels.
    const foundation::Rect rect = to_screen(points, scale);
    const foundation::PointerResponse r = foundation::sense_area(id, rect);
    foundation::Painter painter(ImGui::GetWindowDrawList());
    // Chosen even when the button is not hovered and nothing is filled here, because the Restore
    // glyph paints its front square with this colour to match what lies behind it.
    const foundation::Rgba background = !r.hovered ? shell::kBarFill
                                        : is_close ? shell::kCloseHoverFill
                                                   : shell::kCaptionHoverFill;
    if (r.hovered) {
        painter.fill_rect(rect, background);
    }
    const foundation::Rgba ink =
        is_close && r.hovered ? shell::kCloseHoverGlyph : shell::kGlyphColour;
    const ImVec2 c = rect.centre();
    // The glyph is shaped around the button's centre in points, and its lines and squares are
    // scaled back to pixels as they are drawn.
    const shell::GlyphShape shape = shell::caption_glyph(glyph, c.x / scale, c.y / scale);
    for (int i = 0; i < shape.line_count; ++i) {
        const auto& l = shape.lines[i];
        painter.line(ImVec2(l.x0 * scale, l.y0 * scale), ImVec2(l.x1 * scale, l.y1 * scale), ink,
                     shell::kGlyphStroke);
    }
    // The order of the squares matters: square 1 is painted after square 0 and so ends up on top.
    for (int i = 0; i < shape.square_count; ++i) {
        const foundation::Rect square = to_screen(shape.squares[i], scale);
        if (glyph == shell::CaptionGlyph::Restore && i == 1) {
            // The front square hides the back one behind it.
            painter.fill_rect(square.expanded(0.5f * scale), background);
        }
        painter.stroke_rect(square, ink, shell::kGlyphStroke, foundation::StrokeSide::Outside);
    }
    return r.clicked;
}

}  // namespace

// Sets frame.chrome_height and draws one of the two bars. With the custom frame it also acts on
// the close button, and only after show_title_bar has returned, when the bar's window and styles
// are finished.
void VelmoraApp::frame_title_bar() {
    const foundation::Rect window = window_points();
    if (settings.custom_frame) {
        frame.chrome_height = shell::kTitleBarHeight;
        const main_window::ProjectTitle title = main_window::project_title(
            mw::project_display_name(project_path, document->name), project_path, edit.unsaved);
        const foundation::Rect bar = mw::PanelLayout(window).carve(
            {kTitleBarId, mw::PanelSide::Top, shell::kTitleBarHeight, shell::kTitleBarHeight});
        if (show_title_bar(bar, title)) {
            // With unsaved edits the click only sets the pending action, which makes
            // frame_close_guard put up its question; without them Quit runs at once.
            if (edit.unsaved) {
                pending_action = app_state::ShellAction::Quit;
            } else {
                run_action(app_state::ShellAction::Quit);
            }
        }
        return;
    }
    // Uses the height that show_os_menu_bar measured on the frame before. With nothing stored the
    // 0 is raised to 20, while a stored 27 is used as it is.
    frame.chrome_height =
        std::max(kMenuBarMinHeight, frame.memory.get_or(FrameFields::kMenuBarHeight, 0.0f));
    show_os_menu_bar();
}

// Returns whether the close button was clicked and leaves acting on it to the caller. The order
// inside is fixed: the menus are drawn first, because the place where they end decides how much
// room is left for the drag region.
bool VelmoraApp::show_title_bar(const foundation::Rect& bar,
                                const main_window::ProjectTitle& title) {
    const float scale = ui_scale();
    // The menu bar fills the whole bar, so the menu buttons sit on its middle.
    const float pad_y =
        std::max(0.0f, (shell::kTitleBarHeight * scale - ImGui::GetFontSize()) / 2.0f);
    // ImGui makes a menu bar as high as the font plus twice this padding. For a bar of 36 pixels
    // and a font of 16 the padding is 10, and 16 + 2 * 10 fills the 36. A font taller than the bar
    // gives 0 instead of a negative padding.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(7.0f * scale, pad_y));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1.0f * scale, 1.0f * scale));
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, foundation::to_imu32(shell::kBarFill));
    ImGui::PushStyleColor(ImGuiCol_Header, foundation::to_imu32(shell::kCaptionHoverFill));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, foundation::to_imu32(shell::kCaptionHoverFill));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, foundation::to_imu32(shell::kCaptionHoverFill));
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    bool close = false;
    {
        // The panel lives in this inner block, so it is destroyed before the styles pushed above
        // are popped.
        const view::PanelWindow panel(
            kTitleBarId, bar, mw::Margins{0.0f, 0.0f}, shell::kBarFill, mw::PanelSide::Top,
            ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollWithMouse);
        if (ImGui::BeginMenuBar()) {
            const foundation::Rect b = to_screen(bar, scale);
            // Read once, so the glyph, the click on the button and a double click on the bar all
            // go by the same state within a frame.
            const bool maximised = services_.platform.window.is_maximised();
            // Kept because the icon cell moves the cursor; the separator and the menus are put
            // back on this line.
            const float row_y = ImGui::GetCursorScreenPos().y;

            // The program icon in its cell, which moves the window too.
            const foundation::Rect cell{
                ImVec2(b.min.x, b.min.y + shell::kCaptionInset * scale),
                ImVec2(b.min.x + shell::kIconCellWidth * scale,
                       b.min.y + (shell::kCaptionInset + shell::kIconCellHeight) * scale)};
            // The icon and the separator in a group on the row's top, so the
            // menu titles after it keep the row's line: each title's text on
            // the bar's middle, the first as the others.
            ImGui::BeginGroup();
            const foundation::PointerResponse icon = foundation::sense_area("titlebar.icon", cell);
            foundation::show_hover_text("Velmora");
            // The picture is chosen by the window's content scale, while its size on screen
            // follows the toolkit's scale.
            const std::uint32_t px =
                shell::title_icon_px(services_.platform.window.content_scale());
            const platform::TextureId texture =
                titlebar_icon(frame.memory, services_.platform.textures, px);
            const ImVec2 c = cell.centre();
            const float half = shell::kIconSize * scale / 2.0f;
            const auto image =
                reinterpret_cast<ImTextureID>(texture);  // NOLINT(performance-no-int-to-ptr)
            // Half the icon's size to each side of the cell's centre: with a half of 8 and a
            // centre at 20 it spans 12 to 28.
            ImGui::GetWindowDrawList()->AddImage(
                image, ImVec2(c.x - half, c.y - half), ImVec2(c.x + half, c.y + half),
                ImVec2(shell::kIconUvInset, shell::kIconUvInset),
                ImVec2(1.0f - shell::kIconUvInset, 1.0f - shell::kIconUvInset));
            handle_drag_region(icon, maximised);
            ImGui::SetCursorScreenPos(ImVec2(cell.max.x, row_y));
            ImGui::Separator();
            // Read before EndGroup, after which the last item would be the whole group and no
            // longer the separator.
            const float separator_end = ImGui::GetItemRectMax().x;
            ImGui::EndGroup();
            // The first title's hover fill starts at the separator: a menu
            // title's text sits half the toolkit's item spacing after where
            // the title begins, and its fill reaches as far again before it.
            ImGui::SameLine(0.0f, 0.0f);
            // With an item spacing of 8 and a separator that ends at 50, the first title begins at
            // 54. Rounding down keeps the offset in whole pixels, so a spacing of 7 gives 3.
            ImGui::SetCursorScreenPos(
                ImVec2(separator_end + std::floor(foundation::toolkit().style.ItemSpacing.x * 0.5f),
                       row_y));

            // The slot of the menu strip.
            menustrip();
            // The cursor now stands after the last menu; its place is turned into points for
            // title_bar_layout.
            const float strip_end = ImGui::GetCursorScreenPos().x / scale;

            const shell::TitleBarLayout layout = shell::title_bar_layout(bar, strip_end);
            if (caption_button("titlebar.min", layout.minimise, shell::CaptionGlyph::Minimise,
                               false, scale)) {
                services_.platform.window.minimise();
            }
            // The glyph and the action go together: a maximised window shows Restore and is
            // restored, any other shows Maximise and is maximised.
            if (caption_button(
                    "titlebar.max", layout.maximise,
                    maximised ? shell::CaptionGlyph::Restore : shell::CaptionGlyph::Maximise, false,
                    scale)) {
                if (maximised) {
                    services_.platform.window.restore();
                } else {
                    services_.platform.window.maximise();
                }
            }
            // Only noted here. The function returns it after the menu bar, the panel and the
            // styles have been closed, so quitting never starts in the middle of them.
            close = caption_button("titlebar.close", layout.close, shell::CaptionGlyph::Close, true,
                                   scale);

            // If the layout leaves no drag region, the title is not drawn either, as it is placed
            // within that region.
            if (layout.drag) {
                const foundation::Rect region = to_screen(*layout.drag, scale);
                const foundation::PointerResponse drag =
                    foundation::sense_area("titlebar.drag", region);
                // A project without a path gets no hover text.
                if (title.path) {
                    foundation::show_hover_text(title.path->string());
                }
                handle_drag_region(drag, maximised);
                const std::string text = shell::title_text(title.title, title.dirty);
                if (!text.empty()) {
                    foundation::Painter painter(ImGui::GetWindowDrawList());
                    // The callback measures the title at whatever size fit_title asks for and
                    // divides by the scale, so its widths compare with the drag region's, which is
                    // in points.
                    const shell::TitleFit fit = shell::fit_title(
                        [&](float size) {
                            return painter
                                       .measure(text, {foundation::FontFamily::Proportional, size})
                                       .x /
                                   scale;
                        },
                        layout.drag->width());
                    const float cx = shell::title_centre_x(bar, *layout.drag, fit.width);
                    // Keeps a title that is still too wide from running over the menus or the
                    // caption buttons.
                    painter.push_clip(region);
                    painter.text(ImVec2(cx * scale, b.centre().y), foundation::TextAnchor::Centre,
                                 text, {foundation::FontFamily::Proportional, fit.size},
                                 title.dirty ? shell::kDirtyTitleColour : shell::kGlyphColour);
                    painter.pop_clip();
                }
            }
            ImGui::EndMenuBar();
        }
        // The bar's 1-point frame, over the menu buttons' hover fills. The
        // menu bar lies outside the window's content clip.
        const foundation::Rect frame_rect = to_screen(bar, scale);
        // The false makes this rectangle replace the current clip instead of being cut down by it.
        ImGui::PushClipRect(frame_rect.min, frame_rect.max, false);
        foundation::Painter(ImGui::GetWindowDrawList())
            .stroke_rect(frame_rect, shell::kBarHairline, 1.0f, foundation::StrokeSide::Inside);
        ImGui::PopClipRect();
    }
    // The counts must match the five colours and two style variables pushed at the top; a push
    // added there needs its pop here, or the style leaks into later windows.
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);
    return close;
}

// Needs frame.chrome_height, which frame_title_bar sets just before the call. It measures the row
// as drawn and stores the result for the next frame, so a change of font or scale reaches the
// layout one frame late.
void VelmoraApp::show_os_menu_bar() {
    const foundation::Rect bar =
        mw::PanelLayout(window_points())
            .carve({kMenuBarId, mw::PanelSide::Top, frame.chrome_height, kMenuBarMinHeight});
    const view::PanelWindow panel(kMenuBarId, bar, mw::kPanelMargins,
                                  foundation::toolkit().theme.panel_fill, mw::PanelSide::Top,
                                  ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollWithMouse);
    if (ImGui::BeginMenuBar()) {
        menustrip();
        ImGui::EndMenuBar();
    }
    // One interactive row: the bar's own height, margins included.
    const float height = (ImGui::GetFrameHeight() / ui_scale()) + 2.0f * mw::kPanelMargins.y;
    frame.memory.set(FrameFields::kMenuBarHeight, height);
}

// Both bars call this, so the custom frame and the plain menu bar offer the same menus.
void VelmoraApp::menustrip() {
    show_menus();
}

// Serves both the program icon and the title's drag region: dragging moves the window, and a
// double click switches between maximised and restored.
void VelmoraApp::handle_drag_region(const foundation::PointerResponse& response, bool maximised) {
    platform::WindowShell& window = services_.platform.window;
    if (response.dragged || response.drag_stopped) {
        // The window follows the pointer; once moved, the pointer is back over
        // the grab point, so the next frame's travel is the next step only.
        // A motion that arrives with the release is the last step.
        const float scale = ui_scale();
        // Measured from the press position, not from the last frame. A press at (100, 10) with the
        // pointer at (112, 10) is a travel of 12 pixels, which at scale 2 moves the window by 6
        // points.
        const ImVec2 travel(response.pointer_pos.x - response.press_pos.x,
                            response.pointer_pos.y - response.press_pos.y);
        // A held but motionless pointer sends no move request.
        if (travel.x != 0.0f || travel.y != 0.0f) {
            window.move_by(travel.x / scale, travel.y / scale);
        }
    }
    if (response.double_clicked) {
        if (maximised) {
            window.restore();
        } else {
            window.maximise();
        }
    }
}

}  // namespace velmora::app
