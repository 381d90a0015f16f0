/*
 * Performs a blocking HTTP GET with libcurl and streams the body to a Handler instead of
 * collecting it. get() follows redirects itself, one curl_easy_perform per hop, so that
 * check_transport() can judge each URL before a connection is made to it. The libcurl callbacks
 * share one Exchange: on_header tells a redirect from the final response, on_write forwards bytes
 * only after the final headers, and on_transfer_info polls for cancellation and stalls. get() then
 * reads the flags they left to choose the ending it reports.
 */
#include "velmora/download/http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "velmora/base/text.hpp"
#include "velmora/base/version.hpp"
#include "velmora/download/ca_file.hpp"

namespace velmora::download::http {

namespace {

constexpr long kReceiveBufferBytes = 262'144;

std::mutex ca_mutex;
// A stack guarded by ca_mutex: the newest entry is the one in effect. Scopes must end in reverse
// order of creation, because the destructor pops the back without looking at which path it
// removes.
std::vector<std::filesystem::path> ca_overrides;

// libcurl's global set-up has to finish before the first handle is created. call_once also makes a
// second thread wait here until the first has completed it.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One deleter with an overload per libcurl type, so CurlPtr<T> picks the matching release call.
// Strings handed out by libcurl must go back through curl_free, not delete.
struct CurlDelete {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(char* text) const { curl_free(text); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDelete>;

std::unexpected<Error> fail(ErrorKind kind, std::string_view url, std::string message) {
    return std::unexpected(Error{kind, std::string(url), std::move(message)});
}

// Judges the text of the host alone, without a name lookup: "localhost" in any case, an IPv4
// literal in the 127 block, or the bracketed IPv6 loopback literal. Any other name fails inet_pton
// and counts as remote.
bool is_loopback_host(std::string_view host) {
    if (base::equals_ignore_ascii_case(host, "localhost")) {
        return true;
    }
    // A URL's host part keeps the brackets of an IPv6 literal, but inet_pton accepts only the text
    // between them.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        const std::string inner(host.substr(1, host.size() - 2));
        in6_addr v6{};
        return ::inet_pton(AF_INET6, inner.c_str(), &v6) == 1 &&
               std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    }
    const std::string text(host);
    in_addr v4{};
    // After ntohl the first octet is the top byte, so the shift by 24 leaves it alone and the
    // whole 127 block matches, not just one address.
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// The host of an allowed URL: whether it is a loopback host.
std::expected<bool, std::string> check_transport(std::string_view url) {
    CurlPtr<CURLU> parsed(curl_url());
    if (!parsed) {
        return std::unexpected(std::string("out of memory"));
    }
    const std::string text(url);
    // With flags of 0 libcurl does not guess a missing scheme, so text such as "host/file" is an
    // invalid URL here.
    if (const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0);
        rc != CURLUE_OK) {
        return std::unexpected(fmt::format("invalid URL: {}", curl_url_strerror(rc)));
    }
    char* raw_scheme = nullptr;
    char* raw_host = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw_scheme, 0);
    const CurlPtr<char> scheme(raw_scheme);
    curl_url_get(parsed.get(), CURLUPART_HOST, &raw_host, 0);
    const CurlPtr<char> host(raw_host);
    // A missing scheme becomes empty text, matches neither accepted scheme and ends in the refusal
    // at the bottom.
    const std::string_view scheme_text = scheme ? scheme.get() : "";
    const bool loopback = host && is_loopback_host(host.get());
    // https is accepted for every host; the value returned only tells get() whether to bypass the
    // proxy.
    if (scheme_text == "https") {
        return loopback;
    }
    if (scheme_text == "http") {
        if (!loopback) {
            return std::unexpected(
                std::string("plain http is allowed only to a loopback host; use https"));
        }
        return true;
    }
    return std::unexpected(fmt::format("URL scheme `{}` is not allowed; use https", scheme_text));
}

std::string timed_out(std::chrono::milliseconds limit) {
    return fmt::format("no complete response within {} ms", limit.count());
}

bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one request across its hops, seen by libcurl's callbacks.
struct Exchange {
    Handler* handler = nullptr;
    bool may_redirect = true;  // hops left: a redirect is followed, not shown
    Response response;         // the headers of the hop being received
    // Set once the handler is about to see the response. From then on body bytes are forwarded,
    // and a failure counts as ErrorKind::Body rather than NoResponse.
    bool final_headers = false;
    bool redirecting = false;
    // The handler asked to end the transfer. libcurl reports that as an error code like any other,
    // so this flag is what tells the two apart.
    bool stopped = false;
    // The stall check: when data last arrived, and how much had arrived.
    std::chrono::steady_clock::duration stall_limit{};
    std::chrono::steady_clock::time_point last_data{};
    curl_off_t received = 0;
    bool stalled = false;
};

// Reads the number after the first space: "HTTP/1.1 206 Partial Content" gives 206, since
// from_chars stops at the next space. A line without a readable number gives 0, which on_header
// then treats like an interim status.
int parse_status(std::string_view line) {
    // "HTTP/1.1 206 Partial Content", "HTTP/2 200"
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return 0;
    }
    int status = 0;
    const char* first = line.data() + space + 1;
    const auto parsed = std::from_chars(first, line.data() + line.size(), status);
    return parsed.ec == std::errc{} ? status : 0;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// libcurl calls this once per complete header line, including the status line and the blank line
// that ends a block. Returning anything but the full length makes it abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (exchange.final_headers) {
        return length;  // trailers after a chunked body
    }
    // A status line opens a new header block. Clearing here keeps the headers of an interim
    // response, such as a 103, out of the real one that follows it.
    if (line.starts_with("HTTP/")) {
        exchange.response.status = parse_status(line);
        exchange.response.headers.clear();
        return length;
    }
    if (trim(line).empty()) {
        const int status = exchange.response.status;
        if (status < 200) {
            return length;  // an interim response; the real one follows
        }
        // A redirect is hidden from the handler only while hops remain and it has a Location.
        // Otherwise it falls through and is shown as the final response, status 3xx included.
        if (exchange.may_redirect && is_redirect_status(status) &&
            exchange.response.header("Location")) {
            exchange.redirecting = true;
            return length;
        }
        exchange.final_headers = true;
        if (!exchange.handler->on_response(exchange.response)) {
            exchange.stopped = true;
            return 0;
        }
        return length;
    }
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        exchange.response.headers.push_back(Header{std::string(trim(line.substr(0, colon))),
                                                   std::string(trim(line.substr(colon + 1)))});
    }
    return length;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    if (!exchange.final_headers) {
        return length;  // the body of a redirect
    }
    if (!exchange.handler->on_body(std::as_bytes(std::span(data, length)))) {
        exchange.stopped = true;
        return 0;
    }
    return length;
}

