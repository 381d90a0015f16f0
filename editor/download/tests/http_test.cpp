/*
 * Checks which URLs may be fetched and that a request's total time is bounded. The URL cases call
 * check_url alone; the time-out case starts a LoopbackServer, registers a stalled path and a
 * redirect to it, and calls get on both. Errors are compared down to their URL and message text,
 * so a reworded message fails here.
 */
#include "velmora/download/http.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "velmora/download/testing/loopback_server.hpp"

namespace velmora::download::http {
namespace {

TEST(http, check_url_allows_https_anywhere_and_http_only_to_loopback_hosts) {
    const std::string plain = "plain http is allowed only to a loopback host; use https";
    // The second string is the expected refusal; an empty one means the URL must pass. The
    // 127.0.0.1.example.org row catches a check that compares only the start of the host.
    const std::pair<std::string, std::string> cases[] = {
        {"https://example.org/a.zip", ""},
        {"https://10.0.0.1/a.zip", ""},
        {"http://127.0.0.1:8080/a", ""},
        {"http://127.255.3.4/a", ""},
        {"http://localhost/a", ""},
        {"http://LocalHost:1/a", ""},
        {"http://[::1]:9/a", ""},
        {"HTTP://127.0.0.1/a", ""},
        {"http://10.0.0.1/a", plain},
        {"http://128.0.0.1/a", plain},
        {"http://example.org/a", plain},
        {"http://127.0.0.1.example.org/a", plain},
        {"http://localhost.example.org/a", plain},
        {"http://[::2]/a", plain},
        {"http://[::ffff:127.0.0.1]/a", plain},
        {"ftp://127.0.0.1/a", "URL scheme `ftp` is not allowed; use https"},
        {"file:///etc/passwd", "URL scheme `file` is not allowed; use https"},
    };
    for (const auto& [url, refusal] : cases) {
        SCOPED_TRACE(url);
        const auto checked = check_url(url);
        if (refusal.empty()) {
            EXPECT_TRUE(checked) << checked.error().message;
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), (Error{ErrorKind::Refused, url, refusal}));
        }
    }
    // Only the prefix is compared, so the rest of the message is free to change.
    const auto relative = check_url("/a.zip");
    ASSERT_FALSE(relative);
    EXPECT_TRUE(relative.error().message.starts_with("invalid URL: ")) << relative.error().message;
}

struct Discard : Handler {
    bool on_response(const Response&) override { return true; }
    bool on_body(std::span<const std::byte>) override { return true; }
};

TEST(http, the_total_timeout_ends_a_request_its_stall_limit_would_let_run) {
    using namespace std::chrono_literals;
    testing::LoopbackServer server;
    server.serve("/stall", testing::Resource{.body = "never sent", .stall = true});
    server.serve("/hop", testing::Resource{.redirect_to = "/stall"});
    for (const std::string path : {"/stall", "/hop"}) {
        SCOPED_TRACE(path);
        Discard discard;
        const auto start = std::chrono::steady_clock::now();
        const auto got = get(
            Request{
                .url = server.url(path), .headers = {}, .stall_limit = 30s, .total_timeout = 300ms},
            discard);
        ASSERT_FALSE(got);
        // For /hop the stall happens at /stall, yet the error must name the URL first asked for.
        EXPECT_EQ(got.error().url, server.url(path));
        EXPECT_EQ(got.error().message, "no complete response within 300 ms");
        // Five seconds lies below the server's 10 s connection deadline and the 30 s stall limit,
        // so neither can have ended the request.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
}

}  // namespace
}  // namespace velmora::download::http
