// Picking a voice model's five files out of its archive and writing them.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <tuple>
#include <vector>

#include "velmora/base/text.hpp"
#include "velmora/base/try.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/models/model_install.hpp"

namespace velmora::models {

namespace fs = std::filesystem;

namespace {

// Pairs a file name to look for in the archive with the label shown in the progress text while it
// is written.
struct Required {
    std::string_view file;
    std::string_view label;
};

// In extraction order.
constexpr std::array<Required, 5> required_files{{
    {kInfoFile, "Metadata"},
    {"t.bin", "Timing"},
    {"p.bin", "Pitch"},
    {"s.bin", "Mel"},
    {"v.bin", "Wave"},
}};

// Both separators count, since archive names may use either: `x\luna/t.bin` gives `t.bin`. A name
// ending in a separator gives an empty string, which matches no required file.
std::string_view last_component(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Tries every start position at which `part` still fits. An empty `part` matches at once.
bool contains_ignore_ascii_case(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) {
        return false;
    }
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (base::equals_ignore_ascii_case(text.substr(at, part.size()), part)) {
            return true;
        }
    }
    return false;
}

ModelInstallError io_error(const fs::path& path, std::string_view what, int error) {
    const std::error_code code(error, std::generic_category());
    return install_error::Io{code,
                             fmt::format("{} {}: {}", what, base::path_text(path), code.message())};
}

ModelInstallError data_error(const archive::ZipError& error) {
    return install_error::Io{{}, error.display()};
}

// A single write may take fewer bytes than asked, so the pointer and the remaining size advance by
// what was taken. A call interrupted by a signal is simply repeated.
std::expected<void, ModelInstallError> write_all(int fd, const fs::path& path, const char* data,
                                                 std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(io_error(path, "write", errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Relaxed order is enough because the flag is only polled and no other data is read on the
// strength of it.
bool is_set(const std::atomic<std::uint8_t>& cancel) {
    return cancel.load(std::memory_order_relaxed) != 0;
}

// Stops at the largest value instead of wrapping. A wrapped sum could come out small and pass the
// free-space test.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

}  // namespace

// Works in three passes: choose the entries, check the room, then write each file under a
// temporary name and move it into place. `folder` must already exist. Files already moved stay
// there when a later one fails or is cancelled, so the caller should pass a folder it can discard.
std::expected<void, ModelInstallError> extract_model_files(
    const archive::ZipReader& archive, const ModelMetadata& model, const fs::path& folder,
    const std::atomic<std::uint8_t>& cancel, const download::ProgressSink& progress,
    const download::FreeSpaceQuery& free_space) {
    // 1. Choose all five before anything is inflated.
    std::array<std::size_t, required_files.size()> chosen{};
    for (std::size_t r = 0; r < required_files.size(); ++r) {
        std::optional<std::tuple<bool, std::size_t, std::size_t>> best;  // (no id, length, index)
        for (std::size_t i = 0; i < archive.size(); ++i) {
            auto entry = archive.entry(i);
            if (!entry) {
                return std::unexpected(install_error::Archive{entry.error()});
            }
            if (!base::equals_ignore_ascii_case(last_component(entry->name),
                                                required_files[r].file)) {
                continue;
            }
            // Tuples compare from left to right and false sorts before true, so a name containing
            // the model id wins, then the shorter name, then the earlier entry. For id `luna`,
            // `luna/t.bin` beats the shorter `t.bin`, and also beats `luna/old/t.bin` with 10
            // characters against 14.
            const auto key = std::make_tuple(!contains_ignore_ascii_case(entry->name, model.id),
                                             entry->name.size(), i);
            if (!best || key < *best) {
                best = key;
            }
        }
        if (!best) {
            return std::unexpected(install_error::MissingFile{std::string(required_files[r].file)});
        }
        chosen[r] = std::get<2>(*best);
    }

    // 2. The progress total, which is also the room the files take: with the
    // download's margin it must be free before anything is inflated.
    std::uint64_t total = 0;
    for (std::size_t index : chosen) {
        total = saturating_add(total, archive.entries()[index].uncompressed_size);
    }
    const std::expected<std::uint64_t, std::error_code> available = free_space(folder);
    if (!available) {
        return std::unexpected(io_error(folder, "query free space of", available.error().value()));
    }
    if (const std::uint64_t needed = saturating_add(total, download::kFreeSpaceMargin);
        *available < needed) {
        return std::unexpected(install_error::Io{
            std::make_error_code(std::errc::no_space_on_device),
            fmt::format("not enough disk space to install {}: need {} bytes, available {} bytes",
                        model.name, needed, *available)});
    }
    // Avoids dividing by zero when the archive states a size of 0 for all five files. It comes
    // after the space test so that the amount needed is not affected.
    total = std::max<std::uint64_t>(total, 1);

    // 3. Each in turn.
    std::vector<char> buffer(kExtractChunkBytes);
    // Counts across all five files, so progress does not restart with each one. With a total of
    // 1000 and files of 100 and 300 bytes first, it stands at 0.1 after the first and 0.4 after
    // the second.
    std::uint64_t done = 0;
    for (std::size_t r = 0; r < required_files.size(); ++r) {
        const Required& file = required_files[r];
        if (is_set(cancel)) {
            return std::unexpected(install_error::Cancelled{});
        }
        auto entry = archive.open(chosen[r]);
        if (!entry) {
            return std::unexpected(install_error::Archive{entry.error()});
        }
        const fs::path part = folder / fmt::format(".{}.part", file.file);
        // O_TRUNC drops the content of an earlier part file, and O_NOFOLLOW makes the open fail if
        // the name is a symbolic link.
        base::UniqueFd fd(
            ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() < 0) {
            return std::unexpected(io_error(part, "open", errno));
        }
        // Run as a lambda so that every failure while reading, writing or closing, and every
        // cancellation, reaches the single cleanup below.
        const auto inflated = [&]() -> std::expected<void, ModelInstallError> {
            if (is_set(cancel)) {
                return std::unexpected(install_error::Cancelled{});
            }
            const std::string text = fmt::format("{} \u00b7 {}", model.name, file.label);
            while (true) {
                auto n = entry->read(buffer);
                if (!n) {
                    return std::unexpected(data_error(n.error()));
                }
                if (*n == 0) {
                    break;
                }
                VELMORA_TRY_VOID(write_all(fd.get(), part, buffer.data(), *n));
                done = saturating_add(done, *n);
                const float fraction = static_cast<float>(done) / static_cast<float>(total);
                // The total rests on the sizes stated in the archive's index, so the fraction is
                // clamped in case more bytes arrive.
                progress(std::clamp(fraction, 0.0F, 1.0F), text);
                if (is_set(cancel)) {
                    return std::unexpected(install_error::Cancelled{});
                }
            }
            // The data is synced before the rename, so that a crash does not leave the final name
            // on a file whose content never reached the disk.
            if (::fsync(fd.get()) != 0) {
                return std::unexpected(io_error(part, "sync", errno));
            }
            // release() gives up ownership first, so the descriptor is not closed a second time by
            // `fd`, even when close reports an error.
            if (::close(fd.release()) != 0) {
                return std::unexpected(io_error(part, "close", errno));
            }
            return {};
        }();
        // A partial file would keep a full volume full.
        if (!inflated) {
            // Closes the descriptor if it is still held, because an unlinked file keeps its disk
            // space until the last descriptor is closed.
            fd.reset();
            ::unlink(part.c_str());
            return inflated;
        }
        if (auto moved = replace_file(part, folder / file.file); !moved) {
            return std::unexpected(ModelInstallError::io(moved.error()));
        }
    }
    return {};
}

}  // namespace velmora::models
