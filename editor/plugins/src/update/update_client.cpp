/*
 * Downloads a URL with an HTTP GET into a string, under one time-out and a size limit set by the
 * caller. client() builds a Client with the innermost open ScopedRequestTimeout, or
 * kRequestTimeout when no scope is open. Client::fetch then hands a BodyCollector to the HTTP
 * layer, which feeds it the response, and turns a refusal or a transport error into
 * UpdateError::Http. The overrides are shared by the whole process, so each access takes
 * timeout_mutex.
 */
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "velmora/download/http.hpp"
#include "velmora/plugins/update/plugin_update.hpp"
#include "velmora/plugins/update/request_timeout.hpp"

namespace velmora::plugins::update {

namespace {

std::mutex timeout_mutex;
// Used as a stack: the last entry wins, and a closing scope pops the last entry whichever scope
// pushed it. Scopes therefore have to close in the reverse of the order they opened.
std::vector<std::chrono::milliseconds> timeout_overrides;

// Collects a body up to its limit; stops at an error status or past the limit.
class BodyCollector final : public download::http::Handler {
  public:
    explicit BodyCollector(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    bool on_response(const download::http::Response& response) override {
        if (response.status >= 400 && response.status <= 599) {
            error_status_ = response.status;
            return false;
        }
        return true;
    }

    bool on_body(std::span<const std::byte> bytes) override {
        // body_ never grows past max_bytes_, so the subtraction cannot wrap. With a limit of 10
        // and 8 bytes held, a chunk of 2 fits and a chunk of 3 is refused whole.
        if (bytes.size() > max_bytes_ - body_.size()) {
            oversized_ = true;
            return false;
        }
        body_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }

    // Why the collector stopped the request, if it did.
    std::optional<std::string> refusal() const {
        if (error_status_) {
            return fmt::format("HTTP status {}", *error_status_);
        }
        if (oversized_) {
            return fmt::format("response body exceeds {} bytes", max_bytes_);
        }
        return std::nullopt;
    }

    std::string take() { return std::move(body_); }

  private:
    std::size_t max_bytes_;
    std::string body_;
    std::optional<int> error_status_;
    bool oversized_ = false;
};

}  // namespace

ScopedRequestTimeout::ScopedRequestTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(timeout_mutex);
    timeout_overrides.push_back(timeout);
}

ScopedRequestTimeout::~ScopedRequestTimeout() {
    std::lock_guard lock(timeout_mutex);
    timeout_overrides.pop_back();
}

std::optional<std::chrono::milliseconds> scoped_request_timeout() {
    std::lock_guard lock(timeout_mutex);
    if (timeout_overrides.empty()) {
        return std::nullopt;
    }
    return timeout_overrides.back();
}

std::expected<Client, UpdateError> client() {
    return Client(scoped_request_timeout().value_or(kRequestTimeout));
}

std::expected<std::string, UpdateError> Client::fetch(std::string_view url,
                                                      std::size_t max_bytes) const {
    download::http::Request request;
    request.url = std::string(url);
    request.connect_timeout = timeout_;
    request.total_timeout = timeout_;
    // The total time-out bounds the request; the stall check never ends it
    // first.
    request.stall_limit =
        std::chrono::ceil<std::chrono::seconds>(timeout_) + std::chrono::seconds(1);
    BodyCollector collector(max_bytes);
    const auto response = download::http::get(request, collector);
    // Checked before the response, so that a bad status or an oversized body is reported as such,
    // whatever get returned for the request the collector stopped.
    if (auto refusal = collector.refusal()) {
        return std::unexpected(UpdateError::Http{std::string(url), std::move(*refusal)});
    }
    if (!response) {
        return std::unexpected(UpdateError::Http{std::string(url), response.error().message});
    }
    return collector.take();
}

}  // namespace velmora::plugins::update
