#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Opens things in the user's desktop programs.
class Launcher {
  public:
    virtual ~Launcher() = default;
    [[nodiscard]] virtual std::expected<void, std::string> open_web_page(std::string_view url) = 0;
    [[nodiscard]] virtual std::expected<void, std::string> open_folder(
        const std::filesystem::path& folder) = 0;
};

// Whether `url` may be handed to the browser: an absolute "http" or "https"
// address with a host, in UTF-8, without white space (any Unicode White_Space
// character) or control characters (C0, DEL, C1).
[[nodiscard]] std::expected<void, std::string> check_web_url(std::string_view url);

// Starts a program from an argument vector (argv[0] looked up on the search
// path), never through a shell.
using Spawner = std::function<std::expected<void, std::string>(const std::vector<std::string>&)>;

// The real spawner: posix_spawnp with the standard streams on /dev/null; the
// child is reaped when it ends.
[[nodiscard]] std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// Opens `url` in the user's browser through `xdg-open`, if check_web_url
// accepts it; a refusal or a failed start is the error text.
[[nodiscard]] std::expected<void, std::string> open_web_page(
    std::string_view url, const Spawner& spawner = spawn_detached);

// Opens pages and folders with `xdg-open`.
class XdgLauncher final : public Launcher {
  public:
    explicit XdgLauncher(Spawner spawner = spawn_detached);

    // Refused unless check_web_url accepts it.
    [[nodiscard]] std::expected<void, std::string> open_web_page(std::string_view url) override;
    // Refused unless it is the absolute path of an existing directory.
    [[nodiscard]] std::expected<void, std::string> open_folder(
        const std::filesystem::path& folder) override;

  private:
    Spawner spawner_;
};

}  // namespace velmora::platform
