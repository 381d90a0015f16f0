/*
 * Runs the voice mixer drawer for a frame: a collapsed title line, or a header with a card per
 * channel in use. show_voice_mixer copies the casts, makes the document writable and fills a
 * MixerFrame that the drawing functions share. Menus and cards edit the document directly while
 * they draw and leave flags in the frame. Once drawing is over, apply_effects compares the casts
 * with the copy, records the undo step and calls the follow-up actions. The copy has to be taken
 * ahead of any edit, since the undo step and the stale channels both come from it.
 */
#include "velmora/voice_rail/voice_mixer_view.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include <fmt/format.h>

#include "velmora/foundation/active_control.hpp"
#include "velmora/foundation/ellipsize.hpp"
#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/ph_icon.hpp"
#include "velmora/foundation/row_end.hpp"
#include "velmora/foundation/style_font.hpp"
#include "velmora/foundation/submenu.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/score/voices.hpp"
#include "velmora/voice_rail/cast_edits.hpp"
#include "velmora/voice_rail/channel_use.hpp"
#include "velmora/voice_rail/portrait_asset.hpp"
#include "velmora/voice_rail/strip_colours.hpp"
#include "velmora/voice_rail/voice_card_view.hpp"

namespace velmora::voice_rail {

namespace {

using foundation::Painter;
using foundation::Rect;
using foundation::StrokeSide;

constexpr float kCollapsedHeight = 28.0f;
constexpr float kItemSpacing = 7.0f;
constexpr float kToggleSide = 22.0f;
constexpr float kToggleIconSize = 13.0f;
constexpr float kHeaderIconSize = 14.0f;
constexpr float kAddVoiceMinWidth = 180.0f;
constexpr float kNameFieldWidth = 180.0f;
constexpr float kCardMargin = 2.0f;
constexpr float kCardRounding = 6.0f;
constexpr float kCardGap = 2.0f;
constexpr float kActiveBorder = 1.25f;
constexpr float kInactiveBorder = 1.0f;
constexpr float kMinRowHeight = 220.0f;
constexpr float kTallRowHeight = 320.0f;
constexpr Rgba kCardFill{255, 255, 255};

// Text formatted into a stack buffer, never read as a format itself.
class Formatted {
  public:
    template <class... Args>
    explicit Formatted(fmt::format_string<Args...> format, Args&&... args) {
        const auto out =
            fmt::format_to_n(buffer_, sizeof buffer_, format, std::forward<Args>(args)...);
        // format_to_n reports the full length even when it cuts the text, so the size is limited
        // to the buffer: 120 characters give a view of 96.
        size_ = std::min(static_cast<std::size_t>(out.size), sizeof buffer_);
    }
    [[nodiscard]] std::string_view view() const { return {buffer_, size_}; }

  private:
    char buffer_[96]{};
    std::size_t size_ = 0;
};

// One frame of the body: what the pieces change, applied after drawing.
struct MixerFrame {
    RailContext& ctx;
    score::ScoreDocument& doc;
    // Fixed before drawing, so a voice added while the frame draws does not join the list.
    ChannelList used;
    // The channel a new or duplicated voice goes to, empty when none is left.
    std::optional<std::uint8_t> free;
    bool toggle = false;
    // Gates the undo step, the unsaved mark and the republishing in apply_effects.
    bool changed = false;
    std::optional<std::uint8_t> preset;
    // The channel that received a copy; its audio counts as stale whatever its cast says.
    std::optional<std::uint8_t> duplicated;
    score::MidiChannel active_before;
    // The document as it stood before the menu's first edit of the notes.
    DocumentHandle notes_before;

