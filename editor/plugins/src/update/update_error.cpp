/*
 * Gives each update error its display text: Disabled, MissingEntryUrl and MissingDigest have fixed
 * wording, the others build theirs from the fields the error carries.
 */
#include "velmora/plugins/update/update_error.hpp"

#include <fmt/format.h>

namespace velmora::plugins::update::update_error {

std::string Disabled::display() const {
    return "no [update] block or updates disabled";
}

std::string Http::display() const {
    return fmt::format("HTTP {}: {}", url, message);
}

std::string RemoteManifest::display() const {
    return fmt::format("remote manifest: {}", message);
}

std::string IdMismatch::display() const {
    return fmt::format("remote package id {} != local {}", remote, local);
}

std::string MissingEntryUrl::display() const {
    return "entry download missing URL";
}

// The computed digest comes first and the expected one second. Swapping the two arguments would
// still compile and would blame the wrong side in the message.
std::string HashMismatch::display() const {
    return fmt::format("SHA-256 mismatch: got {}, expected {}", computed, expected);
}

std::string Io::display() const {
    return fmt::format("I/O: {}", message);
}

std::string MissingDigest::display() const {
    return "remote manifest has no sha256; refusing an unverified download";
}

std::string EntryPath::display() const {
    return fmt::format("remote entry path must be package-relative, got `{}`", entry);
}

}  // namespace velmora::plugins::update::update_error
