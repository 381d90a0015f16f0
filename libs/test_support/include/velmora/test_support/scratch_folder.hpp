#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::test_support {

// A fresh folder of its own under the system's temporary folder, named after
// the test program, removed with everything in it when the object ends. A
// folder that cannot be made fails the test.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return path_ / child;
    }

    // The file `name` inside the folder holding `bytes`, its folders made first.
    std::filesystem::path file(const std::filesystem::path& name, std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

}  // namespace velmora::test_support
