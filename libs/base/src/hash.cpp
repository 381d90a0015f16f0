/*
 * Computes BLAKE3 and SHA-256 digests of memory, lists of strings and files, and renders them as
 * lowercase hex. Both hashers follow the same path: construct, feed bytes through update, then
 * call finish or finish_hex, which leave the running state untouched so more input may follow.
 * BLAKE3 state sits inside the object's own byte array, while SHA-256 state is an OpenSSL context
 * on the heap that one hasher owns. The free functions are one-shot wrappers over these classes,
 * and hash_file_hex streams a file through one of them.
 */
#include "velmora/base/hash.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <blake3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "velmora/base/fatal.hpp"

namespace velmora::base {

namespace {

// blake3_hasher is placed directly in a 1920-byte array, so a larger struct would make the library
// write past the end; the build stops instead.
static_assert(sizeof(blake3_hasher) <= 1920, "Blake3Hasher storage is too small");
static_assert(alignof(blake3_hasher) <= 8, "Blake3Hasher storage is under-aligned");

// Views the raw array as the library's struct. The bytes mean nothing until blake3_hasher_init has
// run on them, which the Blake3Hasher constructor does.
blake3_hasher* b3(std::array<std::byte, 1920>& state) {
    return reinterpret_cast<blake3_hasher*>(state.data());
}
const blake3_hasher* b3(const std::array<std::byte, 1920>& state) {
    return reinterpret_cast<const blake3_hasher*>(state.data());
}

EVP_MD_CTX* evp(void* ctx) {
    return static_cast<EVP_MD_CTX*>(ctx);
}

// OpenSSL only fails here when it cannot allocate or the digest is missing
// from the build; neither is something a caller could handle.
[[noreturn]] void openssl_fault(const char* what) {
    char text[128];
    std::snprintf(text, sizeof text, "OpenSSL SHA-256 %s failed", what);
    fatal(text);
}

constexpr std::size_t kFileReadSize = std::size_t{256} * 1024;

}  // namespace

// Each byte becomes two characters, high half first: 0xa7 gives index 10, 'a', then index 7, '7'.
// Empty input gives an empty string.
std::string hex_lower(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return out;
}

namespace {

// BLAKE3 detects the processor's features on first use into a plain global.
// One digest under a function-local static (made once, by whichever thread
// comes first, the others waiting) sets it before any hasher is made, so
// that hashers on several threads only ever read it.
void detect_blake3_features() {
    static const bool detected = [] {
        blake3_hasher hasher;
        blake3_hasher_init(&hasher);
        std::array<std::uint8_t, 32> out{};
        // Finalizing runs the compression code, and that is where the detection happens; init
        // alone would not trigger it.
        blake3_hasher_finalize(&hasher, out.data(), out.size());
        return true;
    }();
    (void)detected;
}

}  // namespace

Blake3Hasher::Blake3Hasher() {
    // Has to come before this object can hash anything, since update and finish reach the detected
    // features.
    detect_blake3_features();
    blake3_hasher_init(b3(state_));
}

Blake3Hasher& Blake3Hasher::update(std::span<const std::byte> bytes) {
    blake3_hasher_update(b3(state_), bytes.data(), bytes.size());
    return *this;
}

Blake3Hasher& Blake3Hasher::update(std::string_view bytes) {
    blake3_hasher_update(b3(state_), bytes.data(), bytes.size());
    return *this;
}

// The zero byte marks where a part ends: "ab","c" and "a","bc" feed different bytes here, though
// both are "abc" when simply joined. This separates lists reliably as long as the parts contain no
// zero byte themselves.
Blake3Hasher& Blake3Hasher::update_nul_terminated(std::string_view part) {
    static constexpr std::uint8_t kNul = 0;
    blake3_hasher_update(b3(state_), part.data(), part.size());
    blake3_hasher_update(b3(state_), &kNul, 1);
    return *this;
}

Digest32 Blake3Hasher::finish() const {
    Digest32 out{};
    blake3_hasher_finalize(b3(state_), out.data(), out.size());
    return out;
}

std::string Blake3Hasher::finish_hex() const {
    return hex_lower(finish());
}

void Blake3Hasher::reset() {
    blake3_hasher_reset(b3(state_));
}

std::string blake3_hex(std::string_view bytes) {
    return Blake3Hasher{}.update(bytes).finish_hex();
}

std::string blake3_hex_concat(std::span<const std::string_view> parts) {
    Blake3Hasher hasher;
    for (std::string_view part : parts) {
        hasher.update(part);
    }
    return hasher.finish_hex();
}

std::string blake3_hex_concat(std::initializer_list<std::string_view> parts) {
    return blake3_hex_concat(std::span<const std::string_view>(parts.begin(), parts.size()));
}

std::string blake3_hex_nul_terminated(std::span<const std::string_view> parts) {
    Blake3Hasher hasher;
    for (std::string_view part : parts) {
        hasher.update_nul_terminated(part);
    }
    return hasher.finish_hex();
}

std::string blake3_hex_nul_terminated(std::initializer_list<std::string_view> parts) {
    return blake3_hex_nul_terminated(
        std::span<const std::string_view>(parts.begin(), parts.size()));
}

Sha256Hasher::Sha256Hasher() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr) {
        openssl_fault("context allocation");
    }
    if (EVP_DigestInit_ex(evp(ctx_), EVP_sha256(), nullptr) != 1) {
        openssl_fault("initialisation");
    }
}

