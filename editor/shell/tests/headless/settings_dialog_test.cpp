/*
 * Drives the settings dialog through its pages with the mouse and keyboard, and checks the
 * settings record, the window flags and the save requests that result. Dialog owns all the state
 * that the real frame would hold and builds a fresh context from it for each drawing. Harness runs
 * that drawing in a HeadlessUi and turns probe names into clicks, list choices, typed values and
 * drags. A step therefore goes from a probe's position through an input frame into the Dialog's
 * fields, which the test then reads directly. Each scope makes its own Harness, so no page choice
 * or setting passes from one to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

#include "velmora/foundation/ui_memory.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/score/document.hpp"
#include "velmora/shell/settings_controls.hpp"
#include "velmora/shell/settings_dialog.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::shell {
namespace {

using app_state::SettingsCategory;
using ui_testing::HeadlessUi;

// The settings window over its own state, as the frame hosts it.
struct Dialog {
    bool open = true;
    settings::AppSettings settings;
    bool runtime_open = false;
    bool setup_open = false;
    score::ScoreDocument document;
    std::optional<std::string> pending_template;
    foundation::UiMemory memory;
    // Stands in for the system's audio lists: the first function gives the hosts, the second the
    // devices of a host. The same single device is returned whichever host is asked for.
    AudioOutputLists audio{
        [] {
            return std::vector<std::string>{"default", "pulseaudio"};
        },
        [](std::string_view) { return std::vector<std::string>{"Speakers"}; },
    };
    int export_pages = 0;
    // The export page's body is replaced by a counter, so a test can tell that the page was drawn
    // without needing its content. The other body is left empty.
    SettingsPageBodies bodies{
        [this](const score::ScoreDocument&, std::string_view, std::optional<std::string>&) {
            ++export_pages;
        },
        {},
    };
    GraphicsBaseline baseline;
    // Holds the last frame's outcome only. Save requests are added up separately, since one raised
    // in the middle of a click could be overwritten by a later frame.
    SettingsDialogOutcome outcome;
    int saves = 0;

    void draw() {
        SettingsDialogContext context{
            SettingsPageContext{settings, runtime_open, setup_open, document, "song",
                                pending_template, memory, audio, bodies},
            baseline,
            [] {
                settings::AppSettings d;
                // Reset takes its values from this function, so the device name is emptied here to
                // give the reset check a known result.
                d.audio_device.clear();
                return d;
            },
        };
        outcome = show_settings_dialog(open, context);
        saves += outcome.save ? 1 : 0;
    }
};

// The drawing callback keeps a pointer to this object, so a Harness must stay where it was built
// and not be copied or moved.
struct Harness {
    HeadlessUi ui;
    Dialog d;
    Harness() {
        ui.set_host_window(false);
        ui.frame([this] { d.draw(); });
    }
    [[nodiscard]] ImVec2 at(std::string_view name) const {
        const foundation::ProbedItem* item = ui.probe(name);
        EXPECT_NE(item, nullptr) << name;
        // A missing item gives a point outside the display, so the click that follows hits nothing
        // instead of pressing some other control.
        return item != nullptr ? item->rect.centre() : ImVec2(-100.0f, -100.0f);
    }
    [[nodiscard]] bool has(std::string_view name) const { return ui.probe(name) != nullptr; }
    void click(std::string_view name) { ui.click(at(name)); }
    // Opens a combo, then picks its entry: the list settles one frame
    // after it appears.
    void pick(std::string_view combo, int index) {
        click(combo);
        ui.frame();
        // Entries are numbered from 0 beneath the name of their combo: index 1 of the language box
        // is "settings.page.window.language.item.1".
        click(std::string(combo) + ".item." + std::to_string(index));
    }
    void show(SettingsCategory page) {
        // The navigation button's name is built from the last part of the page's probe name, so
        // one ending in ".window" leads to "settings.nav.window". The two sets of names have to
        // keep the same endings.
        const std::string_view probe = settings_page_probe_name(page);
        click("settings.nav." + std::string(probe.substr(probe.rfind('.') + 1)));
    }
    // Types into a field entered by Ctrl+click.
    void type_into(std::string_view name, std::string_view text) {
        // Ctrl+click is ImGui's way to turn a slider or drag field into a text field. Ctrl is
        // released before typing so that the keys arrive as plain text.
        ui.key_down(ImGuiMod_Ctrl);
        click(name);
        ui.key_up(ImGuiMod_Ctrl);
        ui.key_down(ImGuiKey_A);  // the text is selected on entry; typing replaces it
        ui.key_up(ImGuiKey_A);
        ui.text(text);
        // Enter commits the value, and the frame after it lets the page settle before the next
        // step.
        ui.key(ImGuiKey_Enter);
        ui.frame();
    }
    // Callers pass a distance well beyond the field's range, so the end value shows the clamp and
    // not the drag speed.
    void drag_far(std::string_view name, float dx) {
        const ImVec2 from = at(name);
        ui.drag(from, ImVec2(from.x + dx, from.y), 20, ImGuiMouseButton_Left);
    }
};

TEST(SettingsDialogHeadless, PagesNavigationLanguageAndFooter) {
    {  // The first opening shows Frame; a click shows the new page at once.
        Harness h;
        EXPECT_TRUE(h.has("settings.page.frame.run_mode"));
        EXPECT_EQ(h.ui.probe("settings.nav")->rect.width(), kSettingsNavWidth);
        h.show(SettingsCategory::Synthesis);
        EXPECT_TRUE(h.has("settings.page.synthesis.cpu_workers"));
        // Reopening shows the last page.
        h.d.open = false;
        h.ui.frame();
        EXPECT_FALSE(h.has("settings.dialog"));
        h.d.open = true;
        h.ui.frame();
        EXPECT_TRUE(h.has("settings.page.synthesis.cpu_workers"));
    }
    {  // Preset to Export, as "Stem filename settings…" does.
        Harness h;
        h.d.open = false;
        h.ui.frame();
        // The page is chosen in the view memory while the dialog is closed, and the next opening
        // has to honour it.
        set_settings_page(h.d.memory, SettingsCategory::Export);
        h.d.open = true;
        // Set to 0 just before a single frame, so the count of 1 shows that the page is drawn in
        // the opening frame itself, and once.
        h.d.export_pages = 0;
        h.ui.frame();
        EXPECT_EQ(h.d.export_pages, 1);
        EXPECT_EQ(settings_page(h.d.memory), SettingsCategory::Export);
    }
    {  // Tiếng Việt relabels the title and the navigation from the next frame;
       // the window stays.
        Harness h;
        const foundation::Rect before = h.ui.probe("settings.dialog")->rect;
        EXPECT_EQ(h.ui.probe("settings.dialog")->text, "Settings");
        EXPECT_EQ(h.ui.probe("settings.nav.window")->text, "Window");
        h.show(SettingsCategory::Window);
        h.pick("settings.page.window.language", 1);
        EXPECT_EQ(h.d.settings.language, settings::UiLanguage::Vietnamese);
        h.ui.frame();
        EXPECT_EQ(h.ui.probe("settings.dialog")->text, "Cài đặt");
        EXPECT_EQ(h.ui.probe("settings.nav.window")->text, "Cửa sổ");
        // ImGui tells windows apart by their label unless it carries a fixed id, so a translated
        // title could start a new window at its default place. Equal position and size show that
        // the window is still the same one.
        const foundation::Rect after = h.ui.probe("settings.dialog")->rect;
        EXPECT_EQ(after.min.x, before.min.x);
        EXPECT_EQ(after.min.y, before.min.y);
        EXPECT_EQ(after.width(), before.width());
        EXPECT_EQ(after.height(), before.height());
        EXPECT_TRUE(h.has("settings.page.window.language"));
    }
    {  // Autosave off: the title-bar close saves nothing, "Save" and "Close" do.
        Harness h;
        EXPECT_TRUE(h.has("settings.footer.autosave_on"));
        EXPECT_FALSE(h.has("settings.footer.save"));
        h.d.settings.autosave = false;
        h.ui.frame();
        EXPECT_FALSE(h.has("settings.footer.autosave_on"));
        h.click("settings.footer.save");
        EXPECT_EQ(h.d.saves, 1);
        EXPECT_TRUE(h.d.open);
        h.click("settings.footer.close");
        // The total goes from 1 to 2: Close asks for a save of its own even though Save was
        // pressed just before.
        EXPECT_EQ(h.d.saves, 2);
        EXPECT_FALSE(h.d.open);
        EXPECT_TRUE(h.d.outcome.closed);
    }
    {  // Reset defaults replaces the record and asks for a save.
        Harness h;
        h.d.settings.audio_device = "Custom";
        h.d.settings.discord_presence = settings::PresenceMode::Silent;
        h.d.settings.autosave = false;
        h.ui.frame();
        h.click("settings.footer.reset");
        EXPECT_EQ(h.d.saves, 1);
        EXPECT_EQ(h.d.settings.audio_device, "");
        EXPECT_EQ(h.d.settings.discord_presence, settings::PresenceMode::On);
        // Autosave was switched off above and comes back on, which shows that the whole record is
        // replaced and not only the audio and presence values.
        EXPECT_TRUE(h.d.settings.autosave);
    }
    {  // The restart notice follows the baseline.
        Harness h;
        EXPECT_FALSE(h.has("settings.restart_notice"));
        h.d.settings.present_mode = settings::PresentModePref::Mailbox;
        h.ui.frame();
        EXPECT_TRUE(h.has("settings.restart_notice"));
        // Going back to the baseline's value removes the notice, so it depends on the present
        // difference and not on a setting having been touched.
        h.d.settings.present_mode = h.d.baseline.present_mode;
        h.ui.frame();
        EXPECT_FALSE(h.has("settings.restart_notice"));
    }
}

TEST(SettingsDialogHeadless, SynthesisAudioAndRanges) {
    {  // All stages, one stage alone, and the two windows the row opens.
        Harness h;
        // One stage is given a provider of its own first, so that choosing for all stages has
        // something to overwrite.
        h.d.settings.melspec_provider = settings::InferenceProvider::Cuda;
        h.show(SettingsCategory::Synthesis);
        h.pick("settings.page.synthesis.all_stages", 3);
        EXPECT_EQ(common_provider(h.d.settings), settings::InferenceProvider::OpenVinoGpu);
        h.pick("settings.page.synthesis.pitch_provider", 0);
        EXPECT_EQ(h.d.settings.pitch_provider, settings::InferenceProvider::Cpu);
        // Choosing for the pitch stage alone must leave the timing stage with the provider that
        // the common choice gave it.
        EXPECT_EQ(h.d.settings.timing_provider, settings::InferenceProvider::OpenVinoGpu);
        // The runtime row is wider than the first-use window: its buttons
        // wrap onto the next line and stay inside it.
        const foundation::ProbedItem* dialog = h.ui.probe("settings.dialog");
        ASSERT_NE(dialog, nullptr);
        for (const char* button :
             {"settings.page.synthesis.runtime_install", "settings.page.synthesis.runtime_setup"}) {
            const foundation::ProbedItem* item = h.ui.probe(button);
            ASSERT_NE(item, nullptr) << button;
            EXPECT_LE(item->rect.max.x, dialog->rect.max.x) << button;
        }
        h.click("settings.page.synthesis.runtime_install");
        h.click("settings.page.synthesis.runtime_setup");
        EXPECT_TRUE(h.d.runtime_open);
        EXPECT_TRUE(h.d.setup_open);
        EXPECT_TRUE(h.d.open);
    }
    {  // A stored host that is not offered is reset before anything is drawn.
        Harness h;
        h.d.settings.audio_host = "wasapi";
        h.d.settings.audio_device = "Speakers";
        h.show(SettingsCategory::AudioOutput);
        // Only "default" and "pulseaudio" are offered, so the stored host falls back to the first.
        // The device is cleared along with it, even though "Speakers" is in the list, because it
        // was stored for the other host.
        EXPECT_EQ(h.d.settings.audio_host, "default");
        EXPECT_EQ(h.d.settings.audio_device, "");
        h.pick("settings.page.audio_output.audio_host", 1);
        EXPECT_EQ(h.d.settings.audio_host, "pulseaudio");
        // The fake lists one device, yet it is picked with index 1: the page puts an entry of its
        // own before the listed ones.
        h.pick("settings.page.audio_output.audio_device", 1);
        EXPECT_EQ(h.d.settings.audio_device, "Speakers");
    }
    {  // Dragging far clamps; typed values past the range clamp.
        Harness h;
        h.show(SettingsCategory::Synthesis);
        // The two drags push past both ends of the range, 64 and 1.
        h.drag_far("settings.page.synthesis.cpu_workers", 600.0f);
        EXPECT_EQ(h.d.settings.cpu_workers, 64u);
        h.drag_far("settings.page.synthesis.cpu_workers", -600.0f);
        EXPECT_EQ(h.d.settings.cpu_workers, 1u);
        h.type_into("settings.page.synthesis.timing_debounce_ms", "99999");
        EXPECT_EQ(h.d.settings.timing_debounce_ms, 2000u);
        h.type_into("settings.page.synthesis.pitch_debounce_ms", "99999");
        EXPECT_EQ(h.d.settings.pitch_debounce_ms, 30000u);
        h.show(SettingsCategory::Frame);
        h.drag_far("settings.page.frame.bg_update_fps", 600.0f);
        EXPECT_EQ(h.d.settings.bg_update_fps, 60u);
        h.drag_far("settings.page.frame.bg_update_fps", -600.0f);
        EXPECT_EQ(h.d.settings.bg_update_fps, 10u);
        // Typed into an unsigned field: clamped as a number, never wrapped
        // or cut at the exponent; text that is no number is refused.
        struct Typed {
            const char* text;
            std::uint32_t kept;
        };
        // The order matters, as each entry starts from the value the last one left. The field
        // stands at 10: 1e308 clamps to 60, -5 clamps to 10, 2e1 is read as 20, and nan is
        // refused, so 20 stays.
        for (const Typed t :
             {Typed{"1e308", 60u}, Typed{"-5", 10u}, Typed{"2e1", 20u}, Typed{"nan", 20u}}) {
            h.type_into("settings.page.frame.bg_update_fps", t.text);
            EXPECT_EQ(h.d.settings.bg_update_fps, t.kept) << t.text;
        }
        h.show(SettingsCategory::Graphics);
        h.drag_far("settings.page.graphics.max_frame_latency", 600.0f);
        EXPECT_EQ(h.d.settings.max_frame_latency, 3u);
        h.drag_far("settings.page.graphics.max_frame_latency", -600.0f);
        EXPECT_EQ(h.d.settings.max_frame_latency, 1u);
        h.show(SettingsCategory::Playhead);
        h.drag_far("settings.page.playhead.seek_dock_px", 600.0f);
        EXPECT_EQ(h.d.settings.seek_dock_px, 48.0f);
        h.drag_far("settings.page.playhead.seek_dock_px", -600.0f);
        EXPECT_EQ(h.d.settings.seek_dock_px, 1.0f);
        h.drag_far("settings.page.playhead.auto_follow_dock", 600.0f);
        EXPECT_FLOAT_EQ(h.d.settings.auto_follow_dock, 0.85f);
        h.drag_far("settings.page.playhead.auto_follow_dock", -600.0f);
        EXPECT_EQ(h.d.settings.auto_follow_dock, 0.0f);
        // A typed "nan" keeps the old value.
        h.d.settings.seek_dock_px = 12.0f;
        // A NaN would slip through an ordinary clamp, since comparisons with it are false, so it
        // has to be refused before it reaches the setting.
        h.type_into("settings.page.playhead.seek_dock_px", "nan");
        EXPECT_EQ(h.d.settings.seek_dock_px, 12.0f);
        h.d.settings.auto_follow_dock = 0.5f;
        h.type_into("settings.page.playhead.auto_follow_dock", "nan");
        EXPECT_EQ(h.d.settings.auto_follow_dock, 0.5f);
    }
    {  // "Dock radius" is disabled under Free and enabled by Grid.
        Harness h;
        h.d.settings.seek_dock = settings::SeekDockMode::Free;
        h.show(SettingsCategory::Playhead);
        const float radius = h.d.settings.seek_dock_px;
        // The same drag is made twice: here it must leave the radius alone, and once Grid is
        // chosen it must change it. That shows the lock follows the dock mode.
        h.drag_far("settings.page.playhead.seek_dock_px", 300.0f);
        EXPECT_EQ(h.d.settings.seek_dock_px, radius);
        h.pick("settings.page.playhead.seek_dock", 1);
        EXPECT_EQ(h.d.settings.seek_dock, settings::SeekDockMode::Grid);
        h.drag_far("settings.page.playhead.seek_dock_px", 300.0f);
        EXPECT_NE(h.d.settings.seek_dock_px, radius);
    }
}

TEST(SettingsDialogHeadless, InfoPopups) {
    Harness h;
    h.show(SettingsCategory::Synthesis);
    const std::string first = "settings.page.synthesis.synthesis_help";
    const std::string second = "settings.page.synthesis.debounce_help";
    h.click(first);
    EXPECT_TRUE(h.has(first + ".popup"));
    EXPECT_FALSE(h.has(second + ".popup"));
    // The case to guard is ImGui closing the popup as the mouse goes down outside it, after which
    // the button's own click would open it again.
    h.click(first);  // a second press closes it
    EXPECT_FALSE(h.has(first + ".popup"));
    h.click(first);  // a third opens it again
    EXPECT_TRUE(h.has(first + ".popup"));
    EXPECT_EQ(h.ui.probe(first + ".popup")->rect.width(), kInfoPopupWidth);
    // The point must lie within the display but away from both the popup and the controls, so that
    // the click does nothing except dismiss.
    h.ui.click(ImVec2(1200.0f, 780.0f));  // outside: closed
    EXPECT_FALSE(h.has(first + ".popup"));
    h.click(second);
    EXPECT_TRUE(h.has(second + ".popup"));
    EXPECT_FALSE(h.has(first + ".popup"));
}

}  // namespace
}  // namespace velmora::shell