// A non-zero return aborts the transfer. Cancellation is tested before the stall, so a stopped
// handler is reported as such even when the data has dried up too.
int on_transfer_info(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& exchange = *static_cast<Exchange*>(user);
    if (!exchange.handler->keep_going()) {
        exchange.stopped = true;
        return 1;
    }
    // libcurl's own speed check averages over the last seconds, so a body
    // that stops dead after a fast start is noticed late; this one counts from
    // the last byte (libcurl calls here at least once a second).
    const auto now = std::chrono::steady_clock::now();
    // The count starts at 0 and last_data at the start of the hop, so silence before the first
    // byte counts as well. With a limit of 1 s and a call each second, a stall is noticed after 1
    // to 2 s.
    if (received != exchange.received) {
        exchange.received = received;
        exchange.last_data = now;
    } else if (now - exchange.last_data >= exchange.stall_limit) {
        exchange.stalled = true;
        return 1;
    }
    return 0;
}

}  // namespace

std::string user_agent() {
    return fmt::format("velmora/{}", base::product_version());
}

// Returns the first match when a name occurs more than once. The view points into this Response,
// so it is valid only while the headers stay unchanged.
std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const Header& h : headers) {
        if (base::equals_ignore_ascii_case(h.name, name)) {
            return std::string_view(h.value);
        }
    }
    return std::nullopt;
}

std::string Error::display() const {
    return message;
}

ScopedCaFile::ScopedCaFile(std::filesystem::path path) {
    std::lock_guard lock(ca_mutex);
    ca_overrides.push_back(std::move(path));
}

ScopedCaFile::~ScopedCaFile() {
    std::lock_guard lock(ca_mutex);
    ca_overrides.pop_back();
}

// Returns a copy, so the caller's path stays valid after the lock is dropped and the scope that
// pushed it has ended.
std::optional<std::filesystem::path> scoped_ca_file() {
    std::lock_guard lock(ca_mutex);
    if (ca_overrides.empty()) {
        return std::nullopt;
    }
    return ca_overrides.back();
}

// Applies the same test that get() makes on its first hop, without opening a connection.
std::expected<void, Error> check_url(std::string_view url) {
    if (auto checked = check_transport(url); !checked) {
        return fail(ErrorKind::Refused, url, std::move(checked.error()));
    }
    return {};
}

