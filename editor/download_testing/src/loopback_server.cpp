/*
 * Serves canned HTTP/1.1 responses over plain or TLS sockets, with faults such as stalls, early
 * closes and false ranges produced on demand. The constructor binds the port and starts
 * accept_loop, which gives each connection a thread running handle; that reads one request, logs
 * it and passes it to respond, which sends the header and leaves an ordinary body to send_body.
 * One mutex guards the resource map, log, flags and thread list, and one condition variable wakes
 * both held responses and wait_until_held. Shutdown depends on order: flag, sockets, acceptor,
 * connection threads, then the TLS context.
 */
#include "velmora/download/testing/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "velmora/base/text.hpp"

namespace velmora::download::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPieceBytes = std::size_t{256} * 1024;
constexpr std::size_t kMaxRequestBytes = std::size_t{64} * 1024;

[[noreturn]] void die(std::string_view what) {
    std::fprintf(stderr, "loopback server: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Depends only on the offset in the whole body, so a resumed range gets the same bytes as a full
// download: offset 0 gives 'a', 25 gives 'z', 26 gives 'a' again.
char filler_byte(std::uint64_t index) {
    return static_cast<char>('a' + index % 26);
}

// Accepts only the open form: "bytes=100-" gives 100. "bytes=0-99", "bytes=-5", "bytes=-" and a
// number too big for 64 bits give nullopt, which respond treats like a request without a range.
std::optional<std::uint64_t> open_range_start(std::string_view range) {
    if (!range.starts_with("bytes=") || !range.ends_with("-")) {
        return std::nullopt;
    }
    const std::string_view digits = range.substr(6, range.size() - 7);
    std::uint64_t start = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return start;
}

// One accepted connection, plain or TLS, every operation bounded by the
// connection's deadline.
class Connection {
  public:
    // For TLS the handshake runs here, under the deadline; a failure leaves ok_ false, and later
    // receive and send_all calls then fail at once. The socket stays the caller's to close.
    Connection(int fd, SSL_CTX* tls, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {
        if (tls != nullptr) {
            ssl_ = SSL_new(tls);
            if (ssl_ == nullptr || SSL_set_fd(ssl_, fd) != 1 || !arm() || SSL_accept(ssl_) != 1) {
                ok_ = false;
            }
        }
    }
    ~Connection() {
        if (ssl_ != nullptr) {
            // OpenSSL forbids a shutdown after a fatal error on the connection, so the close
            // notice is sent only while ok_ holds.
            if (ok_) {
                (void)SSL_shutdown(ssl_);
            }
            SSL_free(ssl_);
        }
        ERR_clear_error();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return ok_; }
    Clock::time_point deadline() const { return deadline_; }

    // Bytes received, 0 at the end of the stream, negative on a failure.
    long receive(char* data, std::size_t size) {
        if (!ok_ || !arm()) {
            return -1;
        }
        if (ssl_ != nullptr) {
            const int n =
                SSL_read(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
            if (n <= 0) {
                // ZERO_RETURN means the peer closed the TLS stream in order, which counts as its
                // end (0). Other results are failures and make the connection unusable.
                ok_ = SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN;
                return ok_ ? 0 : -1;
            }
            return n;
        }
        for (;;) {
            const ssize_t n = ::recv(fd_, data, size, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return static_cast<long>(n);
        }
    }

    bool send_all(std::string_view bytes) {
        while (!bytes.empty()) {
            if (!ok_ || !arm()) {
                return false;
            }
            long n = 0;
            if (ssl_ != nullptr) {
                n = SSL_write(ssl_, bytes.data(),
                              static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)));
                if (n <= 0) {
                    ok_ = false;
                    return false;
                }
            } else {
                // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise
                // SIGPIPE would by default end the whole test process.
                n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    ok_ = false;
                    return false;
                }
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

  private:
    // Sets the socket's time-outs to what is left until the deadline.
    bool arm() {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
        // A timeval of zero means "no time-out" to the socket, so an expired deadline must return
        // before one is set. With at least 1 microsecond left, one of the two fields is non-zero:
        // 1,500,000 becomes 1 s and 500,000 us.
        if (left.count() <= 0) {
            ok_ = false;
            return false;
        }
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(left.count() / 1'000'000);
        tv.tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000);
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        return true;
    }

    int fd_;
    Clock::time_point deadline_;
    SSL* ssl_ = nullptr;
    bool ok_ = true;
};

struct ParsedRequest {
    LoggedRequest logged;
    bool complete = false;
};

// Expects text that holds the blank line ending the headers, as handle makes sure of; line_end + 2
// relies on it. "GET /a?b HTTP/1.1" gives method GET and path "/a?b", query included.
ParsedRequest parse_request(std::string_view text) {
    ParsedRequest parsed;
    const std::size_t line_end = text.find("\r\n");
    const std::string_view line = text.substr(0, line_end);
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
        return parsed;
    }
    parsed.logged.method = std::string(line.substr(0, first));
    parsed.logged.path = std::string(line.substr(first + 1, second - first - 1));
    std::size_t at = line_end + 2;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos || end == at) {
            break;
        }
        const std::string_view header = text.substr(at, end - at);
        at = end + 2;
        const std::size_t colon = header.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = header.substr(0, colon);
        std::string_view value = header.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
        if (base::equals_ignore_ascii_case(name, "Range")) {
            parsed.logged.range = std::string(value);
        } else if (base::equals_ignore_ascii_case(name, "Accept-Encoding")) {
            parsed.logged.accept_encoding = std::string(value);
        } else if (base::equals_ignore_ascii_case(name, "User-Agent")) {
            parsed.logged.user_agent = std::string(value);
        }
    }
    parsed.complete = true;
    return parsed;
}

}  // namespace

