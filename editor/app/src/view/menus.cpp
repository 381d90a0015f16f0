// The menu strip's four menus, File, Edit, View and Help, with the File
// menu's Import / Export submenu. Every entry runs its action, then closes
// the menu; the View menu's check entries keep it open.

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>

#include "menu_entries.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/app_state/settings_category.hpp"
#include "velmora/foundation/submenu.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/main_window/menu_texts.hpp"
#include "velmora/shell/settings_dialog.hpp"

namespace velmora::app {

namespace {

using settings::KeyAction;

// Builds the dotted name a probe records: probe_name("file", "new") gives "menustrip.file.new". An
// empty entry drops the second dot, so show_menus gets "menustrip.file" for the menu title itself
// by passing {}.
std::string probe_name(std::string_view menu, std::string_view entry) {
    std::string name = "menustrip.";
    name += menu;
    if (!entry.empty()) {
        name += '.';
        name += entry;
    }
    return name;
}

}  // namespace

// One table pairs each title and probe name with the member function that fills the menu, and one
// loop draws them all alike. A new menu needs a row here and a body with the same signature. The
// shortcut texts are worked out afresh from settings.keybinds on each call, so a changed binding
// shows the next time the strip is drawn.
void VelmoraApp::show_menus() {
    const main_window::MenuShortcutLabels labels =
        main_window::menu_shortcut_labels(settings.keybinds);
    const struct {
        const char* title;
        std::string_view probe;
        void (VelmoraApp::*body)(const main_window::MenuShortcutLabels&);
    } menus[] = {
        {"File", "file", &VelmoraApp::menu_file},
        {"Edit", "edit", &VelmoraApp::menu_edit},
        {"View", "view", &VelmoraApp::menu_view},
        {"Help", "help", &VelmoraApp::menu_help},
    };
    for (const auto& menu : menus) {
        // The titles sit in the row around them (the title bar's, say); each
        // menu opens with the toolkit's own style.
        bool open = false;
        {
            // Lives just for the BeginMenu call: the braces destroy it before the body is drawn,
            // and `open` is declared outside them so that the result outlives it.
            const foundation::ToolkitSpacing spacing;
            open = ImGui::BeginMenu(menu.title);
        }
        // ImGui wants EndMenu exactly when BeginMenu returned true, so the body and EndMenu share
        // this branch.
        if (open) {
            {
                // Destroyed ahead of EndMenu, while the menu's own window is still the current
                // one.
                const foundation::ToolkitStyle style;
                (this->*menu.body)(labels);
            }
            ImGui::EndMenu();
        }
        // Stands outside the branch, so the title is recorded whether its menu is open or closed.
        foundation::probe_item(probe_name(menu.probe, {}));
    }
}

// Gate for actions that would drop the current document: New, Open and Quit pass through it.
// Without unsaved edits the action runs at once; with them nothing runs here and the action waits
// in pending_action.
void VelmoraApp::run_guarded(app_state::ShellAction action) {
    if (edit.unsaved) {
        // There is room for one waiting action: a later one replaces it.
        pending_action = action;
    } else {
        run_action(action);
    }
}

// The entries with a shortcut record it as their text.
void VelmoraApp::menu_file(const main_window::MenuShortcutLabels& labels) {
    using app_state::ShellAction;
    // menu_item draws the entry and reports the click in the same call, so the action runs while
    // the menu is being drawn. The probe_item call names no widget, so its place right behind the
    // entry is what ties the two together; keep them adjacent when adding entries.
    if (menu_item("New", labels.of(KeyAction::New))) {
        run_guarded(ShellAction::NewDocument);
    }
    foundation::probe_item(probe_name("file", "new"), labels.of(KeyAction::New));
    if (menu_item("Open…", labels.of(KeyAction::Open))) {
        run_guarded(ShellAction::Open);
    }
    foundation::probe_item(probe_name("file", "open"), labels.of(KeyAction::Open));
    // Save and Save as differ just in the flag handed to save_project. The result is dropped, so a
    // failed save changes nothing in this menu's flow.
    if (menu_item("Save", labels.of(KeyAction::Save))) {
        (void)save_project(false);
    }
    foundation::probe_item(probe_name("file", "save"), labels.of(KeyAction::Save));
    if (menu_item("Save as…", labels.of(KeyAction::SaveAs))) {
        (void)save_project(true);
    }
    foundation::probe_item(probe_name("file", "save_as"), labels.of(KeyAction::SaveAs));
    ImGui::Separator();
    // The same pairing as for a menu: EndMenu belongs to a true result, while the probe below
    // records the submenu's title either way.
    const bool submenu = foundation::begin_submenu("Import / Export");
    if (submenu) {
        menu_import_export(labels);
        ImGui::EndMenu();
    }
    foundation::probe_item(probe_name("file", "import_export"));
    // Calls run_action directly, so unsaved edits do not hold it back as they do New, Open and
    // Quit. The empty shortcut leaves the right side blank.
    if (menu_item("Compact project cache", {})) {
        run_action(ShellAction::CompactCache);
    }
    foundation::probe_item(probe_name("file", "compact"));
    ImGui::Separator();
    if (menu_item("Bake voice stems", labels.of(KeyAction::Bake))) {
        render_mix();
    }
    foundation::probe_item(probe_name("file", "bake"), labels.of(KeyAction::Bake));
    ImGui::Separator();
    if (menu_item("Quit", labels.of(KeyAction::Quit))) {
        run_guarded(ShellAction::Quit);
    }
    foundation::probe_item(probe_name("file", "quit"), labels.of(KeyAction::Quit));
}

// Fills the submenu with the built-in imports, the plugin imports, the built-in exports and the
// plugin exports, in that order. Entries that call submit_io hand over a request and a progress
// text and drop the result.
void VelmoraApp::menu_import_export(const main_window::MenuShortcutLabels& labels) {
    if (menu_item("Import score…", labels.of(KeyAction::ImportScore))) {
        (void)submit_io(workers::ChooseScore{}, "Importing MIDI…");
    }
    foundation::probe_item(probe_name("import_export", "import_score"));
    if (menu_item("Import WAV/FLAC reference…", {})) {
        import_reference();
    }
    foundation::probe_item(probe_name("import_export", "import_reference"));
    // The index is the format's position in plugin_io_formats and serves as the entry's identity,
    // since plugin labels may repeat.
    int index = 0;
    for (const im_export::PluginIoFormat& format : plugin_io_formats) {
        // The capability is tested first, so a format that cannot import draws no entry at all.
        if (format.can_import &&
            menu_text_entry(index, main_window::plugin_import_label(format.label))) {
            (void)submit_io(workers::ImportPluginFormat{format.id, format.label, format.extensions,
                                                        plugin_io_formats},
                            fmt::format("Importing {}…", format.label));
        }
        // Skipped formats count too: if the first format only exports and the second imports, the
        // second still has identity 1.
        ++index;
    }
    ImGui::Separator();
    if (menu_item("Export Sinsy labels…", labels.of(KeyAction::ExportLabels))) {
        export_labels();
    }
    foundation::probe_item(probe_name("import_export", "export_labels"));
    if (menu_item("Export MIDI…", {})) {
        export_score(im_export::FormatHint::Midi{}, "MIDI", "mid");
    }
    foundation::probe_item(probe_name("import_export", "export_midi"));
    if (menu_item("Export MusicXML…", {})) {
        export_score(im_export::FormatHint::MusicXml{}, "MusicXML", "musicxml");
    }
    foundation::probe_item(probe_name("import_export", "export_musicxml"));
    // Picks the Export page as well as raising the flag; the View menu's "Settings…" raises the
    // flag alone.
    if (menu_item("Stem filename settings…", {})) {
        shell::set_settings_page(frame.memory, app_state::SettingsCategory::Export);
        frame.show_settings = true;
    }
    foundation::probe_item(probe_name("import_export", "stem_settings"));
    // The entry stays enabled for a silent channel. The click looks for at least one note on the
    // active channel and otherwise reports in the status text without submitting a job; a document
    // with no notes ends there too.
    if (menu_item("Export active stem", {})) {
        const score::MidiChannel active = document->active_channel;
        bool any = false;
        for (const score::Note& note : document->notes) {
            any = any || note.channel == active;
        }
        if (!any) {
            status = "Active channel has no notes";
        } else {
            const score::MidiChannel channels[] = {active};
            (void)submit_stem_export(channels, true, "Baking and exporting active stem…");
        }
    }
    foundation::show_hover_text("Export the active channel as one mono 48 kHz WAV");
    foundation::probe_item(probe_name("import_export", "export_active_stem"));
    if (menu_item("Export all stems", labels.of(KeyAction::ExportStems))) {
        export_all_stems();
    }
    foundation::show_hover_text("One mono 48 kHz WAV per used voice — no stereo mix");
    foundation::probe_item(probe_name("import_export", "export_all_stems"));
    // Both loops draw into the same submenu, so exports add 1000 to keep their identities apart:
    // the format at position 2 is 2 as an import and 1002 as an export. This holds while there are
    // at most 1000 formats.
    index = 0;
    for (const im_export::PluginIoFormat& format : plugin_io_formats) {
        if (format.can_export &&
            menu_text_entry(1000 + index, main_window::plugin_export_label(format.label))) {
            (void)submit_io(
                workers::ExportPluginFormat{
                    .hint = im_export::FormatHint{im_export::FormatHint::Adapter{format.id}},
                    .label = format.label,
                    .extensions = format.extensions,
                    .file_name =
                        main_window::proposed_export_name(document->name, format.extensions),
                    .formats = plugin_io_formats,
                    .document = document,
                    .project_path = project_path,
                },
                fmt::format("Exporting {}…", format.label));
        }
        ++index;
    }
}

// Undo, Redo and Copy are greyed out when they have nothing to work on. The other entries stay
// enabled, so delete_selection and slur_selected can be called with an empty selection.
void VelmoraApp::menu_edit(const main_window::MenuShortcutLabels& labels) {
    if (menu_item("Undo", labels.of(KeyAction::Undo), !undo.undo_snapshots().empty())) {
        do_undo();
    }
    foundation::probe_item(probe_name("edit", "undo"));
    if (menu_item("Redo", labels.of(KeyAction::Redo), !undo.redo_snapshots().empty())) {
        do_redo();
    }
    foundation::probe_item(probe_name("edit", "redo"));
    ImGui::Separator();
    if (menu_item("Select all (active voice)", labels.of(KeyAction::SelectAll))) {
        select_all_active();
    }
    foundation::probe_item(probe_name("edit", "select_all"));
    if (menu_item("Clear selection", labels.of(KeyAction::ClearSelection))) {
        selection.clear();
    }
    foundation::probe_item(probe_name("edit", "clear_selection"));
    // This shortcut is fixed text, not taken from `labels`, so it does not follow the key
    // bindings.
    if (menu_item("Copy selected notes", "Ctrl+C", !selection.empty())) {
        copy_selected_notes();
    }
    foundation::probe_item(probe_name("edit", "copy"));
    if (menu_item("Delete selection", labels.of(KeyAction::Delete))) {
        delete_selection();
    }
    foundation::probe_item(probe_name("edit", "delete"));
    if (menu_item("Slur selection", labels.of(KeyAction::SlurSelection))) {
        slur_selected();
    }
    foundation::probe_item(probe_name("edit", "slur"));
}

// The check entries write straight into the frame's flags through the reference, so the first
// three drop the returned "changed". They pass their probe name along, which is why no probe_item
// follows them.
void VelmoraApp::menu_view(const main_window::MenuShortcutLabels& labels) {
    (void)menu_checkbox("Show all voices", frame.show_all_voices,
                        labels.of(KeyAction::ToggleAllVoices), probe_name("view", "all_voices"));
    (void)menu_checkbox("Warnings", frame.show_warnings, labels.of(KeyAction::ToggleWarnings),
                        probe_name("view", "warnings"));
    (void)menu_checkbox("Voice mixer", frame.voice_mixer_expanded,
                        labels.of(KeyAction::ToggleVoiceMixer), probe_name("view", "voice_mixer"));
    // Check entries leave a popup open; this one closes it.
    if (menu_checkbox("Developer tools", frame.show_dev_tools, labels.of(KeyAction::DebugToggle),
                      probe_name("view", "dev_tools"))) {
        // show_dev_tools already holds its new value here; the popup closes on switching the tools
        // off as well as on.
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    // The window entries below set their flag to true and do not toggle it, so choosing one whose
    // window is already open leaves it open.
    if (menu_item("Casts…", labels.of(KeyAction::Casts))) {
        panels.show_casts = true;
    }
    foundation::probe_item(probe_name("view", "casts"));
    if (menu_item("Plugins…", {})) {
        frame.show_plugins = true;
    }
    foundation::probe_item(probe_name("view", "plugins"));
    if (menu_item("Settings…", labels.of(KeyAction::Settings))) {
        frame.show_settings = true;
    }
    foundation::probe_item(probe_name("view", "settings"));
}

// The labels go unused, but the parameter has to stay: show_menus calls all four bodies through
// one member pointer type.
void VelmoraApp::menu_help(const main_window::MenuShortcutLabels& labels) {
    (void)labels;
    if (menu_item("About Velmora…", {})) {
        frame.show_about = true;
    }
    foundation::probe_item(probe_name("help", "about"));
    if (menu_item("Third-Party Licenses…", {})) {
        frame.show_licenses = true;
    }
    foundation::probe_item(probe_name("help", "licenses"));
}

}  // namespace velmora::app
