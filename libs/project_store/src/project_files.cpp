// The project file and the files SQLite keeps beside it, which nothing
// written from the project may replace.

#include <sys/stat.h>

#include <string_view>
#include <system_error>

#include "velmora/store/project_store.hpp"

namespace velmora::store {

namespace {

// Device and inode numbers are compared first, so a symlink or hard link to a file matches it
// whatever the spelling. If that finds no match, for example because neither file exists yet, the
// resolved path names decide.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
        first.st_dev == second.st_dev && first.st_ino == second.st_ino) {
        return true;
    }
    std::error_code ec;
    const std::filesystem::path resolved_a = std::filesystem::weakly_canonical(a, ec);
    if (ec) {
        return false;
    }
    const std::filesystem::path resolved_b = std::filesystem::weakly_canonical(b, ec);
    return !ec && resolved_a == resolved_b;
}

}  // namespace

bool is_project_file(const std::filesystem::path& path, const std::filesystem::path& project) {
    if (project.empty() || project == kInMemoryPath) {
        return false;
    }
    // The empty suffix tests the project file itself. `+=` appends without a separator: "/a/p.db"
    // gives "/a/p.db-wal", where `/=` would name a child of it.
    for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path file = project;
        file += suffix;
        if (same_file(path, file)) {
            return true;
        }
    }
    return false;
}

}  // namespace velmora::store
