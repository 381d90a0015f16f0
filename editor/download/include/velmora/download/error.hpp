#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "velmora/base/error.hpp"
#include "velmora/base/fs.hpp"

namespace velmora::download {

namespace download_error {

struct Cancelled {
    std::string display() const;  // "download cancelled"
    bool operator==(const Cancelled&) const = default;
};

struct InsufficientSpace {
    std::string label;
    std::uint64_t needed = 0;
    std::uint64_t available = 0;
    // "not enough disk space for {label}: need {needed} bytes, available {available} bytes"
    std::string display() const;
    bool operator==(const InsufficientSpace&) const = default;
};

// The request failed before any of the archive arrived: refused by the
// transport rules, no connection, a TLS failure, or a status other than 2xx.
struct Http {
    std::string url;
    std::string message;          // the HTTP client's error text
    std::string display() const;  // "request {url}: {message}"
    bool operator==(const Http&) const = default;
};

struct SizeMismatch {
    std::string label;
    std::uint64_t actual = 0;  // the bytes that came, those kept from before included
    std::uint64_t expected = 0;
    std::string display() const;  // "downloaded {actual} bytes for {label}; expected {expected}"
    bool operator==(const SizeMismatch&) const = default;
};

struct HashMismatch {
    std::string label;
    std::string computed;  // 64 lower-case hexadecimal digits
    std::string expected;  // the download's expected digest as given
    std::string display()
        const;  // "SHA-256 mismatch for {label}: got {computed}, expected {expected}"
    bool operator==(const HashMismatch&) const = default;
};

// A disk error, or a transfer that broke off after the archive started to
// arrive. `message` says what failed on which path or URL, with the system's
// or the HTTP client's text; `code` is the system's error (0 for a transfer).
struct Io {
    std::error_code code;
    std::string message;
    std::string display() const;  // "download I/O: {message}"
    bool operator==(const Io&) const = default;
};

}  // namespace download_error

// How a verified download fails.
class DownloadError
    : public base::ErrorVariant<download_error::Cancelled, download_error::InsufficientSpace,
                                download_error::Http, download_error::SizeMismatch,
                                download_error::HashMismatch, download_error::Io> {
  public:
    using ErrorVariant::ErrorVariant;

    using Cancelled = download_error::Cancelled;
    using InsufficientSpace = download_error::InsufficientSpace;
    using Http = download_error::Http;
    using SizeMismatch = download_error::SizeMismatch;
    using HashMismatch = download_error::HashMismatch;
    using Io = download_error::Io;

    // "{what failed on which path}: {the system's text}".
    static DownloadError io(const base::FsError& error);
};

}  // namespace velmora::download
