#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "quorvantel/onnx/runtime.hpp"

namespace quorvantel::onnx::test {

namespace fs = std::filesystem;

// A fresh folder under the temporary directory, removed with its contents.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quorvantel-onnx-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(std::string_view name) const { return path_ / name; }

  private:
    fs::path path_;
};

inline void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The CPU runtime that ctest hands the tests.
inline fs::path real_runtime_path() {
    const char* value = std::getenv("QUORVANTEL_ORT_LIB");
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << "QUORVANTEL_ORT_LIB is not set";
        return {};
    }
    return fs::canonical(value);
}

// Initialises the process's runtime from the real library.
inline ::testing::AssertionResult initialize_real_runtime() {
    auto result = initialize_runtime(real_runtime_path());
    if (!result) {
        return ::testing::AssertionFailure() << result.error().message;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace quorvantel::onnx::test