Sha256Hasher::~Sha256Hasher() {
    EVP_MD_CTX_free(evp(ctx_));
}

// Ownership moves with the pointer. The source is left with null, which its destructor can pass to
// EVP_MD_CTX_free without effect.
Sha256Hasher::Sha256Hasher(Sha256Hasher&& other) noexcept : ctx_(other.ctx_) {
    other.ctx_ = nullptr;
}

Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&& other) noexcept {
    // Without this test, self-assignment would free the context and then keep the dangling
    // pointer.
    if (this != &other) {
        EVP_MD_CTX_free(evp(ctx_));
        ctx_ = other.ctx_;
        other.ctx_ = nullptr;
    }
    return *this;
}

Sha256Hasher& Sha256Hasher::update(std::span<const std::byte> bytes) {
    // Empty input is skipped, so a null data pointer from an empty span never reaches OpenSSL.
    if (!bytes.empty() && EVP_DigestUpdate(evp(ctx_), bytes.data(), bytes.size()) != 1) {
        openssl_fault("update");
    }
    return *this;
}

Sha256Hasher& Sha256Hasher::update(std::string_view bytes) {
    return update(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

Digest32 Sha256Hasher::finish() const {
    // EVP_DigestFinal_ex ends the context it is given, so a copy is finalized and ctx_ stays open
    // for further updates.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    if (copy == nullptr || EVP_MD_CTX_copy_ex(copy, evp(ctx_)) != 1) {
        openssl_fault("state copy");
    }
    Digest32 out{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(copy, out.data(), &length) != 1 || length != out.size()) {
        openssl_fault("finalisation");
    }
    EVP_MD_CTX_free(copy);
    return out;
}

std::string Sha256Hasher::finish_hex() const {
    return hex_lower(finish());
}

std::string sha256_hex(std::string_view bytes) {
    return Sha256Hasher{}.update(bytes).finish_hex();
}

std::expected<std::string, FsError> hash_file_hex(const std::filesystem::path& path,
                                                  HashAlgorithm algorithm) {
    auto file = open_regular_file(path, O_RDONLY);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    const int fd = file->get();
    Blake3Hasher blake3;
    Sha256Hasher sha256;
    std::vector<std::byte> buffer(kFileReadSize);
    // A read may return fewer bytes than requested, so only the n bytes received are hashed. Zero
    // means end of file; an empty file therefore yields the digest of no input.
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the call before it read anything, so the same read is tried
            // again.
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(FsError{FsOp::Read, path, {}, {errno, std::generic_category()}});
        }
        if (n == 0) {
            break;
        }
        std::span<const std::byte> chunk(buffer.data(), static_cast<std::size_t>(n));
        if (algorithm == HashAlgorithm::Blake3) {
            blake3.update(chunk);
        } else {
            sha256.update(chunk);
        }
    }
    return algorithm == HashAlgorithm::Blake3 ? blake3.finish_hex() : sha256.finish_hex();
}

}  // namespace velmora::base
