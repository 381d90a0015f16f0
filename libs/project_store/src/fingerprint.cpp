#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>

#include "store_internal.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/base/thread.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::store {

namespace {

namespace fs = std::filesystem;
using detail::Transaction;

std::atomic<std::uint64_t> g_file_reads{0};
detail::FingerprintHook g_hook = nullptr;
void* g_hook_context = nullptr;
// The hook runs on the hashing threads, one call at a time.
std::mutex g_hook_mutex;

StoreError errno_error(int error) {
    return StoreError::io(std::error_code(error, std::generic_category()));
}

struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId&) const = default;
};

// One listed regular file: its path relative to the root, its components
// (the sort key) and the metadata read while listing (links followed).
struct ListedFile {
    fs::path relative;
    std::vector<std::string> components;
    struct stat metadata {};
};

std::vector<std::string> components_of(const fs::path& relative) {
    std::vector<std::string> components;
    for (const fs::path& component : relative) {
        components.push_back(component.native());
    }
    return components;
}

// Lists `folder` into `files`. `descent` holds the folders from the first
// listed one down to this one; meeting one of them again (a link to an
// ancestor) would recurse without end, so it fails like the system's own
// link-loop error.
StoreResult<void> collect_into(const fs::path& root, const fs::path& folder,
                               std::vector<ListedFile>& files, std::vector<FolderId>& descent) {
    struct stat folder_stat {};
    if (::stat(folder.c_str(), &folder_stat) != 0) {
        return std::unexpected(errno_error(errno));
    }
    const FolderId id{folder_stat.st_dev, folder_stat.st_ino};
    if (std::find(descent.begin(), descent.end(), id) != descent.end()) {
        return std::unexpected(errno_error(ELOOP));
    }
    descent.push_back(id);

    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        struct stat entry_stat {};
        if (::stat(entry.c_str(), &entry_stat) != 0) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR) {
                continue;  // a broken link
            }
            return std::unexpected(errno_error(error));
        }
        if (S_ISDIR(entry_stat.st_mode)) {
            VELMORA_TRY_VOID(collect_into(root, entry, files, descent));
        } else if (S_ISREG(entry_stat.st_mode)) {
            fs::path relative = entry.lexically_relative(root);
            if (relative.empty() || relative.is_absolute() || *relative.begin() == ".." ||
                relative == ".") {
                return std::unexpected(StoreError::invalid("model path escaped bundle"));
            }
            std::vector<std::string> components = components_of(relative);
            files.push_back(ListedFile{std::move(relative), std::move(components), entry_stat});
        }
    }
    if (ec) {
        return std::unexpected(StoreError::io(ec));
    }
    descent.pop_back();
    return {};
}

struct FileRow {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::string hash;
};

// A file's row before hashing: `hash` is set when a stored row matched.
struct KnownRow {
    FileRow row;
    bool cached = false;
};

// The row's key fields from the file's metadata, which the listing read.
StoreResult<FileRow> file_row(const fs::path& full, const struct stat& file_stat) {
    if (file_stat.st_mtim.tv_sec < 0) {
        return std::unexpected(StoreError::invalid("model mtime predates UNIX epoch"));
    }
    const __int128 ns =
        static_cast<__int128>(file_stat.st_mtim.tv_sec) * 1'000'000'000 + file_stat.st_mtim.tv_nsec;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    FileRow row;
    row.path = base::path_text(full);
    row.size = static_cast<std::uint64_t>(file_stat.st_size);
    row.mtime_ns = ns > kMax ? kMax : static_cast<std::int64_t>(ns);
    return row;
}

std::string joined_text(const std::vector<std::string>& components, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += base::lossy_utf8(components[i]);
    }
    return text;
}

using FileHash = std::expected<std::string, base::FsError>;

FileHash hash_counted(const fs::path& path) {
    FileHash hash = base::hash_file_hex(path, base::HashAlgorithm::Blake3);
    if (hash) {
        g_file_reads.fetch_add(1);
        if (g_hook != nullptr) {
            const std::scoped_lock lock(g_hook_mutex);
            g_hook(g_hook_context);
        }
    }
    return hash;
}

// Hashes every file, side by side on at most the worker count of threads.
// The results stand in the order of `paths`.
std::vector<FileHash> hash_files(const std::vector<fs::path>& paths) {
    std::vector<std::optional<FileHash>> results(paths.size());
    base::run_side_by_side(
        "velmora-hash", paths.size(), std::max<std::uint32_t>(track::default_workers(), 1),
        [&](std::size_t i) { results[i] = hash_counted(paths[i]); }, [](std::size_t) {});
    std::vector<FileHash> hashes;
    hashes.reserve(results.size());
    for (std::optional<FileHash>& result : results) {
        hashes.push_back(std::move(*result));
    }
    return hashes;
}

}  // namespace