    // Before an edit of the notes: what the undo step will hold of them.
    void keep_notes() {
        // The first copy in a frame is kept, since a later one would already hold the earlier
        // edit.
        if (!notes_before) {
            notes_before = std::make_shared<const score::ScoreDocument>(doc);
        }
    }
};

// Gives a document that may be edited in place. If anyone else holds the document too, it is
// copied first and the caller's handle moved to the copy, so the other holder keeps the old state.
// The reference lasts as long as that handle is left alone.
score::ScoreDocument& writable_document(DocumentHandle& handle) {
    if (handle.use_count() != 1) {
        handle = std::make_shared<score::ScoreDocument>(*handle);
    }
    // Every handle the application holds owns a non-const document.
    return const_cast<score::ScoreDocument&>(*handle);
}

float scaled(float points) {
    return points * foundation::toolkit().scale;
}

// A selectable entry whose text is drawn beside a hidden label, so no text
// from a file or a plugin is read as a label or an id.
bool text_entry(int index, std::string_view text, bool selected, bool enabled = true) {
    // Entries share the label "##entry", so the index alone sets their ids apart; it must be
    // unique within the menu.
    ImGui::PushID(index);
    ImGui::BeginDisabled(!enabled);
    // The selectable moves the cursor to the next line, so its start is kept for writing the text
    // over it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool chosen = ImGui::Selectable("##entry", selected, ImGuiSelectableFlags_None,
                                          ImVec2(0.0f, ImGui::GetTextLineHeight()));
    ImGui::SetCursorScreenPos(at);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndDisabled();
    ImGui::PopID();
    return chosen;
}

void show_language_menu(MixerFrame& f, score::VocalCast& cast) {
    const foundation::Theme& theme = foundation::toolkit().theme;
    if (!foundation::begin_submenu("Language")) {
        return;
    }
    const auto& modules = f.ctx.language_modules;
    if (modules.empty()) {
        foundation::warning_label("No language modules installed");
    } else {
        // A chosen module that is not in the list is reported, not cleared, so the cast keeps its
        // id until another entry is picked.
        const bool listed = std::ranges::any_of(
            modules, [&](const auto& m) { return m.first == cast.language_plugin_id; });
        if (!cast.language_plugin_id.empty() && !listed) {
            foundation::label(Formatted("Missing: {}", cast.language_plugin_id).view(),
                              foundation::kBodyTextStyle, theme.warning);
            ImGui::Separator();
        }
        for (std::size_t i = 0; i < modules.size(); ++i) {
            const auto& [id, name] = modules[i];
            const std::string entry = fmt::format("{} ({})", name, id);
            if (text_entry(static_cast<int>(i), entry, id == cast.language_plugin_id)) {
                cast.language_plugin_id = id;
                // Fallbacks go with every pick, also when the chosen entry was already the current
                // one.
                cast.language_fallbacks.clear();
            }
            foundation::probe_item(Formatted("menu.module.{}", i).view());
        }
    }
    ImGui::EndMenu();
}

// The card menu of channel `ch`.
void show_card_menu(MixerFrame& f, std::uint8_t ch) {
    const foundation::Theme& theme = foundation::toolkit().theme;
    // Points into the document's cast list, which the note edits below may change; it is not read
    // again after them.
    score::VocalCast& cast = f.doc.cast_mut(score::MidiChannel{ch});
    // Channels count from 0 and are shown from 1: channel 0 reads "Voice 1".
    foundation::strong_label(Formatted("Voice {}", ch + 1).view());
    ImGui::Separator();
    // Reference audio gets a menu of its own with just the delete button; the return skips the
    // model, language, name and duplicate entries.
    if (cast.is_reference_audio()) {
        foundation::label("Imported reference audio", foundation::kBodyTextStyle, theme.muted);
        if (ImGui::Button("Delete voice")) {
            // Has to come before the deletion, or the undo step would hold the notes already
            // changed.
            f.keep_notes();
            delete_reference_voice(f.doc, ch);
            ImGui::CloseCurrentPopup();
        }
        foundation::probe_item("menu.delete");
        return;
    }
    for (std::size_t i = 0; i < f.ctx.models.size(); ++i) {
        const models::ModelMetadata& model = f.ctx.models[i];
        if (text_entry(static_cast<int>(i),
                       models::model_display_text(model, f.ctx.model_name_mode),
                       score::voices::cast_id_from_model_id(model.id) == cast.cast_id)) {
            // No changed flag is set here: show_cards compares the cast with its earlier copy and
            // finds this edit, as it does language and name edits.
            apply_model(cast, model, f.ctx.models_directory,
                        f.ctx.model_name_mode == settings::ModelNameMode::Localized);
        }
        foundation::probe_item(Formatted("menu.model.{}", i).view());
    }
    ImGui::Separator();
    show_language_menu(f, cast);
    foundation::probe_item("menu.language");
    ImGui::Separator();
    foundation::label("Display name", foundation::kBodyTextStyle, theme.muted);
    {
        const foundation::TextFieldColours colours(theme);
        ImGui::SetNextItemWidth(scaled(kNameFieldWidth));
        (void)ImGui::InputText("##display_name", &cast.name);
    }
    foundation::hold_keyboard_while_typing();
    foundation::probe_item("menu.name");
    ImGui::BeginDisabled(!f.free.has_value());
    if (ImGui::Button("Duplicate voice channel") && f.free) {
        f.keep_notes();
        if (duplicate_channel(f.doc, ch, *f.free)) {
            // The comparison in show_cards looks at this card's channel, not at the one that got
            // the copy, so the flag is set here.
            f.changed = true;
            f.duplicated = *f.free;
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    foundation::probe_item("menu.duplicate");
}

void show_title() {
    const foundation::Theme& theme = foundation::toolkit().theme;
    ImGui::SameLine(0.0f, scaled(kItemSpacing));
    foundation::label(foundation::kIconMicrophoneStage.utf8(),
                      foundation::TextStyle{foundation::FontFamily::Phosphor, kHeaderIconSize},
                      kAccent);
    foundation::probe_item("rail.glyph");
    ImGui::SameLine(0.0f, scaled(kItemSpacing));
    foundation::label("VOICE MIX", foundation::kBodyTextStyle, theme.muted);
    foundation::probe_item("rail.title");
}

// A vertical separator the height of a text line.
void show_separator() {
    foundation::ToolkitContext& t = foundation::toolkit();
    ImGui::SameLine(0.0f, scaled(kItemSpacing));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    ImGui::Dummy(ImVec2(scaled(1.0f), h));
    Painter(ImGui::GetWindowDrawList(), t)
        .line(ImVec2(at.x, at.y), ImVec2(at.x, at.y + h), t.theme.window_stroke, 1.0f);
    foundation::probe_item("rail.separator");
}

void show_count(const ChannelList& used) {
    ImGui::SameLine(0.0f, scaled(kItemSpacing));
    foundation::weak_label(Formatted("{} active", used.count).view());
    foundation::probe_item("rail.count");
}

void show_add_voice(MixerFrame& f) {
    ImGui::SameLine(0.0f, scaled(kItemSpacing));
    // The press that closes the open menu must not reopen it on its release.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID open_at_press = ImGui::GetID("add_voice_open_at_press");
    // Read before the button is submitted. With the menu shut at the press, false is stored and
    // the release opens it. With it open, true is stored, and the release just sets it back to
    // false, ready for the next click.
    const bool open = ImGui::IsPopupOpen("add_voice");
    const bool clicked = ImGui::Button("+ Voice");
    if (ImGui::IsItemActivated()) {
        storage->SetBool(open_at_press, open);
    }
    if (clicked) {
        if (!storage->GetBool(open_at_press)) {
            ImGui::OpenPopup("add_voice");
        }
        storage->SetBool(open_at_press, false);
    }
    foundation::probe_item("rail.add_voice");
    ImGui::SetNextWindowSizeConstraints(ImVec2(scaled(kAddVoiceMinWidth), 0.0f),
                                        ImVec2(FLT_MAX, FLT_MAX));
    if (!ImGui::BeginPopup("add_voice")) {
        return;
    }
    if (!f.free) {
        foundation::weak_label("All 16 voice slots are in use");
        foundation::probe_item("menu.all_in_use");
    }
    for (std::size_t i = 0; i < f.ctx.models.size(); ++i) {
        const models::ModelMetadata& model = f.ctx.models[i];
        if (text_entry(static_cast<int>(i),
                       models::model_display_text(model, f.ctx.model_name_mode), false,
                       f.free.has_value()) &&
            f.free) {
            const std::uint8_t ch = *f.free;
            apply_model(f.doc.cast_mut(score::MidiChannel{ch}), model, f.ctx.models_directory,
                        f.ctx.model_name_mode == settings::ModelNameMode::Localized);
            f.doc.active_channel = score::MidiChannel{ch};
            // Set by hand, because the new voice's channel has no card in this frame whose cast
            // could be compared.
            f.changed = true;
            // Has apply_effects run apply_default_f0fxp on this channel after drawing.
            f.preset = ch;
        }
        foundation::probe_item(Formatted("menu.model.{}", i).view());
    }
    ImGui::EndPopup();
}

void show_cards(MixerFrame& f, bool tall) {
    foundation::ToolkitContext& t = foundation::toolkit();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(scaled(kCardGap), scaled(kCardGap)));
    const bool open = ImGui::BeginChild("voice_mixer_scroll", ImVec2(0.0f, 0.0f),
                                        ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar);
    foundation::probe_item("rail.scroll");
    if (open) {
        Painter painter(ImGui::GetWindowDrawList(), t);
        // Whole points, so the frame's edges fall on whole pixels.
        const float frame_width = std::ceil(kStripMetrics.strip_width + 2 * kCardMargin);
        // Lays out a card at the origin just for its height; the margin of 2 points counts on both
        // sides.
        const float frame_height =
            std::ceil(card_layout(ImVec2(0, 0), tall).height + 2 * kCardMargin);
        for (std::size_t k = 0; k < f.used.count; ++k) {
            const std::uint8_t ch = f.used.channels[k];
            if (k > 0) {
                ImGui::SameLine(0.0f, scaled(kCardGap));
            }
            score::VocalCast& cast = f.doc.cast_mut(score::MidiChannel{ch});
            // Copied before the card draws, since fader, buttons and menu write into the cast
            // itself.
            const score::VocalCast before = cast;
            const PortraitAsset asset = portrait_asset(cast.cast_id, cast.model_path);
            const bool active = f.doc.active_channel.value == ch;
            const Rgba strip = strip_colour(asset.accent, active);

            const ImVec2 at = ImGui::GetCursorScreenPos();
            const Rect frame{at, ImVec2(at.x + scaled(frame_width), at.y + scaled(frame_height))};
            painter.fill_rect(frame, active ? active_card_fill(asset.accent) : kCardFill,
                              kCardRounding);
            painter.stroke_rect(frame, active ? strip : t.theme.window_stroke,
                                active ? kActiveBorder : kInactiveBorder, StrokeSide::Inside,
                                kCardRounding);
            ImGui::BeginGroup();
            ImGui::SetCursorScreenPos(
                ImVec2(at.x + scaled(kCardMargin), at.y + scaled(kCardMargin)));
            // Called while the card draws. It must outlive that call, as the card gets a pointer
            // to it.
            const std::function<void()> menu = [&f, ch] { show_card_menu(f, ch); };
            const VoiceCardOutcome out = show_voice_card(VoiceCardParams{
                .cast = cast,
                .channel = ch,
                .asset = asset,
                .strip_colour = strip,
                .active = active,
                .tall = tall,
                .reading = f.ctx.readings[ch],
                .textures = f.ctx.textures,
                .menu_body = &menu,
            });
            // The dummy covers the whole frame, margins included, so the next card starts from the
            // frame's edge and not the column's.
            ImGui::SetCursorScreenPos(at);
            ImGui::Dummy(ImVec2(frame.width(), frame.height()));
            ImGui::EndGroup();
            foundation::probe_item(Formatted("rail.card.{}", ch).view());
            if (out.select) {
                // Selecting does not set changed, so on its own it makes no undo step and no
                // unsaved mark.
                f.doc.active_channel = score::MidiChannel{ch};
            }
            // The menu may have replaced the cast list's storage: look again.
            if (!score::same_values(f.doc.cast_mut(score::MidiChannel{ch}), before)) {
                f.changed = true;
            }
        }
        // Cards drawn before the edit show the older state, so a further frame is asked for at
        // once.
        if (f.changed) {
            if (f.ctx.actions.repaint_now) {
                f.ctx.actions.repaint_now();
            }
        }
    }
    // EndChild is due even when BeginChild returned false, and so is the pop of the two style
    // variables.
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
}

void show_collapsed(MixerFrame& f) {
    const float height = std::min(ImGui::GetContentRegionAvail().y, scaled(kCollapsedHeight));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Centred in the line: the toggle is its tallest item.
    const float toggle = scaled(kToggleSide);
    // With 28 points of height and a 22 point toggle, the toggle starts 3 points down.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::max(0.0f, (height - toggle) / 2.0f)));
    // The button stands first so that it is drawn even if toggle is already set; the || would skip
    // it otherwise.
    f.toggle = drawer_toggle_button(false) || f.toggle;
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    show_title();
    show_count(f.used);
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), std::max(height, 1.0f)));
    foundation::probe_item("rail.collapsed");
}

