#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/ph_icon.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/about.hpp"
#include "velmora/shell/about_layout.hpp"
#include "velmora/ui_testing/fake_platform.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::shell {
namespace {

using foundation::Rect;
using ui_testing::HeadlessUi;

// Three rows, each with one licence, and a counter of loads.
struct Fixture {
    int loads = 0;
    LicenseCatalogCell cell{[this] {
        ++loads;
        auto mit = std::make_shared<const std::string>("MIT text\nsecond line");
        LicenseCatalog c;
        for (const char* name : {"alpha 1  MIT  ", "beta 2  MIT  ", "gamma 3  MIT  "}) {
            c.rows.push_back(LicenseCrateRow{name, {LicenseText{"MIT", mit}}});
        }
        c.rows.push_back(LicenseCrateRow{"lonely 1  MIT  ", {}});
        return c;
    }};
    ui_testing::FakeLauncher launcher;
    bool show_about = true;
    bool show_licenses = false;
    AboutOutcome about;
    LicensesOutcome licenses;

    // Both windows in the main window's order: About, then the licences.
    void draw() {
        about = show_about ? show_about_window() : AboutOutcome{};
        licenses = show_licenses ? show_licenses_dialog(show_licenses, cell) : LicensesOutcome{};
        if (licences_at) {
            ImGui::SetWindowPos(std::string(kLicensesTitle).c_str(), *licences_at);
        }
    }
    // Moves the licence window, which opens over About, out of its way.
    std::optional<ImVec2> licences_at;
    AboutOutcome show_about_window() {
        return shell::show_about(show_about, show_licenses, cell, launcher);
    }
};

const foundation::ProbedItem& probe(const HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    EXPECT_NE(item, nullptr) << name;
    static const foundation::ProbedItem none;
    return item != nullptr ? *item : none;
}

// The close button of a window's title bar, as ImGui places it.
ImVec2 close_button(const Rect& window) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float bar = ImGui::GetFontSize() + (style.FramePadding.y * 2.0f);
    return ImVec2(window.max.x - style.FramePadding.x - (ImGui::GetFontSize() * 0.5f),
                  window.min.y + (bar * 0.5f));
}

std::optional<foundation::Text> text_op(const HeadlessUi& ui, std::string_view text) {
    for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
        if (t.text == text) {
            return t;
        }
    }
    return std::nullopt;
}

TEST(AboutWindow, LayoutLinkAndLicenceButton) {
    HeadlessUi ui;
    Fixture f;
    ui.frame([&] { f.draw(); });
    ui.advance(0.1f);

    // 400 wide, the title centred, the version right after a "v".
    const Rect window = probe(ui, "about.window").rect;
    EXPECT_EQ(window.width(), kAboutWidth);
    const std::optional<foundation::Text> title = text_op(ui, kProductName);
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(title->style.size, 28.0f);
    EXPECT_NEAR(title->rect.centre().x, window.centre().x, 1.0f);
    const std::optional<foundation::Text> version = text_op(ui, "v0.1.0-beta.1");
    ASSERT_TRUE(version.has_value());
    EXPECT_NEAR(version->rect.centre().x, window.centre().x, 1.0f);
    const std::optional<foundation::Text> icon = text_op(ui, foundation::kIconScales.utf8());
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->colour, kBuiltWithIconColour);
    EXPECT_EQ(icon->style, kBuiltWithIconText);

    // The link opens its page and leaves the window open.
    ui.click(probe(ui, "about.link.imgui").rect.centre());
    EXPECT_EQ(f.launcher.opened, std::vector<std::string>{"https://github.com/ocornut/imgui"});
    EXPECT_TRUE(f.show_about);
    EXPECT_EQ(f.loads, 0);

    // The button loads the catalogue and the licence window is drawn in the
    // frame of the click; a second click loads nothing.
    const ImVec2 button = probe(ui, "about.licenses").rect.centre();
    ui.move(button);
    ui.press();
    ui.release();
    EXPECT_TRUE(f.about.licenses_opened);
    EXPECT_TRUE(f.show_licenses);
    EXPECT_EQ(f.loads, 1);
    EXPECT_NE(ui.probe("licences.window"), nullptr);
    ui.click(button);
    EXPECT_EQ(f.loads, 1);
    EXPECT_TRUE(f.show_licenses);
    EXPECT_FALSE(f.about.licenses_opened);

    // Closing About leaves the licence window open.
    f.licences_at = ImVec2(600.0f, 150.0f);
    ui.frame();
    ui.frame();
    ui.click(close_button(probe(ui, "about.window").rect));
    EXPECT_FALSE(f.show_about);
    EXPECT_TRUE(f.show_licenses);
    ui.frame();
    EXPECT_EQ(ui.probe("about.window"), nullptr);
    EXPECT_NE(ui.probe("licences.window"), nullptr);
}

