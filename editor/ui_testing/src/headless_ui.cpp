/*
 * Runs Dear ImGui frames without a window or renderer, so that tests can send input and look at
 * what was drawn. Most input helpers add events to this object's own context and draw a frame at
 * once with the stored body; the queueing ones leave the events for frame_queued. The probe and
 * recorder are emptied as a frame starts, so their contents describe the latest frame and must be
 * read before the next.
 */
#include "velmora/ui_testing/headless_ui.hpp"

#include <cstdio>
#include <cstdlib>

#include <imgui_internal.h>

#include "velmora/foundation/editor_fonts.hpp"
#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/new_frame.hpp"
#include "velmora/ui_testing/atlas_cache.hpp"

namespace velmora::ui_testing {

namespace {

// The editor's fonts, built once per process and shared by every context.
struct SharedAtlas {
    foundation::FontDefinitions defs;
    ImFontAtlas atlas;
    foundation::FontSet fonts;
};

// The atlas is never deleted, so it outlives the contexts that point at it, even one destroyed at
// process exit. A font failure aborts, as no context can be set up without fonts.
SharedAtlas& shared_atlas() {
    static SharedAtlas* shared = [] {
        auto* s = new SharedAtlas;
        auto defs = foundation::editor_font_definitions(foundation::embedded_font_sources());
        if (!defs) {
            std::fprintf(stderr, "fatal: %s\n", defs.error().c_str());
            std::abort();
        }
        s->defs = std::move(*defs);
        auto fonts = foundation::add_fonts(s->atlas, s->defs, 1.0f);
        if (!fonts) {
            std::fprintf(stderr, "fatal: %s\n", fonts.error().c_str());
            std::abort();
        }
        s->fonts = std::move(*fonts);
        // Rasterised once per build folder: every later process loads it.
        (void)build_atlas_cached(s->atlas, VELMORA_HEADLESS_ATLAS_CACHE);
        // No renderer: any non-null id will do.
        static char no_texture = 0;
        s->atlas.SetTexID(&no_texture);
        return s;
    }();
    return *shared;
}

}  // namespace

HeadlessUi::HeadlessUi() {
    SharedAtlas& shared = shared_atlas();
    // The context that was current is put back at the end, so creating a second UI doesn't
    // redirect ImGui calls made for the first. With none before, the new context stays current.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext(&shared.atlas);
    ImGui::SetCurrentContext(context_);
    toolkit_.fonts = &shared.fonts;
    toolkit_.probe = &probe_;
    toolkit_.recorder = &recorder_;
    foundation::set_up_context(toolkit_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kDisplayWidth, kDisplayHeight);
    io.DeltaTime = kFrameSeconds;
    // As the OpenGL 3 backend: without it large frames overflow 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // ImGui then spreads conflicting events over several frames: a press and release of one key
    // queued together are seen in separate frames instead of cancelling out.
    io.ConfigInputTrickleEventQueue = true;
    if (previous != nullptr) {
        ImGui::SetCurrentContext(previous);
    }
}

HeadlessUi::~HeadlessUi() {
    ImGui::DestroyContext(context_);
}

// The body is kept, so later input helpers draw it again without being given it.
void HeadlessUi::frame(std::function<void()> body) {
    body_ = std::move(body);
    frame();
}

void HeadlessUi::frame() {
    ImGui::SetCurrentContext(context_);
    probe_.clear();
    recorder_.ops.clear();
    toolkit_.hover_item = 0;
    toolkit_.hover_text.clear();
    ImGui::GetIO().DisplaySize = display_size_;
    foundation::new_frame();
    // The host window covers the whole display, so a body can submit widgets directly. With it
    // off, the body opens its own windows.
    if (host_window_) {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(display_size_);
        ImGui::Begin("headless", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    }
    if (body_) {
        body_();
    }
    if (host_window_) {
        ImGui::End();
    }
    ImGui::Render();
    ++frames_;
}

// Takes effect when the next frame starts.
void HeadlessUi::set_display_size(ImVec2 size) {
    display_size_ = size;
}

// Later frames draw with no probe or recorder attached. What the two held is still cleared by the
// next frame.
void HeadlessUi::detach_instruments() {
    toolkit_.probe = nullptr;
    toolkit_.recorder = nullptr;
}

void HeadlessUi::advance(float seconds) {
    // A part of a frame counts as a whole one: a time of two and a half frames draws three. Zero
    // or less draws none.
    for (float t = 0.0f; t < seconds; t += kFrameSeconds) {
        frame();
    }
}

void HeadlessUi::move(ImVec2 pos) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
    frame();
}

void HeadlessUi::press(ImGuiMouseButton button) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddMouseButtonEvent(button, true);
    frame();
}

void HeadlessUi::release(ImGuiMouseButton button) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddMouseButtonEvent(button, false);
    frame();
}

// Takes three frames, so the item under the pointer has been drawn with the pointer over it before
// the button goes down.
void HeadlessUi::click(ImVec2 pos, ImGuiMouseButton button) {
    move(pos);
    press(button);
    release(button);
}

void HeadlessUi::drag(ImVec2 from, ImVec2 to, ImGuiMouseButton button) {
    move(from);
    press(button);
    move(to);
    release(button);
}

void HeadlessUi::drag(ImVec2 from, ImVec2 to, int steps, ImGuiMouseButton button) {
    move(from);
    press(button);
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        // The last step uses the target itself, so rounding can't leave the pointer beside it.
        // From x 0 to 100 in 4 steps the pointer visits 25, 50, 75 and 100. With no steps the
        // button is released where it was pressed.
        move(i == steps ? to : ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
    }
    release(button);
}

void HeadlessUi::key(ImGuiKey key) {
    key_down(key);
    key_up(key);
}

void HeadlessUi::key_down(ImGuiKey key) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddKeyEvent(key, true);
    frame();
}

void HeadlessUi::key_up(ImGuiKey key) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddKeyEvent(key, false);
    frame();
}

void HeadlessUi::text(std::string_view utf8) {
    ImGui::SetCurrentContext(context_);
    // ImGui wants a terminated string, which a view need not be, hence the copy.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
    frame();
}

void HeadlessUi::queue_key_down(ImGuiKey key) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddKeyEvent(key, true);
}

void HeadlessUi::queue_key_up(ImGuiKey key) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddKeyEvent(key, false);
}

void HeadlessUi::queue_text(std::string_view utf8) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddInputCharactersUTF8(std::string(utf8).c_str());
}

// Draws until the event queue is empty or the limit is reached, and returns the frames drawn. An
// empty queue draws none; a result equal to the limit may mean that events still wait.
int HeadlessUi::frame_queued(int limit) {
    int frames = 0;
    while (frames < limit && context_->InputEventsQueue.Size > 0) {
        frame();
        ++frames;
    }
    return frames;
}

void HeadlessUi::wheel(float dy) {
    wheel(0.0f, dy);
}

void HeadlessUi::wheel(float dx, float dy) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddMouseWheelEvent(dx, dy);
    frame();
}

const foundation::ProbedItem* HeadlessUi::probe(std::string_view name) const {
    return probe_.find(name);
}

}  // namespace velmora::ui_testing
