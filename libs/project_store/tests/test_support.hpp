#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/store/project_store.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::store {
namespace fs = std::filesystem;
}

namespace velmora::store::testing {

// A plain SQLite connection, independent of the store, for preparing and
// inspecting files.
class RawDb {
  public:
    explicit RawDb(const fs::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path;
        }
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(std::string_view sql) {
        char* error = nullptr;
        const std::string text(sql);
        if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << "SQL failed: " << text << ": " << (error ? error : "?");
        }
        sqlite3_free(error);
    }

    // The first column of every row, as text ("NULL" for NULL).
    std::vector<std::string> column(std::string_view sql) {
        std::vector<std::string> values;
        sqlite3_stmt* stmt = nullptr;
        const std::string text(sql);
        if (sqlite3_prepare_v2(db_, text.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "prepare failed: " << text << ": " << sqlite3_errmsg(db_);
            return values;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* value = sqlite3_column_text(stmt, 0);
            values.emplace_back(value ? reinterpret_cast<const char*>(value) : "NULL");
        }
        sqlite3_finalize(stmt);
        return values;
    }

    std::string text(std::string_view sql) {
        auto values = column(sql);
        return values.empty() ? std::string("<no row>") : values.front();
    }

    std::int64_t integer(std::string_view sql) { return std::stoll(text(sql)); }

    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

inline void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Unwraps a store result; a failure ends the test (GoogleTest reports the
// exception with the error's text).
template <class T>
T expect_ok(StoreResult<T> result) {
    if (!result) {
        throw std::runtime_error("store error: " + result.error().display());
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

inline ProjectStore open_store(const fs::path& path) {
    return expect_ok(ProjectStore::open(path));
}

inline ProjectStore memory_store() {
    return expect_ok(ProjectStore::open_in_memory());
}

// The error of a result that must have failed.
template <class T>
StoreError expect_error(const StoreResult<T>& result) {
    if (result) {
        ADD_FAILURE() << "expected a store error";
        return StoreError::invalid("<no error>");
    }
    return result.error();
}

}  // namespace velmora::store::testing