TEST(AboutWindow, ARefusedLinkComesBackAsTheLinkError) {
    struct Refusing final : platform::Launcher {
        std::expected<void, std::string> open_web_page(std::string_view) override {
            return std::unexpected(std::string("xdg-open is missing"));
        }
        std::expected<void, std::string> open_folder(const std::filesystem::path&) override {
            return {};
        }
    };
    HeadlessUi ui;
    Fixture f;
    Refusing refusing;
    std::optional<std::string> error;
    ui.frame([&] {
        const AboutOutcome o = show_about(f.show_about, f.show_licenses, f.cell, refusing);
        if (o.link_error) {
            error = o.link_error;
        }
    });
    ui.advance(0.1f);
    ui.click(probe(ui, "about.link.imgui").rect.centre());
    EXPECT_EQ(error, "xdg-open is missing");
    EXPECT_TRUE(f.show_about);
}

TEST(LicencesWindow, RowsOpenByTheirArrowAndKeepTheirState) {
    HeadlessUi ui;
    Fixture f;
    f.show_about = false;
    f.show_licenses = true;
    ui.frame([&] { f.draw(); });
    ui.advance(0.1f);

    const Rect window = probe(ui, "licences.window").rect;
    EXPECT_EQ(window.width(), kLicensesWidth);
    EXPECT_EQ(window.height(), kLicensesHeight);
    EXPECT_EQ(probe(ui, "licences.count").rect.min.y, text_op(ui, "4 crates")->rect.min.y);
    EXPECT_EQ(probe(ui, "licences.count").text, "4 crates");
    EXPECT_FALSE(text_op(ui, std::string(kNoLicenseText)).has_value());

    // Every row starts closed: each title lies right under the previous one.
    const auto title_top = [&](int i) {
        return probe(ui, "licences.row." + std::to_string(i) + ".title").rect.min.y;
    };
    const float pitch = title_top(1) - title_top(0);
    EXPECT_GT(pitch, 0.0f);
    EXPECT_FLOAT_EQ(title_top(2) - title_top(1), pitch);

    // A click on a title does not open it; a click on its arrow does.
    ui.click(probe(ui, "licences.row.0.title").rect.centre());
    ui.frame();
    EXPECT_FLOAT_EQ(title_top(1) - title_top(0), pitch);
    ui.click(probe(ui, "licences.row.0.arrow").rect.centre());
    ui.frame();
    EXPECT_GT(title_top(1) - title_top(0), pitch * 2.0f);
    ASSERT_TRUE(text_op(ui, "MIT").has_value());  // the id, over its text
    EXPECT_GT(text_op(ui, "MIT")->rect.min.y, title_top(0));

    // The last row names no licence.
    ui.click(probe(ui, "licences.row.3.arrow").rect.centre());
    ui.frame();
    ASSERT_TRUE(text_op(ui, std::string(kNoLicenseText)).has_value());
    EXPECT_GT(text_op(ui, std::string(kNoLicenseText))->rect.min.y, title_top(3));
    const float open_gap = title_top(1) - title_top(0);

    // Closing and reopening keeps the open rows.
    ui.click(close_button(probe(ui, "licences.window").rect));
    EXPECT_FALSE(f.show_licenses);
    EXPECT_TRUE(f.licenses.closed);
    ui.frame();
    EXPECT_EQ(ui.probe("licences.window"), nullptr);
    f.show_licenses = true;
    ui.frame();
    ui.frame();
    EXPECT_FLOAT_EQ(title_top(1) - title_top(0), open_gap);
    EXPECT_FLOAT_EQ(title_top(2) - title_top(1), pitch);
    EXPECT_EQ(f.loads, 1);
}

}  // namespace
}  // namespace velmora::shell