// options, listen_fd, port and tls are set before the acceptor thread starts and only read while
// threads run, so they need no lock. The state from resources to connections is guarded by mutex;
// the destructor walks connections without it only after joining the acceptor.
struct LoopbackServer::State {
    ServerOptions options;
    int listen_fd = -1;
    std::uint16_t port = 0;
    SSL_CTX* tls = nullptr;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Shared, so that a response never copies a large body.
    std::map<std::string, std::shared_ptr<const Resource>, std::less<>> resources;
    std::vector<LoggedRequest> log;
    bool stopping = false;
    bool released = false;
    int held = 0;
    std::set<int> open_fds;
    std::vector<std::thread> connections;
    std::thread acceptor;

    void accept_loop();
    void handle(int fd);
    void respond(Connection& connection, const LoggedRequest& request);
    void send_body(Connection& connection, const Resource& resource, std::uint64_t start,
                   std::uint64_t total);
    // Waits until released (for a gate) or stopped, or until the deadline.
    void hold(Clock::time_point deadline, bool gate);
};

void LoopbackServer::State::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        // Taken after accept4 returns, so that stopping and open_fds are handled as one step: a
        // new socket is either closed here or registered before the destructor walks the set.
        std::lock_guard lock(mutex);
        if (stopping) {
            if (fd >= 0) {
                ::close(fd);
            }
            return;
        }
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        open_fds.insert(fd);
        connections.emplace_back([this, fd] { handle(fd); });
    }
}