void show_expanded(MixerFrame& f) {
    f.toggle = drawer_toggle_button(true) || f.toggle;
    show_title();
    show_separator();
    show_add_voice(f);
    show_count(f.used);
    // Right-aligned after the count while the row has room, else cut to the
    // room with "…", or left out when not even a word fits.
    constexpr std::string_view kHint = "Select a strip to edit its cast and mix";
    const auto width = [](std::string_view s) {
        return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
    };
    const std::string hint = foundation::ellipsize(kHint, foundation::row_room(), width);
    const std::optional<float> x = foundation::row_end_x(width(hint));
    // "Select" has 6 bytes and the ellipsis 3, so a hint must be longer than 9 bytes: "Select…"
    // alone is left out.
    if (x && hint.size() > kHint.find(' ') + std::string_view("…").size()) {
        ImGui::SameLine(*x);
        foundation::weak_label(hint);
        foundation::show_hover_text(kHint);
        foundation::probe_item("rail.hint", hint);
    }
    ImGui::Separator();
    // Both sides are in pixels. Room for 320 points or more gives the tall controls, and it is
    // measured before the child window takes that room.
    const bool tall =
        std::max(ImGui::GetContentRegionAvail().y, scaled(kMinRowHeight)) >= scaled(kTallRowHeight);
    show_cards(f, tall);
}

