/*
 * Makes a uniquely named temporary folder, writes files into it and removes the whole tree when
 * the object ends.
 */
#include "velmora/test_support/scratch_folder.hpp"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

namespace velmora::test_support {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and holds the real name afterwards.
    std::string pattern =
        (fs::temp_directory_path() / (std::string(program_invocation_short_name) + "-XXXXXX"))
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scratch folder " << pattern << ": " << std::strerror(errno);
    }
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // Errors are dropped here, since an exception leaving a destructor would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path ScratchFolder::file(const fs::path& name, std::string_view bytes) const {
    fs::path path = path_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush brings out write errors that buffering would otherwise hide until the stream
    // closes.
    if (!out.flush()) {
        ADD_FAILURE() << "cannot write " << path;
    }
    return path;
}

}  // namespace velmora::test_support
