#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/error.hpp"

// The editor's one HTTP client: blocking, streaming GET requests over
// libcurl, one easy handle per request, closed when the request ends.
//
// Transport rules, checked on the first URL and on every redirect hop before
// anything is sent:
// - "https" is allowed to any host;
// - "http" only to a loopback host: a literal in 127.0.0.0/8, ::1, or
//   "localhost"; no network attacker can reach such a connection;
// - every other scheme is refused.
// Redirects are followed here, not by libcurl, so that each hop is checked:
// at most kMaxRedirects hops; a redirect met after the last allowed hop is
// handed over as the final response. The environment's proxy variables are
// honoured, except that a loopback host is always reached directly. TLS peer
// and host verification are always on, against the system's certificate
// store (a test may name another CA file, ca_file.hpp).
namespace velmora::download::http {

inline constexpr int kMaxRedirects = 10;

// "velmora/" and the product version.
std::string user_agent();

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};

// The final response's status line and headers, complete.
struct Response {
    int status = 0;
    std::string url;  // the URL that answered, after any redirects
    std::vector<Header> headers;

    // The value of the first header of that name (ASCII case ignored).
    std::optional<std::string_view> header(std::string_view name) const;
};

struct Request {
    std::string url;
    std::vector<Header> headers;  // sent as given, after the user agent
    std::chrono::milliseconds connect_timeout{30'000};
    // The transfer fails when it moves less than one byte per second for this
    // long, waiting for the response included. Never a cap on the whole
    // transfer: archives of several hundred megabytes take longer.
    std::chrono::seconds stall_limit{30};
    // When set, the whole request, redirects included, fails once it has
    // taken this long. For small fetches; downloads leave it unset.
    std::optional<std::chrono::milliseconds> total_timeout{};
};

// What the caller does with a response, called on the requesting thread.
// Returning false from any of them stops the request at once.
class Handler {
  public:
    virtual ~Handler() = default;
    // The final response's headers are complete (redirects are not shown).
    virtual bool on_response(const Response& response) = 0;
    // The next piece of the final response's body, as received (at most
    // 256 KiB).
    virtual bool on_body(std::span<const std::byte> bytes) = 0;
    // Polled during the transfer, also while no data arrives.
    virtual bool keep_going() { return true; }
};

enum class ErrorKind {
    Refused,     // a URL broke the transport rules; nothing was sent to it
    NoResponse,  // failed before the final response's headers were complete
    Body,        // the final response's body broke off or stalled
    Stopped,     // the handler stopped the request
};

// A failed request: the URL asked for (the first one), and what went wrong
// (the transport rule, or libcurl's error text).
struct Error {
    ErrorKind kind = ErrorKind::NoResponse;
    std::string url;
    std::string message;

    std::string display() const;  // "{message}"
    bool operator==(const Error&) const = default;
};

// Whether the transport rules allow `url`; the error's message says why not
// ("plain http is allowed only to a loopback host; use https").
[[nodiscard]] std::expected<void, Error> check_url(std::string_view url);

// One GET of `request.url`, following redirects, its body streamed to
// `handler`. Succeeds when the final response's body has been received in
// full (whatever its status); returns that response.
[[nodiscard]] std::expected<Response, Error> get(const Request& request, Handler& handler);

}  // namespace velmora::download::http

template <>
struct velmora::base::FormatsByDisplay<velmora::download::http::Error> : std::true_type {};
