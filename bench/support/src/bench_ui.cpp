/*
 * Sets up an ImGui context that can run frames with no window or renderer. The fonts go into the
 * atlas first, the context is created on that atlas, and the toolkit is then set up in the current
 * context. A font failure prints its reason and aborts.
 */
#include "velmora/bench/bench_ui.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace velmora::bench {

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "fatal: %s\n", why.c_str());
    std::abort();
}

}  // namespace

BenchUi::BenchUi(float width, float height) : width_(width), height_(height) {
    auto defs = foundation::editor_font_definitions(foundation::embedded_font_sources());
    if (!defs) {
        fail(defs.error());
    }
    defs_ = std::move(*defs);
    auto fonts = foundation::add_fonts(atlas_, defs_, 1.0f);
    if (!fonts) {
        fail(fonts.error());
    }
    fonts_ = std::move(*fonts);
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // Fetching the pixels builds the atlas, which must be done before the first NewFrame; the
    // pixels themselves go unused.
    atlas_.GetTexDataAsRGBA32(&pixels, &w, &h);
    atlas_.SetTexID(reinterpret_cast<ImTextureID>(std::intptr_t{1}));
    context_ = ImGui::CreateContext(&atlas_);
    ImGui::SetCurrentContext(context_);
    toolkit_.fonts = &fonts_;
    foundation::set_up_context(toolkit_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width_, height_);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

BenchUi::~BenchUi() {
    // The context was given atlas_ and does not own it; the member is destroyed after this body,
    // so it outlives the context.
    ImGui::DestroyContext(context_);
}

void BenchUi::begin_window() {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(width_, height_));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::Begin("bench", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse);
    // Begin has already taken the zero padding, so windows opened inside the body get the normal
    // one.
    ImGui::PopStyleVar();
}

}  // namespace velmora::bench
