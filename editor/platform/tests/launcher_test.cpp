/*
 * Tests the address and folder checks, the hand-over to xdg-open, the real process start and the
 * texture size check. The opener tests replace the process start with a spawner that records its
 * argument lists, so they open nothing on the desktop. Only the SpawnDetached test starts a
 * program.
 */
#include "velmora/platform/launcher.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/platform/texture_factory.hpp"

namespace velmora::platform {
namespace {

using ::testing::HasSubstr;

// The addresses cover a bare host, a query with a fragment, a user name with a port, and letters
// beyond ASCII in the path.
TEST(CheckWebUrl, AcceptsHttpAndHttpsWithAHost) {
    for (const char* url :
         {"https://example.org", "http://example.org/a?b=c#d", "https://user@example.org:8443/x",
          "https://example.org/c\u00e0-ph\u00ea"}) {
        EXPECT_TRUE(check_web_url(url).has_value()) << url;
    }
}

TEST(CheckWebUrl, Refusals) {
    struct Case {
        std::string url;
        const char* why;
    };
    const Case cases[] = {
        {"file:///etc/passwd", "only http and https"},
        {"javascript:alert(1)", "only http and https"},
        {"example.org", "only http and https"},
        {"https://", "no host"},
        {"https:///path", "no host"},
        {"https://:80/", "no host"},
        {"https://exa mple.org", "space or a control character"},
        {"https://example.org/\n--help", "space or a control character"},
        {std::string("https://example.org/\x7f"), "space or a control character"},
        {"https://example.org/a\u0085b", "space or a control character"},
        {"https://example.org/a\u00a0b", "space or a control character"},
        {"https://example.org/a\u2028b", "space or a control character"},
        {"https://example.org/a\u3000b", "space or a control character"},
        {"https://example.org/a\u009bb", "space or a control character"},
        {"https://example.org/\xff", "not UTF-8"},
    };
    for (const Case& c : cases) {
        const auto r = check_web_url(c.url);
        // Stops the test here because reading error() from a result that holds a value is
        // undefined.
        ASSERT_FALSE(r.has_value()) << c.url;
        EXPECT_THAT(r.error(), HasSubstr(c.why)) << c.url;
    }
}

// Stands in for the process start: it stores each argument list and reports success.
struct RecordingSpawner {
    std::vector<std::vector<std::string>> calls;
    // The returned function points back at this object, which must therefore stay in place and
    // outlive it.
    Spawner spawner() {
        return [this](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
            calls.push_back(argv);
            return {};
        };
    }
};

TEST(WebOpener, HandsAcceptedAddressesToXdgOpenAndRefusesTheRestWithoutASpawn) {
    RecordingSpawner rec;
    const Spawner spawner = rec.spawner();
    for (const char* url : {"https://example.org/terms?a=1&b=$(x)", "http://example.org/licence"}) {
        EXPECT_TRUE(open_web_page(url, spawner).has_value()) << url;
    }
    // The address arrives as one unchanged argument, `$(x)` and `&` included, because no shell
    // takes part.
    EXPECT_EQ(rec.calls, (std::vector<std::vector<std::string>>{
                             {"xdg-open", "https://example.org/terms?a=1&b=$(x)"},
                             {"xdg-open", "http://example.org/licence"}}));
    // Forgets the accepted calls, so that the final check sees only what the refused addresses
    // caused.
    rec.calls.clear();
    for (const char* url : {"file:///etc/passwd", "javascript:x", "https://a b",
                            "https://example.org/\n--help", "docs/licence.html"}) {
        const auto refused = open_web_page(url, spawner);
        ASSERT_FALSE(refused.has_value()) << url;
        EXPECT_THAT(refused.error(), HasSubstr("refusing to open")) << url;
    }
    EXPECT_TRUE(rec.calls.empty());
}

// The spawner's own error must come through word for word, without the `refusing to open` prefix
// of the checks.
TEST(WebOpener, AFailedStartIsTheErrorText) {
    const Spawner failing =
        [](const std::vector<std::string>&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("cannot start xdg-open: No such file or directory"));
    };
    const auto opened = open_web_page("https://example.org", failing);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "cannot start xdg-open: No such file or directory");
}

// Both methods must produce exactly two arguments, the program and its target. `/tmp` has to
// exist, since open_folder looks it up.
TEST(XdgLauncher, HandsTheArgumentToXdgOpenAlone) {
    RecordingSpawner rec;
    XdgLauncher launcher(rec.spawner());
    ASSERT_TRUE(launcher.open_web_page("https://example.org/a;b&c").has_value());
    ASSERT_TRUE(launcher.open_folder("/tmp").has_value());
    EXPECT_EQ(rec.calls, (std::vector<std::vector<std::string>>{
                             {"xdg-open", "https://example.org/a;b&c"}, {"xdg-open", "/tmp"}}));
}

TEST(XdgLauncher, RefusesBeforeSpawning) {
    RecordingSpawner rec;
    XdgLauncher launcher(rec.spawner());
    EXPECT_FALSE(launcher.open_web_page("ftp://example.org").has_value());
    // The relative path fails on its form alone, before the file system is asked; the absolute one
    // below gets past that test and fails on the lookup.
    const auto relative = launcher.open_folder("tmp");
    ASSERT_FALSE(relative.has_value());
    EXPECT_THAT(relative.error(), HasSubstr("not an absolute path"));
    const auto missing = launcher.open_folder("/nonexistent/velmora-folder");
    ASSERT_FALSE(missing.has_value());
    EXPECT_THAT(missing.error(), HasSubstr("not an existing folder"));
    // Covers all three refusals above: none reached the spawner.
    EXPECT_TRUE(rec.calls.empty());
}

TEST(SpawnDetached, StartsAProgramAndReportsAMissingOne) {
    // Success here means that `true` was started; its exit status is not seen.
    EXPECT_TRUE(spawn_detached({"true"}).has_value());
    const auto missing = spawn_detached({"velmora-no-such-program"});
    ASSERT_FALSE(missing.has_value());
    // Only the start of the message is compared, as the system's own text follows it.
    EXPECT_THAT(missing.error(), HasSubstr("cannot start velmora-no-such-program"));
}

TEST(CheckedRgbaSize, RefusesBeforeUpload) {
    // 2 × 3 pixels × 4 bytes = 24.
    EXPECT_EQ(checked_rgba_size(2, 3, 24), std::size_t{24});
    struct Case {
        std::uint32_t w;
        std::uint32_t h;
        std::size_t bytes;
        const char* why;
    };
    // An empty texture with 0 bytes would pass the byte count, so it needs its own refusal. The
    // oversized one also passes 0 bytes, which shows that the side limit is tested before the
    // count.
    const Case cases[] = {
        {0, 10, 0, "is empty"},
        {10, 0, 0, "is empty"},
        {kMaxTextureSide + 1, 1, 0, "exceeds"},
        {4, 4, 63, "needs 64 bytes, got 63"},
    };
    for (const Case& c : cases) {
        const auto r = checked_rgba_size(c.w, c.h, c.bytes);
        ASSERT_FALSE(r.has_value()) << c.w << "x" << c.h;
        EXPECT_THAT(r.error(), HasSubstr(c.why));
    }
}

}  // namespace
}  // namespace velmora::platform
