/*
 * Renders each kind of download failure as one line of text from the fields that the failure
 * itself carries, and wraps file-system errors as Io failures.
 */
#include "velmora/download/error.hpp"

#include <fmt/format.h>

namespace velmora::download {

namespace download_error {

std::string Cancelled::display() const {
    return "download cancelled";
}

std::string InsufficientSpace::display() const {
    return fmt::format("not enough disk space for {}: need {} bytes, available {} bytes", label,
                       needed, available);
}

std::string Http::display() const {
    return fmt::format("request {}: {}", url, message);
}

std::string SizeMismatch::display() const {
    return fmt::format("downloaded {} bytes for {}; expected {}", actual, label, expected);
}

std::string HashMismatch::display() const {
    return fmt::format("SHA-256 mismatch for {}: got {}, expected {}", label, computed, expected);
}

std::string Io::display() const {
    return fmt::format("download I/O: {}", message);
}

}  // namespace download_error

// Keeps the cause apart from the text, which is rendered here, so that Io::display() has only its
// prefix to add.
DownloadError DownloadError::io(const base::FsError& error) {
    return Io{error.cause, error.display()};
}

}  // namespace velmora::download
