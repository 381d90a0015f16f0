#pragma once

#include <filesystem>
#include <optional>

// Test seam of the HTTP client. Only the loopback test server's unit and the
// tests include this header.
namespace velmora::download::http {

// While alive, every request trusts the certificates of the PEM file `path`
// instead of the system's store; verification stays on. Scopes nest; the
// innermost wins; scopes must end in the reverse order of their start.
class ScopedCaFile {
  public:
    explicit ScopedCaFile(std::filesystem::path path);
    ~ScopedCaFile();
    ScopedCaFile(const ScopedCaFile&) = delete;
    ScopedCaFile& operator=(const ScopedCaFile&) = delete;
};

// The CA file of the innermost live scope, if any.
std::optional<std::filesystem::path> scoped_ca_file();

}  // namespace velmora::download::http