// The document as the frame found it: its casts and active channel as
// copied before drawing, its notes as they stood before any note edit.
DocumentHandle document_before(const MixerFrame& f, std::span<const score::VocalCast> casts) {
    // Starts from the copy keep_notes made, or from the edited document when no note edit was
    // made. Casts and active channel are then put back in either case, since both sources may
    // already hold cast edits of this frame.
    auto doc = std::make_shared<score::ScoreDocument>(f.notes_before ? *f.notes_before : f.doc);
    doc->casts.assign(casts.begin(), casts.end());
    doc->active_channel = f.active_before;
    return doc;
}

// What a change of the mixer leaves to do, in order: the reference
// recordings of channels no longer cast so, then the other follow-ups.
void apply_effects(MixerFrame& f, std::span<const score::VocalCast> before) {
    const RailActions& actions = f.ctx.actions;
    // Done ahead of the changed test, so a replaced reference recording is handled even when that
    // flag is not set. Without a project file it leaves just a status message.
    const ChannelList replaced = replaced_reference_channels(before, f.doc);
    for (const std::uint8_t ch : replaced.view()) {
        if (!f.ctx.has_project_file) {
            f.ctx.status = kNoReferenceStorage;
        } else if (actions.submit_reference_deletion) {
            // If the action holds on to the handle, the next writable_document call copies the
            // document instead of editing it under the action.
            actions.submit_reference_deletion(ch, f.ctx.document);
        }
    }
    if (f.preset && actions.apply_default_f0fxp) {
        actions.apply_default_f0fxp(*f.preset);
    }
    if (!f.changed) {
        return;
    }
    // One undo step per gesture: a drag, a click, a rename until the field
    // is left, a menu choice.
    const std::uint32_t control = foundation::gesture_control();
    if (f.ctx.steps.due(control)) {
        // Recorded from the casts as copied before drawing, so the step leads back to the state
        // ahead of this frame's edits.
        f.ctx.steps.record(f.ctx.undo, control, document_before(f, before));
    }
    f.ctx.edit.unsaved = true;
    const bool language = active_language_changed(before, f.doc);
    ChannelList stale;
    // The list may have been widened to sixteen during the frame: with 3 casts before and 16 now,
    // the first 3 are compared.
    const std::size_t n = std::min({before.size(), f.doc.casts.size(), std::size_t{kChannels}});
    for (std::size_t i = 0; i < n; ++i) {
        // A duplicated channel is stale even if its cast equals the old one, because its notes are
        // new.
        if (synthesis_differs(before[i], f.doc.casts[i]) || (f.duplicated && *f.duplicated == i)) {
            stale.push(static_cast<std::uint8_t>(i));
        }
    }
    if (f.duplicated) {
        // The copied notes have no phones, plan or audio yet.
        f.ctx.edit.plan_preview_stale = true;
        f.ctx.edit.phone_rows_stale = true;
        f.ctx.edit.sound_stale = true;
    }
    if (!stale.empty() && actions.invalidate_audition_channels) {
        actions.invalidate_audition_channels(stale.view());
    }
    // Sent for every change that gets this far, while the invalidation above needs a stale
    // channel.
    if (actions.publish_audition_mix_params) {
        actions.publish_audition_mix_params();
    }
    if (!stale.empty()) {
        f.ctx.edit.sound_stale = true;
    }
    if (language && actions.reload_language_engine) {
        actions.reload_language_engine();
    }
}

}  // namespace

