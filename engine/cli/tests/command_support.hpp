#pragma once

// What the command tests share: a scratch folder and the program's events.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "velmora/base/log.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/value.hpp"

namespace quorvantel::cli::test {

namespace base = velmora::base;
namespace fs = std::filesystem;

// A fresh folder for one test, removed with its contents afterwards.
class Folder {
  public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "quorvantel-cli-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // A file holding `bytes`.
    fs::path file(std::string_view name, std::string_view bytes) const {
        const fs::path path = path_ / name;
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path operator/(std::string_view name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The test program's logger, installed on first use: every event of the
// program's target as a JSON line.
inline base::LogCapture& captured_log() {
    static base::LogCapture capture = [] {
        base::LogCapture c;
        base::LogFilter filter(base::LevelFilter::Off, {{"quorvantel", base::LevelFilter::Trace}});
        auto installed =
            base::install_logger(base::Logger(filter, base::LogLineFormat::Json, c.writer()));
        if (!installed) {
            ADD_FAILURE() << installed.error().display();
        }
        return c;
    }();
    return capture;
}

// The "fields" object of each captured event, in order; clears the capture.
inline std::vector<velmora::json::Value> take_event_fields() {
    std::vector<velmora::json::Value> fields;
    for (const std::string& line : captured_log().lines()) {
        auto value = velmora::json::parse(line);
        if (!value || value->find("fields") == nullptr) {
            ADD_FAILURE() << "unreadable log line " << line;
            continue;
        }
        fields.push_back(*value->find("fields"));
    }
    captured_log().clear();
    return fields;
}

inline std::string text_field(const velmora::json::Value& fields, std::string_view name) {
    const velmora::json::Value* value = fields.find(name);
    return value != nullptr && value->as_string() ? std::string(*value->as_string()) : "<absent>";
}

}  // namespace quorvantel::cli::test
