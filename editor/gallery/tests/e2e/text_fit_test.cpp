// Every scene of every gallery program under the test display, checked for
// texts that do not fit: each text a scene draws lies inside its window's
// visible area and inside its cell, unless a view cuts it there on purpose
// under one of the reasons named below; no two texts of one window overlap,
// nor two of two floating windows where they open; a floating window lies
// whole inside the main window, and its close button and a dialog's own
// buttons (Close, Cancel, OK) lie where they can be clicked, drawn or not;
// in a menu, a row's label ends at least the toolkit's item spacing before
// its shortcut, and no text lies under another menu open at once (a submenu
// beside its menu); and a label beside an item's own text (a button's, a
// combo's, a field's) shares its text line. The scenes of the main window
// and of the galleries that hold its floating windows run at the window's
// own size and at smaller ones. The texts and buttons are the ones the
// gallery programs record in their probe files (gallery::probe_lines).

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "velmora/foundation/ui_probe.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/probe_file.hpp"

namespace velmora::gallery {
namespace {

namespace fs = std::filesystem;
using foundation::DrawnText;
using foundation::ReachableButton;
using foundation::Rect;

// The reasons a view gives for cutting a text at its cell or drawing it over
// others (foundation::DrawnOnPurpose), each a rule of the view that draws it.
constexpr std::array<std::string_view, 2> kDrawnOnPurpose{
    // The developer's overlay names the regions it outlines over the roll.
    "piano_roll.debug_overlay",
    // The licence list's scroll area scrolls sideways too, under rows as long
    // as their authors' lists.
    "licences.rows",
};

// Rounding of a laid-out text against its cell's edges.
constexpr float kSlack = 0.5f;
// The gallery windows draw at one pixel per point.
constexpr float kScale = 1.0f;
// Scenes run side by side on the test's display.
constexpr std::size_t kRunsAtOnce = 3;

// The smaller window sizes the scenes of the galleries named here run at
// too, besides the window's own: sizes a singer works at, down to the
// smallest where every floating window must still lie whole in the main
// window, its close button and its own buttons in reach.
constexpr std::array<std::string_view, 3> kSmallerWindows{"800x600", "640x480", "500x400"};
constexpr std::array<std::string_view, 4> kSmallerWindowGalleries{"app", "shell", "setup_ui",
                                                                  "voice_rail"};
// The main window's scenes run at the smallest size only where they open a
// floating window, those whose names begin so, and there only the floating
// windows are checked: the docked panels are laid out for larger windows.
constexpr std::string_view kMainWindowGallery = "app";
constexpr std::string_view kSmallestWindow = "500x400";
constexpr std::array<std::string_view, 3> kSmallestWindowScenes{
    "main_window.render_log.", "main_window.tasks.", "main_window.import_dialog."};

bool inside(const Rect& inner, const Rect& outer) {
    return inner.min.x >= outer.min.x - kSlack && inner.min.y >= outer.min.y - kSlack &&
           inner.max.x <= outer.max.x + kSlack && inner.max.y <= outer.max.y + kSlack;
}

float shared_height(const Rect& a, const Rect& b) {
    return std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
}

bool overlap(const Rect& a, const Rect& b) {
    return std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x) > kSlack &&
           shared_height(a, b) > kSlack;
}

// A label and an item's own text of one size, side by side on one row:
// they share the row's text line, so their tops lie level.
bool off_text_line(const DrawnText& label, const DrawnText& item) {
    const auto own_text = [](const DrawnText& t) { return t.in_item || t.in_field; };
    if (own_text(label) || !own_text(item) || label.in_menu ||
        std::abs(label.extent.height() - item.extent.height()) > kSlack) {
        return false;
    }
    const bool side_by_side = label.extent.max.x <= item.extent.min.x + kSlack ||
                              item.extent.max.x <= label.extent.min.x + kSlack;
    return side_by_side &&
           shared_height(label.extent, item.extent) > 0.5f * label.extent.height() &&
           std::abs(label.extent.min.y - item.extent.min.y) > kSlack;
}

std::string describe(const DrawnText& t) {
    return fmt::format("\"{}\" at ({}, {})-({}, {}) in window \"{}\"", t.text, t.extent.min.x,
                       t.extent.min.y, t.extent.max.x, t.extent.max.y, t.window);
}

std::string describe_rect(const Rect& r) {
    return fmt::format("({}, {})-({}, {})", r.min.x, r.min.y, r.max.x, r.max.y);
}

bool on_purpose(const DrawnText& t) {
    return std::find(kDrawnOnPurpose.begin(), kDrawnOnPurpose.end(), t.drawn_on_purpose) !=
           kDrawnOnPurpose.end();
}

// Where a text must lie: its cell within its window's visible area, open to
// the right for a field's text, which the field scrolls, and open above and
// below in a scroll list, whose rows run on past its edges.
Rect room(const DrawnText& t) {
    Rect r{
        ImVec2(std::max(t.visible.min.x, t.cell.min.x), std::max(t.visible.min.y, t.cell.min.y)),
        ImVec2(std::min(t.visible.max.x, t.cell.max.x), std::min(t.visible.max.y, t.cell.max.y))};
    if (t.in_field) {
        r.max.x = FLT_MAX;
    }
    if (t.in_scroll_list) {
        r.min.y = -FLT_MAX;
        r.max.y = FLT_MAX;
    }
    return r;
}

// What breaks the rules among one frame's texts and the buttons that must
// stay in reach, one line each.
std::vector<std::string> misfits(const std::vector<DrawnText>& texts,
                                 const std::vector<ReachableButton>& buttons) {
    std::vector<std::string> out;
    // A dialog's own buttons and a window's close button lie whole where they
    // can be clicked, drawn or not.
    for (const ReachableButton& b : buttons) {
        if (!inside(b.rect, b.room)) {
            out.push_back(fmt::format("button \"{}\" {} lies out of reach, past {}", b.name,
                                      describe_rect(b.rect), describe_rect(b.room)));
        }
    }
    const float spacing = ImGuiStyle().ItemSpacing.x * kScale;
    for (const DrawnText& t : texts) {
        if (!on_purpose(t) && !inside(t.extent, room(t))) {
            out.push_back(describe(t) + " leaves " +
                          (inside(t.extent, t.visible)
                               ? "its cell " + describe_rect(t.cell)
                               : "its window's visible area " + describe_rect(t.visible)));
        }
    }
    // Two windows that float where they open may not cover each other's
    // texts; a floating window over the docked panels may. Each lies whole
    // in sight.
    std::map<std::string, Rect, std::less<>> floating;
    for (const DrawnText& t : texts) {
        if (!t.floating.empty() && t.window == t.floating &&
            floating.emplace(t.floating, t.visible).second &&
            !inside(t.floating_whole, t.visible)) {
            out.push_back(fmt::format("window \"{}\" {} reaches past the main window, {} in sight",
                                      t.floating, describe_rect(t.floating_whole),
                                      describe_rect(t.visible)));
        }
    }
    // Menus open at once, a submenu beside its menu, cover none of each
    // other's texts.
    std::map<std::string, Rect, std::less<>> menus;
    for (const DrawnText& t : texts) {
        if (t.in_menu) {
            menus.emplace(t.window, t.visible);
        }
    }
    for (const DrawnText& t : texts) {
        if (!t.in_menu || on_purpose(t)) {
            continue;
        }
        for (const auto& [name, area] : menus) {
            if (name != t.window && overlap(t.extent, area)) {
                out.push_back(describe(t) + " lies under the menu \"" + name + "\" " +
                              describe_rect(area));
            }
        }
    }
    for (const DrawnText& t : texts) {
        if (t.floating.empty() || on_purpose(t)) {
            continue;
        }
        for (const auto& [name, area] : floating) {
            if (name != t.floating && overlap(t.extent, area)) {
                out.push_back(describe(t) + " lies where the window \"" + name + "\" " +
                              describe_rect(area) + " opens too");
            }
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const DrawnText& a = texts[i];
            const DrawnText& b = texts[j];
            if (on_purpose(a) || on_purpose(b)) {
                continue;
            }
            if (a.window != b.window) {
                continue;
            }
            if (off_text_line(a, b) || off_text_line(b, a)) {
                out.push_back(describe(a) + " is off the text line of " + describe(b));
                continue;
            }
            const bool one_row = std::min(a.extent.max.y, b.extent.max.y) -
                                     std::max(a.extent.min.y, b.extent.min.y) >
                                 kSlack;
            if (a.in_menu && one_row) {
                // A menu row: its label, then its shortcut.
                const DrawnText& left = a.extent.min.x <= b.extent.min.x ? a : b;
                const DrawnText& right = &left == &a ? b : a;
                const float gap = right.extent.min.x - left.extent.max.x;
                if (gap < spacing - kSlack) {
                    out.push_back(fmt::format("menu label {} ends {} before \"{}\", less than {}",
                                              describe(left), gap, right.text, spacing));
                }
            } else if (overlap(a.extent, b.extent)) {
                out.push_back(describe(a) + " overlaps " + describe(b));
            }
        }
    }
    return out;
}

// The main window's scenes at one size run in this many parts, each a test
// of its own within the window tests' time limit.
constexpr std::size_t kMainWindowParts = 2;

// A gallery program run at one window size (empty for the window's own),
// over every `parts`-th of its scenes from `part` on, or of those whose
// names begin with one of `only` when it names any, and there over the
// texts of the floating windows alone.
struct Gallery {
    std::string name;
    fs::path program;
    std::string size;
    std::size_t part = 0;
    std::size_t parts = 1;
    std::span<const std::string_view> only;
};

// The gallery programs of the build, "name=path|…", each at the window's own
// size, and those of kSmallerWindowGalleries also at the smaller sizes.
std::vector<Gallery> galleries() {
    std::vector<Gallery> out;
    std::string_view list = VELMORA_GALLERY_PROGRAMS;
    while (!list.empty()) {
        const std::size_t end = list.find('|');
        const std::string_view entry = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        const std::size_t eq = entry.find('=');
        const std::string name(entry.substr(0, eq));
        const fs::path program(entry.substr(eq + 1));
        const bool main_window = name == kMainWindowGallery;
        std::vector<std::string_view> sizes{""};
        if (std::ranges::find(kSmallerWindowGalleries, name) != kSmallerWindowGalleries.end()) {
            sizes.insert(sizes.end(), kSmallerWindows.begin(), kSmallerWindows.end());
        }
        for (const std::string_view size : sizes) {
            const bool smallest = main_window && size == kSmallestWindow;
            const std::size_t parts = main_window && !smallest ? kMainWindowParts : 1;
            for (std::size_t part = 0; part < parts; ++part) {
                out.push_back(Gallery{name, program, std::string(size), part, parts,
                                      smallest ? std::span(kSmallestWindowScenes)
                                               : std::span<const std::string_view>()});
            }
        }
    }
    return out;
}

// The scenes a gallery program lists when it is given none.
std::vector<std::string> scenes_of(const Gallery& gallery, const fs::path& folder) {
    const fs::path err = folder / "scenes.txt";
    EXPECT_EQ(ui_testing::wait_exit(ui_testing::start_program(gallery.program, {}, err)), 2);
    const std::string text = ui_testing::read_text(err);
    constexpr std::string_view kKnown = "known scenes:";
    std::vector<std::string> out;
    const std::size_t at = text.find(kKnown);
    if (at == std::string::npos) {
        ADD_FAILURE() << gallery.name << " lists no scenes: " << text;
        return out;
    }
    std::string_view rest = std::string_view(text).substr(at + kKnown.size());
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const std::size_t end = rest.find_first_of(" \n");
        out.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    return out;
}

// "shell", "app_part1", "app_800x600_part2".
std::string test_name(const Gallery& gallery) {
    std::string name = gallery.size.empty() ? gallery.name : gallery.name + "_" + gallery.size;
    if (gallery.parts > 1) {
        name += "_part" + std::to_string(gallery.part + 1);
    }
    return name;
}

void PrintTo(const Gallery& gallery, std::ostream* out) {
    *out << test_name(gallery);
}

class TextFit : public ::testing::TestWithParam<Gallery> {};

TEST_P(TextFit, EveryTextOfEverySceneFits) {
    const Gallery& gallery = GetParam();
    test_support::ScratchFolder folder;
    (void)ui_testing::command_output("xdotool mousemove 1919 1079 2>/dev/null");
    const std::vector<std::string> listed = scenes_of(gallery, folder.path());
    ASSERT_FALSE(listed.empty());
    std::vector<std::string> scenes;
    for (std::size_t i = gallery.part; i < listed.size(); i += gallery.parts) {
        if (gallery.only.empty() || std::ranges::any_of(gallery.only, [&](std::string_view prefix) {
                return listed[i].starts_with(prefix);
            })) {
            scenes.push_back(listed[i]);
        }
    }
    ASSERT_FALSE(scenes.empty()) << test_name(gallery) << " runs no scene";
    const std::string at = gallery.size.empty() ? "" : " at " + gallery.size;
    for (std::size_t first = 0; first < scenes.size(); first += kRunsAtOnce) {
        const std::size_t last = std::min(scenes.size(), first + kRunsAtOnce);
        std::vector<pid_t> runs;
        for (std::size_t i = first; i < last; ++i) {
            const fs::path dir = folder / scenes[i];
            fs::create_directories(dir);
            // The application scenes read a data folder of their own.
            ASSERT_EQ(::setenv(paths::portable_variable.data(), (dir / "data").c_str(), 1), 0);
            std::vector<std::string> args{"--scene=" + scenes[i],
                                          "--debug-capture-screen=" + (dir / "shot.png").string(),
                                          "--probe-out=" + (dir / "probes.jsonl").string()};
            if (!gallery.size.empty()) {
                args.push_back("--window-size=" + gallery.size);
            }
            runs.push_back(ui_testing::start_program(gallery.program, args, dir / "stderr.txt"));
        }
        ::unsetenv(paths::portable_variable.data());
        for (std::size_t i = first; i < last; ++i) {
            const fs::path dir = folder / scenes[i];
            const std::string name = scenes[i] + at;
            const int status = ui_testing::wait_exit(runs[i - first]);
            EXPECT_EQ(status, 0) << name << ": " << ui_testing::read_text(dir / "stderr.txt");
            const std::string probes = ui_testing::read_text(dir / "probes.jsonl");
            auto texts = ui_testing::parse_drawn_texts(probes);
            const auto buttons = ui_testing::parse_reachable_buttons(probes);
            if (!texts || !buttons) {
                ADD_FAILURE() << name << ": " << (texts ? buttons.error() : texts.error());
                continue;
            }
            EXPECT_FALSE(texts->empty()) << name << " recorded no text";
            if (!gallery.only.empty()) {
                std::erase_if(*texts, [](const DrawnText& t) { return t.floating.empty(); });
            }
            for (const std::string& misfit : misfits(*texts, *buttons)) {
                ADD_FAILURE() << name << ": " << misfit;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Galleries, TextFit, ::testing::ValuesIn(galleries()),
                         [](const ::testing::TestParamInfo<Gallery>& info) {
                             return test_name(info.param);
                         });

}  // namespace
}  // namespace velmora::gallery
