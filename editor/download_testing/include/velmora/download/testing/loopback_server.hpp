#pragma once

// The loopback HTTP(S) server and run-time test certificate authority (test_authority.hpp) of the
// download, install and update tests, the tools and `bench_download`; built in every
// configuration, linked by no program.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

namespace velmora::download::testing {

// What the server answers on one path, and how it misbehaves.
struct Resource {
    std::string body{};
    // Range requests get the whole body with 200.
    bool ignore_range = false;
    // Answer with this status (404, 416, 500, ...) and a short text body.
    std::optional<int> status{};
    // The body is followed by this many more bytes, announced in the length.
    std::uint64_t oversize = 0;
    // Close the connection after this many bytes of the response body.
    std::optional<std::uint64_t> drop_after{};
    // Hold the response after this many body bytes until release().
    std::optional<std::uint64_t> gate_after{};
    // Send the body in chunked transfer coding, without Content-Length.
    bool chunked = false;
    // Answer 302 with this Location (a URL or an absolute path).
    std::string redirect_to{};
    // Send the headers, then nothing until the connection's deadline.
    bool stall = false;
    // Answer a range request with 206 but the whole body, announced as
    // starting at byte 0.
    bool wrong_range_start = false;
};

// One request as received.
struct LoggedRequest {
    std::string method;
    std::string path;
    std::optional<std::string> range;
    std::optional<std::string> accept_encoding;
    std::optional<std::string> user_agent;
    bool operator==(const LoggedRequest&) const = default;
};

// A certificate and its private key in PEM form, for the TLS server.
struct TlsIdentity {
    std::string certificate_pem;
    std::string private_key_pem;
};

struct ServerOptions {
    // Serve HTTPS with this identity instead of plain HTTP.
    std::optional<TlsIdentity> tls{};
    // Every connection ends at most this long after it was accepted.
    std::chrono::milliseconds connection_deadline{10'000};
};

// An in-process HTTP/1.1 server on 127.0.0.1 and an ephemeral port, one
// thread per connection, one response per connection ("Connection: close").
// Serves a map of path to bytes with Content-Length; "Range: bytes=N-" gets
// 206 with Content-Range, and N at or past the length gets 416. Unknown paths
// get 404. It stops in its destructor: held and stalled responses end, open
// connections are shut down, and every thread is joined.
class LoopbackServer {
  public:
    explicit LoopbackServer(ServerOptions options = {});
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:{port}{path}", or https with TLS.
    std::string url(std::string_view path) const;

    void serve(std::string path, Resource resource);

    // Every request received so far, in order of arrival.
    std::vector<LoggedRequest> requests() const;

    // Waits until a response is held at its gate; false when none is within
    // `timeout`.
    bool wait_until_held(std::chrono::milliseconds timeout) const;
    // Lets every held response go on; later responses are no longer held.
    void release();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmora::download::testing
