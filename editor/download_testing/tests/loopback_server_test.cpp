#include "velmora/download/testing/loopback_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "velmora/base/unique_fd.hpp"

namespace velmora::download::testing {
namespace {

using namespace std::chrono_literals;

// A connection to the server that sends `request` and reads until the
// server closes (or 5 s pass).
class RawClient {
  public:
    // Takes the port in host byte order. Failures are reported with EXPECT because gtest's ASSERT
    // macros return from the function, which a constructor does not allow.
    RawClient(std::uint16_t port, std::string_view request)
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // The limit applies to each recv separately, so a read that keeps receiving data can last
        // longer than 5 s in total.
        timeval tv{5, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        EXPECT_EQ(::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
        // With MSG_NOSIGNAL, a peer that has already closed makes send fail here instead of
        // raising SIGPIPE, which would kill the whole test process.
        EXPECT_EQ(::send(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    }

    // Reads until `bytes` have arrived in all, or the end.
    std::string read_at_least(std::size_t bytes) {
        char buffer[65536];
        // Counts everything since the connection opened, headers included, not just this call. The
        // result may exceed the request, since one recv can deliver up to 65536 bytes.
        while (received_.size() < bytes) {
            const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Zero means the server closed in an orderly way; a timeout or reset gives -1 and
                // leaves closed_ false, so closed() tells the two apart.
                closed_ = n == 0;
                break;
            }
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_;
    }
    // No string reaches npos bytes, so the loop ends only on a close or an error.
    std::string read_all() { return read_at_least(std::string::npos); }
    bool closed() const { return closed_; }

  private:
    base::UniqueFd fd_;
    std::string received_;
    bool closed_ = false;
};

// Each header line in `extra` must bring its own CRLF; the last append adds the blank line that
// ends the request head.
std::string get(std::string_view path, std::string_view extra = "") {
    return std::string("GET ")
        .append(path)
        .append(" HTTP/1.1\r\nHost: x\r\n")
        .append(extra)
        .append("\r\n");
}

// Gives an empty string both for an empty body and for a head that never ended.
std::string body_of(const std::string& response) {
    const std::size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

TEST(loopback_server, serves_whole_bodies_ranges_and_refuses_ranges_past_the_end) {
    LoopbackServer server;
    server.serve("/a", Resource{.body = "0123456789"});
    struct Case {
        std::string extra;
        std::string status_line;
        std::string header;
        std::string body;
    };
    // The ranges probe the edge of a 10-byte body: offset 9 is the last valid one and yields a
    // single byte, while offset 10 is refused with 416 and no body.
    const Case cases[] = {
        {"", "HTTP/1.1 200 OK", "Content-Length: 10", "0123456789"},
        {"Range: bytes=3-\r\n", "HTTP/1.1 206 Partial Content", "Content-Range: bytes 3-9/10",
         "3456789"},
        {"Range: bytes=9-\r\n", "HTTP/1.1 206 Partial Content", "Content-Range: bytes 9-9/10", "9"},
        {"Range: bytes=10-\r\n", "HTTP/1.1 416 Range Not Satisfiable", "Content-Range: bytes */10",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        RawClient client(server.port(), get("/a", c.extra));
        const std::string response = client.read_all();
        EXPECT_TRUE(response.starts_with(c.status_line + "\r\n")) << response;
        EXPECT_NE(response.find(c.header + "\r\n"), std::string::npos) << response;
        EXPECT_EQ(body_of(response), c.body);
    }
    RawClient missing(server.port(), get("/missing"));
    EXPECT_TRUE(missing.read_all().starts_with("HTTP/1.1 404 Not Found\r\n"));
}

TEST(loopback_server, logs_each_request_with_its_headers) {
    LoopbackServer server;
    server.serve("/a", Resource{.body = "x"});
    // Reading to the end before the next client connects keeps the two requests in a fixed order
    // for the comparison below. The lower-case header name checks that lookup ignores case.
    RawClient(server.port(),
              get("/a", "Range: bytes=0-\r\naccept-encoding: identity\r\nUser-Agent: t/1\r\n"))
        .read_all();
    RawClient(server.port(), get("/b")).read_all();
    const std::vector<LoggedRequest> expected = {
        {"GET", "/a", "bytes=0-", "identity", "t/1"},
        {"GET", "/b", std::nullopt, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(server.requests(), expected);
}

TEST(loopback_server, a_gate_holds_the_body_until_released) {
    LoopbackServer server;
    server.serve("/g", Resource{.body = "abcdefgh", .gate_after = 3});
    RawClient client(server.port(), get("/g"));
    ASSERT_TRUE(server.wait_until_held(5s));
    // The next read needs a total that counts the head: the blank line's position, plus 4 for its
    // bytes, plus the 3 body bytes the gate lets through.
    const std::string before = client.read_at_least(1);
    // Everything up to the gate has arrived, nothing after it.
    EXPECT_EQ(body_of(client.read_at_least(before.find("\r\n\r\n") + 4 + 3)), "abc");
    server.release();
    EXPECT_EQ(body_of(client.read_all()), "abcdefgh");
    EXPECT_TRUE(client.closed());
}

TEST(loopback_server, drop_after_closes_the_body_early) {
    LoopbackServer server;
    server.serve("/d", Resource{.body = "abcdefgh", .drop_after = 5});
    RawClient client(server.port(), get("/d"));
    const std::string response = client.read_all();
    // The head still announces all 8 bytes although only 5 follow, so a client can detect the
    // truncation.
    EXPECT_NE(response.find("Content-Length: 8\r\n"), std::string::npos);
    EXPECT_EQ(body_of(response), "abcde");
    EXPECT_TRUE(client.closed());
}

TEST(loopback_server, connections_end_at_their_deadline) {
    LoopbackServer server(ServerOptions{.connection_deadline = 200ms});
    server.serve("/s", Resource{.body = "abc", .stall = true});
    server.serve("/g", Resource{.body = "abc", .gate_after = 1});
    const auto started = std::chrono::steady_clock::now();
    // A client that never finishes its request, a stalled body and a gate
    // never released: each connection is closed by the server.
    RawClient silent(server.port(), "GET /s HTTP/1.1\r\n");
    RawClient stalled(server.port(), get("/s"));
    RawClient gated(server.port(), get("/g"));
    // Without the blank line the request is incomplete, so not even a status line may come back.
    EXPECT_EQ(silent.read_all(), "");
    EXPECT_TRUE(silent.closed());
    EXPECT_EQ(body_of(stalled.read_all()), "");
    EXPECT_TRUE(stalled.closed());
    EXPECT_EQ(body_of(gated.read_all()), "a");
    EXPECT_TRUE(gated.closed());
    // Three seconds is well above the 200 ms deadline but below the client's 5 s receive timeout,
    // so a read ended by the client's own timeout would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

TEST(loopback_server, stops_in_its_destructor_while_responses_are_held) {
    // Declared outside the block so that the result can be collected after the server is
    // destroyed.
    std::future<std::string> read;
    const auto started = std::chrono::steady_clock::now();
    {
        LoopbackServer server;  // 10 s deadline
        server.serve("/g", Resource{.body = "abc", .gate_after = 1});
        // Shared with the reading thread, whose lambda keeps the connection alive after this
        // block's own pointer is gone.
        auto client = std::make_shared<RawClient>(server.port(), get("/g"));
        ASSERT_TRUE(server.wait_until_held(5s));
        read = std::async(std::launch::async, [client] { return client->read_all(); });
    }
    EXPECT_EQ(body_of(read.get()), "a");
    // The bound is shorter than both the 10 s deadline and the 5 s receive timeout, so the
    // server's destructor must have ended the held response.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

}  // namespace
}  // namespace velmora::download::testing
