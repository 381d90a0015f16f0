#include "quorvantel/cli/model_loading.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "velmora/base/fs.hpp"
#include "velmora/base/unique_fd.hpp"

namespace quorvantel::cli {

namespace base = velmora::base;
namespace fs = std::filesystem;

static_assert(std::endian::native == std::endian::little,
              "float artefacts are read as the host's own floats");

onnx::ComputeProvider compute_provider(Provider provider) {
    switch (provider) {
        case Provider::Cpu:
            return onnx::ComputeProvider::Cpu;
        case Provider::Cuda:
            return onnx::ComputeProvider::Cuda;
        case Provider::OpenvinoCpu:
            return onnx::ComputeProvider::OpenVinoCpu;
        case Provider::OpenvinoGpu:
            return onnx::ComputeProvider::OpenVinoGpu;
        case Provider::OpenvinoNpu:
            return onnx::ComputeProvider::OpenVinoNpu;
        case Provider::OpenvinoAuto:
            return onnx::ComputeProvider::OpenVinoAuto;
    }
    return onnx::ComputeProvider::Cpu;
}

onnx::LoadOptions load_options(const ModelArgs& args) {
    onnx::LoadOptions options(args.threads, compute_provider(args.provider));
    auto override_of = [](const std::optional<Provider>& provider) {
        return provider ? std::optional(compute_provider(*provider)) : std::nullopt;
    };
    options.timing_provider = override_of(args.timing_provider);
    options.pitch_provider = override_of(args.pitch_provider);
    options.melspec_provider = override_of(args.melspec_provider);
    options.vocoder_provider = override_of(args.vocoder_provider);
    options.ort_lib = args.ort_lib;
    options.openvino_cache_dir = args.openvino_cache_dir;
    return options;
}

namespace {

constexpr std::uint32_t kExponentBits = 0x7F800000;
// Values read and checked at a time, so that each piece is checked while it
// is still in the cache.
constexpr std::size_t kPieceValues = std::size_t{1} << 18;

// Bit 31 of the result is set when any value has every exponent bit set:
// adding one to an all-ones exponent carries into the sign bit. Four values
// at a time, without branches.
std::uint32_t non_finite_bits(const float* values, std::size_t count) {
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    Lanes lanes = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Lanes bits;
        std::memcpy(&bits, values + i, sizeof bits);
        lanes |= (bits & kExponentBits) + 0x00800000u;
    }
    std::uint32_t bits = lanes[0] | lanes[1] | lanes[2] | lanes[3];
    for (; i < count; ++i) {
        bits |= (std::bit_cast<std::uint32_t>(values[i]) & kExponentBits) + 0x00800000u;
    }
    return bits;
}

}  // namespace

base::Result<F32Values> read_f32_le(const fs::path& path, std::string_view label) {
    const std::string shown = base::path_text(path);
    auto read_failure = [&](int error) {
        return std::unexpected(base::with_context(fmt::format("read {} {}", label, shown),
                                                  std::error_code(error, std::generic_category())));
    };

    velmora::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return read_failure(errno);
    }
    const auto too_large = [&] {
        return std::unexpected(base::Failure(
            fmt::format("read {} {}: larger than {} bytes, the most a score of {} frames needs",
                        label, shown, kMaxF32FileBytes, score::kMaxScoreFrames)));
    };
    struct stat st {};
    std::size_t expected_bytes = 0;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<std::uintmax_t>(st.st_size) > kMaxF32FileBytes) {
            return too_large();
        }
        expected_bytes = static_cast<std::size_t>(st.st_size);
    }
    // One allocation for the whole file and one value more, so that its end
    // is seen without growing. The buffer grows piece by piece as it fills,
    // uninitialised until read, and each piece is checked while in the cache.
    F32Values values;
    values.reserve(expected_bytes / sizeof(float) + 1);
    std::size_t used = 0;     // bytes read
    std::size_t checked = 0;  // whole values checked
    std::uint32_t non_finite = 0;
    for (;;) {
        if (used == values.size() * sizeof(float)) {
            if (values.size() == values.capacity()) {
                values.reserve(values.capacity() * 2);  // the file grew while it was read
            }
            values.resize(std::min(values.size() + kPieceValues, values.capacity()));
        }
        const ssize_t n = ::read(fd.get(), reinterpret_cast<char*>(values.data()) + used,
                                 values.size() * sizeof(float) - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return read_failure(errno);
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
        // A stream of unknown size (a pipe, /dev/zero) stops one read past
        // the cap.
        if (used > kMaxF32FileBytes) {
            return too_large();
        }
        const std::size_t whole = used / sizeof(float);
        non_finite |= non_finite_bits(values.data() + checked, whole - checked);
        checked = whole;
    }

    if (used % sizeof(float) != 0) {
        return std::unexpected(
            base::Failure(fmt::format("{} {} has {} bytes, not a whole number of little-endian "
                                      "f32 values",
                                      label, shown, used)));
    }
    if ((non_finite >> 31) != 0) {
        return std::unexpected(
            base::Failure(fmt::format("{} {} contains a non-finite value", label, shown)));
    }
    values.resize(used / sizeof(float));
    return values;
}

}  // namespace quorvantel::cli