void LoopbackServer::State::handle(int fd) {
    {
        // The inner scope destroys the Connection, and with it the TLS session that still uses fd,
        // before the socket is closed below.
        Connection connection(fd, tls, Clock::now() + options.connection_deadline);
        std::string request;
        char buffer[4096];
        while (connection.ok() && request.find("\r\n\r\n") == std::string::npos &&
               request.size() < kMaxRequestBytes) {
            const long n = connection.receive(buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        if (request.find("\r\n\r\n") != std::string::npos) {
            const ParsedRequest parsed = parse_request(request);
            if (parsed.complete) {
                {
                    std::lock_guard lock(mutex);
                    log.push_back(parsed.logged);
                }
                respond(connection, parsed.logged);
            }
        }
    }
    std::lock_guard lock(mutex);
    // Removed and closed under one lock, as the kernel may reuse the number at once; the
    // destructor could otherwise shut down an unrelated socket.
    open_fds.erase(fd);
    ::close(fd);
}

// Settings apply in this order: redirect_to, status, range and framing, stall, then the gate and
// drop in send_body. Either of the first two ends the response, so the later ones are ignored. The
// request's method plays no part.
void LoopbackServer::State::respond(Connection& connection, const LoggedRequest& request) {
    std::shared_ptr<const Resource> found;
    {
        std::lock_guard lock(mutex);
        const auto at = resources.find(request.path);
        if (at != resources.end()) {
            // The shared pointer keeps this resource alive when serve() replaces the path while
            // the response is still being sent.
            found = at->second;
        }
    }
    static const Resource missing{.status = 404};
    const Resource& resource = found ? *found : missing;
    const std::uint64_t total = resource.body.size() + resource.oversize;
    std::string head;
    const auto simple = [&](int status, std::string_view extra, std::string_view body) {
        head = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n{}Content-Length: {}\r\n\r\n{}",
                           status, reason_phrase(status), extra, body.size(), body);
        (void)connection.send_all(head);
    };
    if (!resource.redirect_to.empty()) {
        simple(302, fmt::format("Location: {}\r\n", resource.redirect_to), "");
        return;
    }
    if (resource.status) {
        const std::string extra =
            *resource.status == 416 ? fmt::format("Content-Range: bytes */{}\r\n", total) : "";
        simple(*resource.status, extra, fmt::format("status {}\n", *resource.status));
        return;
    }
    int status = 200;
    std::uint64_t start = 0;
    std::string extra;
    const std::optional<std::uint64_t> asked =
        request.range ? open_range_start(*request.range) : std::nullopt;
    if (asked && !resource.ignore_range) {
        // An empty body refuses even "bytes=0-", which also keeps total - 1 below from wrapping.
        if (*asked >= total) {
            simple(416, fmt::format("Content-Range: bytes */{}\r\n", total), "");
            return;
        }
        status = 206;
        start = resource.wrong_range_start ? 0 : *asked;
        // A 10-byte body asked for "bytes=4-" gives "bytes 4-9/10" and, unless chunked, a
        // Content-Length of 6; with wrong_range_start it gives "bytes 0-9/10" and 10.
        extra = fmt::format("Content-Range: bytes {}-{}/{}\r\n", start, total - 1, total);
    }
    if (resource.chunked) {
        extra += "Transfer-Encoding: chunked\r\n";
    } else {
        extra += fmt::format("Content-Length: {}\r\n", total - start);
    }
    head = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n{}\r\n", status,
                       reason_phrase(status), extra);
    if (!connection.send_all(head)) {
        return;
    }
    if (resource.stall) {
        // Passing false makes the wait ignore release(); only the deadline or the destructor ends
        // it.
        hold(connection.deadline(), false);
        return;
    }
    send_body(connection, resource, start, total);
}

// Sends the bytes from start up to total in pieces. The variable at is the offset in the whole
// body, while sent counts this response alone, and drop_after and gate_after are measured against
// sent: with start 4 and drop_after 3, bytes 4 to 6 go out.
void LoopbackServer::State::send_body(Connection& connection, const Resource& resource,
                                      std::uint64_t start, std::uint64_t total) {
    std::string piece;
    std::uint64_t sent = 0;  // body bytes of this response
    std::uint64_t at = start;
    bool gated = false;
    while (at < total) {
        if (resource.drop_after && sent >= *resource.drop_after) {
            return;  // a premature close
        }
        if (resource.gate_after && !gated && sent >= *resource.gate_after) {
            gated = true;
            hold(connection.deadline(), true);
            std::lock_guard lock(mutex);
            // hold also returns at the deadline, so released is checked to tell a real release
            // from an expiry.
            if (stopping || !released) {
                return;
            }
        }
        std::uint64_t size = std::min<std::uint64_t>(kPieceBytes, total - at);
        // Cuts the piece so that it ends exactly on a mark still ahead. With drop_after 300,000 in
        // a larger body, the pieces are 262,144 and 37,856 bytes, and the next pass ends the
        // response.
        for (const std::optional<std::uint64_t>& mark :
             {resource.drop_after, resource.gate_after}) {
            if (mark && *mark > sent) {
                size = std::min(size, *mark - sent);
            }
        }
        std::string_view bytes;
        // A piece inside the body is sent as a view, without copying; one that reaches past it is
        // built in the buffer. A 10-byte body with oversize 5 ends in the filler 'k' to 'o'.
        if (at + size <= resource.body.size()) {
            bytes = std::string_view(resource.body).substr(at, size);
        } else {
            piece.resize(size);
            for (std::uint64_t i = 0; i < size; ++i) {
                const std::uint64_t index = at + i;
                piece[i] = index < resource.body.size() ? resource.body[index] : filler_byte(index);
            }
            bytes = piece;
        }
        if (resource.chunked) {
            if (!connection.send_all(fmt::format("{:x}\r\n", bytes.size())) ||
                !connection.send_all(bytes) || !connection.send_all("\r\n")) {
                return;
            }
        } else if (!connection.send_all(bytes)) {
            return;
        }
        at += size;
        sent += size;
    }
    if (resource.drop_after && sent >= *resource.drop_after && at < total) {
        return;
    }
    // The zero-length chunk marks the body as complete; the early returns above leave it out, so
    // the client can tell that the body was cut.
    if (resource.chunked) {
        (void)connection.send_all("0\r\n\r\n");
    }
}