bool drawer_toggle_button(bool expanded) {
    const foundation::PhIcon icon =
        expanded ? foundation::kIconCaretDown : foundation::kIconCaretUp;
    // The part after ## is not drawn but counts in the id along with the icon, so the two states
    // have different ids.
    const std::string label = std::string(icon.utf8()) + "##drawer_toggle";
    bool clicked = false;
    {
        const foundation::StyleFont font(
            foundation::TextStyle{foundation::FontFamily::Phosphor, kToggleIconSize});
        clicked = ImGui::Button(label.c_str(), ImVec2(scaled(kToggleSide), scaled(kToggleSide)));
    }
    foundation::show_hover_text(expanded ? "Collapse voice drawer" : "Expand voice drawer");
    foundation::probe_item("rail.toggle");
    return clicked;
}

// Returns whether the drawer toggle was pressed; switching between the two forms is left to the
// caller. On return ctx.document may point to a different document, when the old one was shared.
bool show_voice_mixer(RailContext& ctx, bool expanded) {
    // 1. The casts as they were, then the document for editing.
    const std::vector<score::VocalCast> before = ctx.document->casts;
    const score::MidiChannel active_before = ctx.document->active_channel;
    // Comes after the copies and before channels_in_use, so the frame's lists and the drawing
    // refer to the document that is edited.
    score::ScoreDocument& doc = writable_document(ctx.document);
    // Sixteen casts, so no edit this frame moves the list a card is drawing.
    if (doc.casts.size() < kChannels) {
        (void)doc.cast_mut(score::MidiChannel{kChannels - 1});
    }
    // 2. The cards drawn are those in use before anything draws.
    MixerFrame f{.ctx = ctx,
                 .doc = doc,
                 .used = channels_in_use(doc),
                 .free = first_free_channel(doc),
                 .toggle = false,
                 .changed = false,
                 .preset = std::nullopt,
                 .duplicated = std::nullopt,
                 .active_before = active_before,
                 .notes_before = nullptr};
    ImGui::PushID("voice_mixer");
    if (expanded) {
        show_expanded(f);
    } else {
        show_collapsed(f);
    }
    ImGui::PopID();
    apply_effects(f, before);
    return f.toggle;
}

}  // namespace velmora::voice_rail