std::expected<Response, Error> get(const Request& request, Handler& handler) {
    init_curl_once();
    CurlPtr<CURL> curl(curl_easy_init());
    if (!curl) {
        return fail(ErrorKind::NoResponse, request.url, "cannot create an HTTP client");
    }
    CURL* const c = curl.get();

    CurlPtr<curl_slist> headers;
    for (const Header& h : request.headers) {
        // curl_slist_append returns the head of the same list, so the old owner must release it
        // before reset; a plain reset would free the nodes that grown still holds. On null the old
        // list is untouched and its owner frees it.
        curl_slist* grown =
            curl_slist_append(headers.get(), fmt::format("{}: {}", h.name, h.value).c_str());
        if (grown == nullptr) {
            return fail(ErrorKind::NoResponse, request.url, "out of memory");
        }
        (void)headers.release();
        headers.reset(grown);
    }
    const std::string agent = user_agent();
    const std::optional<std::filesystem::path> ca_file = scoped_ca_file();
    char error_text[CURL_ERROR_SIZE] = {};

    Exchange exchange;
    exchange.handler = &handler;

    // Options stay on the handle between performs, so they are set once here; the loop below
    // changes only the URL, the proxy and the remaining time.
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Were libcurl to follow redirects itself, the targets would bypass check_transport() and its
    // rule on plain http.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // Keeps libcurl from using signals for time-outs, which would interfere with other threads of
    // the process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (ca_file) {
        curl_easy_setopt(c, CURLOPT_CAINFO, ca_file->c_str());
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    // Backs up the stall check in on_transfer_info: libcurl gives up when the average stays under
    // 1 byte per second for stall_limit seconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit.count()));
    // Without this, a proxy's "200" answer to CONNECT would reach on_header and be taken for the
    // final response.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &exchange);
    // The progress callback is off by default; without this line neither cancellation nor stalls
    // would be noticed between body chunks.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // One receive call and one body callback per 256 KiB where the socket
    // has that much, not per 16 KiB (libcurl's default), which halves the
    // time the receiving thread spends on a large body.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);

    using Clock = std::chrono::steady_clock;
    // One deadline over every hop, when the request has a total time-out.
    const bool has_deadline = request.total_timeout.has_value();
    const Clock::time_point deadline =
        has_deadline ? Clock::now() + request.total_timeout.value() : Clock::time_point::max();

    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        const std::expected<bool, std::string> loopback = check_transport(url);
        if (!loopback) {
            // The returned Error carries the URL first asked for, so a refused later hop has to
            // name its own target in the message.
            const std::string message =
                hop == 0 ? loopback.error()
                         : fmt::format("redirect to {}: {}", url, loopback.error());
            return fail(ErrorKind::Refused, request.url, message);
        }
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        // An empty proxy means none, whatever the environment says; null
        // restores the environment's proxy.
        curl_easy_setopt(c, CURLOPT_PROXY, *loopback ? "" : nullptr);
        // libcurl may end a time-out a millisecond before our own clock
        // reaches the deadline: its time-out is ours when it is the nearer
        // of the two limits.
        bool deadline_nearer = false;
        if (has_deadline) {
            // Rounds up because 0 means "no time-out" to CURLOPT_TIMEOUT_MS: 0.4 ms left becomes
            // 1, while a deadline already reached returns here.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return fail(ErrorKind::NoResponse, request.url, timed_out(*request.total_timeout));
            }
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
            deadline_nearer = left < request.stall_limit;
        }
        // With a limit of ten, hops 0 to 9 may be followed and hop 10, the eleventh request, is
        // shown as it is. final_headers, stopped and stalled need no reset, as each of them ends
        // the loop once set.
        exchange.may_redirect = hop < kMaxRedirects;
        exchange.response = Response{};
        exchange.response.url = url;
        exchange.redirecting = false;
        exchange.stall_limit = request.stall_limit;
        exchange.last_data = std::chrono::steady_clock::now();
        exchange.received = 0;
        error_text[0] = '\0';

        const CURLcode rc = curl_easy_perform(c);
        // Tested before rc, since a handler's refusal also surfaces as a libcurl error and would
        // be reported as a network failure.
        if (exchange.stopped) {
            return fail(ErrorKind::Stopped, request.url, "stopped");
        }
        if (rc != CURLE_OK) {
            std::string message;
            if (exchange.stalled) {
                message = fmt::format("no data received for {} s", request.stall_limit.count());
            } else if (has_deadline && (Clock::now() >= deadline ||
                                        (rc == CURLE_OPERATION_TIMEDOUT && deadline_nearer))) {
                message = timed_out(request.total_timeout.value());
            } else if (error_text[0] != '\0') {
                message = error_text;
            } else {
                message = curl_easy_strerror(rc);
            }
            return fail(exchange.final_headers ? ErrorKind::Body : ErrorKind::NoResponse,
                        request.url, message);
        }
        if (exchange.final_headers) {
            return std::move(exchange.response);
        }
        if (!exchange.redirecting) {
            return fail(ErrorKind::NoResponse, request.url, "no response");
        }
        char* next = nullptr;
        // libcurl resolves a relative Location against the current URL. The string belongs to the
        // handle, so it is copied into url before the next perform can replace it.
        if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr) {
            return fail(ErrorKind::NoResponse, request.url,
                        fmt::format("redirect from {} without a usable Location", url));
        }
        url = next;
    }
}

}  // namespace velmora::download::http
