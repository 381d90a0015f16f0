/*
 * Stands in for the platform's window, textures, launcher and frame loop with objects that record
 * what was asked of them. The window calls append to one command list in call order, and some also
 * set flags that the loop turns into events for the app. Textures and web pages go through the
 * platform's own checks first, so refused input returns that error and leaves no record.
 */
#include "velmora/ui_testing/fake_platform.hpp"

#include <fmt/format.h>

namespace velmora::ui_testing {

void FakeWindowShell::set_title(std::string_view t) {
    title = std::string(t);
    commands.push_back("title " + title);
}

void FakeWindowShell::close() {
    close_pending = true;
    commands.emplace_back("close");
}

void FakeWindowShell::cancel_close() {
    close_cancelled = true;
    commands.emplace_back("cancel_close");
}

void FakeWindowShell::minimise() {
    commands.emplace_back("minimise");
}

void FakeWindowShell::maximise() {
    maximised_ = true;
    commands.emplace_back("maximise");
}

void FakeWindowShell::restore() {
    maximised_ = false;
    commands.emplace_back("restore");
}

void FakeWindowShell::move_by(float dx, float dy) {
    commands.push_back(fmt::format("move_by {} {}", dx, dy));
}

void FakeWindowShell::request_screenshot() {
    ++screenshot_requests;
    commands.emplace_back("screenshot");
}

std::expected<platform::TextureId, std::string> FakeTextureFactory::create_rgba(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) {
    if (auto size = platform::checked_rgba_size(width, height, pixels.size()); !size) {
        return std::unexpected(size.error());
    }
    const platform::TextureId id = next_++;
    live[id] = {width, height};
    return id;
}

std::expected<void, std::string> FakeLauncher::open_web_page(std::string_view url) {
    if (auto ok = platform::check_web_url(url); !ok) {
        return ok;
    }
    opened.emplace_back(url);
    return {};
}

std::expected<void, std::string> FakeLauncher::open_folder(const std::filesystem::path& folder) {
    opened.push_back(folder.string());
    return {};
}

FakeWindowLoop::Outcome FakeWindowLoop::run(platform::WindowApp& app, int max_frames) {
    Outcome out;
    FakeWindowShell& w = platform_.window;
    bool screenshot_due = false;
    while (out.frames < max_frames) {
        platform::FrameEvents events;
        events.close_requested = w.close_pending;
        // Both flags are cleared before the app runs: a close asked for during this frame becomes
        // an event of the next one, and a cancel from an earlier frame can't veto a new request.
        w.close_pending = false;
        w.close_cancelled = false;
        if (screenshot_due) {
            events.screenshot = screenshot;
            screenshot_due = false;
        }
        const int requests_before = w.screenshot_requests;
        app.frame(events);
        ++out.frames;
        // A screenshot asked for in one frame arrives with the next frame's events. Two requests
        // in the same frame still give one delivery.
        screenshot_due = w.screenshot_requests > requests_before;
        if (events.close_requested && !w.close_cancelled) {
            out.closed = true;
            break;
        }
    }
    return out;
}

}  // namespace velmora::ui_testing