std::uint64_t detail::fingerprint_file_reads() {
    return g_file_reads.load();
}

void detail::set_fingerprint_hook(FingerprintHook hook, void* context) {
    g_hook = hook;
    g_hook_context = context;
}

StoreResult<void> collect_files(const fs::path& root, const fs::path& folder,
                                std::vector<fs::path>& files) {
    std::vector<ListedFile> listed;
    std::vector<FolderId> descent;
    VELMORA_TRY_VOID(collect_into(root, folder, listed, descent));
    for (ListedFile& file : listed) {
        files.push_back(std::move(file.relative));
    }
    return {};
}

// Component lists compare name by name (std::string compares bytes as
// unsigned), a list that leads the other first.
void sort_bundle_paths(std::vector<fs::path>& paths) {
    std::vector<std::pair<std::vector<std::string>, fs::path>> keyed;
    keyed.reserve(paths.size());
    for (fs::path& path : paths) {
        keyed.emplace_back(components_of(path), std::move(path));
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    paths.clear();
    for (auto& [key, path] : keyed) {
        paths.push_back(std::move(path));
    }
}

StoreResult<std::string> ProjectStore::fingerprint_singer_bundle(const fs::path& folder,
                                                                 std::string_view separator) const {
    std::vector<ListedFile> files;
    std::vector<FolderId> descent;
    VELMORA_TRY_VOID(collect_into(folder, folder, files, descent));
    std::sort(files.begin(), files.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.components < b.components; });

    // Everything that reads (metadata, cached hashes, file contents) happens
    // outside the transaction, which holds only the writes: hashing can take
    // seconds, and the other program may commit meanwhile.
    VELMORA_TRY(auto lookup,
                connection_.prepare("SELECT hash FROM singer_file_hash "
                                    "WHERE path = ?1 AND size = ?2 AND mtime_ns = ?3"));
    auto known_row = [&](const ListedFile& file) -> StoreResult<KnownRow> {
        VELMORA_TRY(FileRow row, file_row(folder / file.relative, file.metadata));
        lookup.reset();
        VELMORA_TRY_VOID(lookup.bind_text(1, row.path));
        VELMORA_TRY_VOID(lookup.bind_u64(2, row.size));
        VELMORA_TRY_VOID(lookup.bind_i64(3, row.mtime_ns));
        VELMORA_TRY(const bool cached, lookup.step());
        if (cached) {
            VELMORA_TRY(row.hash, lookup.column_text(0));
        }
        // A reset statement holds no read transaction while files are hashed.
        lookup.reset();
        return KnownRow{std::move(row), cached};
    };
    // The rows in file order up to the first failure, which is kept: files
    // before it are still hashed, and the first failure in file order is the
    // one returned, as if the files were taken one after another.
    std::vector<KnownRow> rows;
    std::optional<StoreError> failure;
    for (const ListedFile& file : files) {
        auto known = known_row(file);
        if (!known) {
            failure = std::move(known.error());
            break;
        }
        rows.push_back(std::move(*known));
    }
    std::vector<fs::path> to_hash;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].cached) {
            to_hash.push_back(folder / files[i].relative);
        }
    }
    std::vector<FileHash> hashes = hash_files(to_hash);

    base::Blake3Hasher bundle;
    std::vector<FileRow> fresh;
    for (std::size_t i = 0, next_hash = 0; i < rows.size(); ++i) {
        auto& [row, cached] = rows[i];
        if (!cached) {
            FileHash& hash = hashes[next_hash++];
            if (!hash) {
                return std::unexpected(StoreError::io(hash.error().cause));
            }
            row.hash = std::move(*hash);
        }
        bundle.update(joined_text(files[i].components, separator));
        bundle.update(row.hash);
        if (!cached) {
            fresh.push_back(std::move(row));
        }
    }
    if (failure) {
        return std::unexpected(std::move(*failure));
    }

    if (!fresh.empty()) {
        VELMORA_TRY(Transaction transaction, Transaction::begin(connection_));
        VELMORA_TRY(auto upsert,
                    connection_.prepare("INSERT INTO singer_file_hash(path, size, mtime_ns, hash) "
                                        "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(path) DO UPDATE SET "
                                        "size = excluded.size, mtime_ns = excluded.mtime_ns, "
                                        "hash = excluded.hash"));
        for (const FileRow& row : fresh) {
            upsert.reset();
            VELMORA_TRY_VOID(upsert.bind_text(1, row.path));
            VELMORA_TRY_VOID(upsert.bind_u64(2, row.size));
            VELMORA_TRY_VOID(upsert.bind_i64(3, row.mtime_ns));
            VELMORA_TRY_VOID(upsert.bind_text(4, row.hash));
            VELMORA_TRY_VOID(upsert.run());
        }
        VELMORA_TRY_VOID(transaction.commit());
    }
    return bundle.finish_hex();
}

}  // namespace velmora::store
