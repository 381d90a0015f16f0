#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/platform_services.hpp"
#include "velmora/platform/window_app.hpp"

namespace velmora::ui_testing {

// The window commands of a frame, recorded in order; close requests show up
// in the next frame's events, as the real runner delivers them.
class FakeWindowShell final : public platform::WindowShell {
  public:
    void set_title(std::string_view title) override;
    void close() override;
    void cancel_close() override;
    void minimise() override;
    void maximise() override;
    void restore() override;
    [[nodiscard]] bool is_maximised() const override { return maximised_; }
    void move_by(float dx, float dy) override;
    void request_screenshot() override;
    [[nodiscard]] float content_scale() const override { return 1.0f; }

    // Every command so far, as text ("close", "title Velmora — x", …).
    std::vector<std::string> commands;
    std::string title;
    // Set by close(); taken by the next frame.
    bool close_pending = false;
    bool close_cancelled = false;
    int screenshot_requests = 0;

  private:
    bool maximised_ = false;
};

// Counts its reads: a read of the system's clipboard waits for its owner,
// so tests check when one happens.
class FakeClipboard final : public platform::Clipboard {
  public:
    [[nodiscard]] std::optional<std::string> get() override {
        ++reads;
        return text;
    }
    void set(std::string_view t) override { text = std::string(t); }
    std::optional<std::string> text;
    int reads = 0;
};

// Hands out ids 1, 2, …; checks sizes as the real factory does.
class FakeTextureFactory final : public platform::TextureFactory {
  public:
    [[nodiscard]] std::expected<platform::TextureId, std::string> create_rgba(
        std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) override;
    void destroy(platform::TextureId id) override { live.erase(id); }
    std::map<platform::TextureId, std::pair<std::uint32_t, std::uint32_t>> live;

  private:
    platform::TextureId next_ = 1;
};

class FakeLauncher final : public platform::Launcher {
  public:
    [[nodiscard]] std::expected<void, std::string> open_web_page(std::string_view url) override;
    [[nodiscard]] std::expected<void, std::string> open_folder(
        const std::filesystem::path& folder) override;
    std::vector<std::string> opened;
};

// A clock that moves only when told.
class ManualClock final : public platform::Clock {
  public:
    [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override {
        return steady;
    }
    [[nodiscard]] std::chrono::system_clock::time_point utc_now() const override { return utc; }
    void advance(std::chrono::nanoseconds d) {
        steady += d;
        utc += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    }
    std::chrono::steady_clock::time_point steady{};
    std::chrono::system_clock::time_point utc{};
};

// Counts requests. Workers ask for a frame from their own threads, as they
// may of the window's: `now_requests` is counted from any thread; the timed
// requests only on the test's.
class FakeRepaint final : public platform::Repaint {
  public:
    void request_repaint() override { ++now_requests; }
    void request_repaint_after(std::chrono::nanoseconds delay) override {
        after_requests.push_back(delay);
    }
    std::atomic<int> now_requests = 0;
    std::vector<std::chrono::nanoseconds> after_requests;
};

// One of each fake, with the services record over them.
struct FakePlatform {
    FakeWindowShell window;
    FakeClipboard clipboard;
    FakeTextureFactory textures;
    FakeLauncher launcher;
    ManualClock clock;
    FakeRepaint repaint;

    [[nodiscard]] platform::PlatformServices services() {
        return platform::PlatformServices{window, clipboard, textures, launcher, clock, repaint};
    }
};

// Runs an app's frames as the window runner would: a close request (from
// `close()` or scripted with `request_close()`) reaches the next frame, and
// the run ends after that frame unless it cancelled the close. Screenshots
// requested in a frame arrive in the next one as `screenshot`.
class FakeWindowLoop {
  public:
    explicit FakeWindowLoop(FakePlatform& platform) : platform_(platform) {}

    // The system's close box, seen by the next frame.
    void request_close() { platform_.window.close_pending = true; }
    // The picture delivered for a screenshot request.
    platform::Screenshot screenshot{2, 1, {255, 255, 255, 255, 0, 0, 0, 255}};

    // Runs at most `max_frames` frames; answers how many ran and whether the
    // window closed.
    struct Outcome {
        int frames = 0;
        bool closed = false;
    };
    Outcome run(platform::WindowApp& app, int max_frames);

  private:
    FakePlatform& platform_;
};

}  // namespace velmora::ui_testing