void LoopbackServer::State::hold(Clock::time_point deadline, bool gate) {
    std::unique_lock lock(mutex);
    if (gate) {
        ++held;
        changed.notify_all();
    }
    changed.wait_until(lock, deadline, [&] { return stopping || (gate && released); });
    if (gate) {
        --held;
    }
}

LoopbackServer::LoopbackServer(ServerOptions options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.options = std::move(options);
    if (s.options.tls) {
        s.tls = SSL_CTX_new(TLS_server_method());
        BIO* cert_bio = BIO_new_mem_buf(s.options.tls->certificate_pem.data(),
                                        static_cast<int>(s.options.tls->certificate_pem.size()));
        X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
        BIO_free(cert_bio);
        BIO* key_bio = BIO_new_mem_buf(s.options.tls->private_key_pem.data(),
                                       static_cast<int>(s.options.tls->private_key_pem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
        BIO_free(key_bio);
        // The certificate goes in first, so that OpenSSL can reject a private key that does not
        // belong to it. The context keeps its own references, so both objects are freed below
        // either way.
        const bool loaded = s.tls != nullptr && cert != nullptr && key != nullptr &&
                            SSL_CTX_use_certificate(s.tls, cert) == 1 &&
                            SSL_CTX_use_PrivateKey(s.tls, key) == 1;
        X509_free(cert);
        EVP_PKEY_free(key);
        if (!loaded) {
            die("cannot load the TLS identity");
        }
    }
    s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (s.listen_fd < 0 ||
        ::bind(s.listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listen_fd, 64) != 0 ||
        ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        die("cannot listen on 127.0.0.1");
    }
    s.port = ntohs(address.sin_port);
    // Started last, since the thread reads listen_fd, tls and options without a lock. Clients can
    // connect once the constructor returns, because listen already queues them.
    s.acceptor = std::thread([&s] { s.accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        // Set under the lock so that hold cannot test the flag, miss the notification and then
        // fall asleep.
        s.stopping = true;
        // Shut down, not closed: each handler thread still uses its descriptor and closes it
        // itself.
        for (const int fd : s.open_fds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    s.changed.notify_all();
    ::shutdown(s.listen_fd, SHUT_RDWR);
    // After this join no thread can be added, so connections may be walked without the lock.
    // Holding the lock during the walk would deadlock, as handle needs it to finish.
    s.acceptor.join();
    ::close(s.listen_fd);
    for (std::thread& connection : s.connections) {
        connection.join();
    }
    SSL_CTX_free(s.tls);
}

std::uint16_t LoopbackServer::port() const {
    return state_->port;
}

std::string LoopbackServer::url(std::string_view path) const {
    return fmt::format("{}://127.0.0.1:{}{}", state_->tls ? "https" : "http", state_->port, path);
}

void LoopbackServer::serve(std::string path, Resource resource) {
    std::lock_guard lock(state_->mutex);
    state_->resources.insert_or_assign(std::move(path),
                                       std::make_shared<const Resource>(std::move(resource)));
}

std::vector<LoggedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

// A response already waiting at its gate counts, so the call then returns true at once; a stalled
// one does not count.
bool LoopbackServer::wait_until_held(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [this] { return state_->held > 0; });
}

void LoopbackServer::release() {
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
    }
    state_->changed.notify_all();
}

}  // namespace velmora::download::testing
