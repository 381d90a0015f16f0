#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "velmora/base/fs.hpp"

namespace velmora::base {

// Digests as the programs write them: 64 lower-case hexadecimal characters.
using Digest32 = std::array<std::uint8_t, 32>;
std::string hex_lower(std::span<const std::uint8_t> bytes);

// Incremental BLAKE3 in its standard (unkeyed) mode, 32-byte output. The
// hasher is a plain value: copying it forks the state, and finishing does not
// consume it, so more input may follow.
class Blake3Hasher {
  public:
    Blake3Hasher();

    Blake3Hasher& update(std::span<const std::byte> bytes);
    Blake3Hasher& update(std::string_view bytes);
    // The bytes of `part` and then one NUL byte.
    Blake3Hasher& update_nul_terminated(std::string_view part);

    Digest32 finish() const;
    std::string finish_hex() const;

    void reset();

  private:
    // Holds the C library's hasher state; its size is checked where the
    // library's header is included.
    alignas(8) std::array<std::byte, 1920> state_;
};

// BLAKE3 of one byte string.
std::string blake3_hex(std::string_view bytes);
// BLAKE3 of the parts concatenated, with no separators and no length prefixes.
std::string blake3_hex_concat(std::span<const std::string_view> parts);
std::string blake3_hex_concat(std::initializer_list<std::string_view> parts);
// BLAKE3 of the parts, each followed by one NUL byte (the last one too); an
// empty list hashes no bytes.
std::string blake3_hex_nul_terminated(std::span<const std::string_view> parts);
std::string blake3_hex_nul_terminated(std::initializer_list<std::string_view> parts);

// Incremental SHA-256 through OpenSSL's EVP interface. Finishing works on a
// copy of the state, so more input may follow. Move-only.
class Sha256Hasher {
  public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(Sha256Hasher&& other) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&& other) noexcept;
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    Sha256Hasher& update(std::span<const std::byte> bytes);
    Sha256Hasher& update(std::string_view bytes);

    Digest32 finish() const;
    std::string finish_hex() const;

  private:
    void* ctx_;  // EVP_MD_CTX
};

std::string sha256_hex(std::string_view bytes);

enum class HashAlgorithm { Blake3, Sha256 };

// Streams the file's contents through the chosen hasher in fixed-size reads
// (the file is never held in memory whole) and gives the lower-case hex digest.
std::expected<std::string, FsError> hash_file_hex(const std::filesystem::path& path,
                                                  HashAlgorithm algorithm);

}  // namespace velmora::base
