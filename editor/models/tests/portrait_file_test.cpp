/*
 * Checks the order of the portrait folders and which paths the portrait reader accepts. Paths it
 * turns down come back as nullopt, not as an exception or an empty string.
 */
#include "velmora/models/portrait_file.hpp"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "velmora/base/fs.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::models {
namespace {

using test_support::ScratchFolder;

TEST(PortraitFile, FoldersInOrder) {
    const paths::AppPaths p = paths::AppPaths::portable("/opt/velmora", "/opt/velmora/data");
    // The order is part of the check: relative folders come first with metadata leading, then the
    // absolute ones with data leading.
    const std::vector<std::filesystem::path> want{
        "metadata/casts", "data/models", "/opt/velmora/data/models", "/opt/velmora/metadata/casts"};
    EXPECT_EQ(portrait_folders(p), want);
}

TEST(PortraitFile, OnlyRegularFilesWithinTheCapAreRead) {
    ScratchFolder dir;
    ASSERT_TRUE(base::write_file(dir / "A.png", "portrait").has_value());
    EXPECT_EQ(read_portrait_file(dir / "A.png"), "portrait");
    // A link to a regular file is followed and yields the target's bytes.
    std::filesystem::create_symlink(dir / "A.png", dir / "link.png");
    EXPECT_EQ(read_portrait_file(dir / "link.png"), "portrait");

    // A FIFO without a writer would block a plain open for ever.
    ASSERT_EQ(::mkfifo((dir / "NA.png").c_str(), 0600), 0);
    EXPECT_EQ(read_portrait_file(dir / "NA.png"), std::nullopt);
    std::filesystem::create_directory(dir / "folder.png");
    EXPECT_EQ(read_portrait_file(dir / "folder.png"), std::nullopt);
    EXPECT_EQ(read_portrait_file(dir / "missing.png"), std::nullopt);

    // The cap is inclusive: exactly kMaxPortraitFileBytes is still read, and one byte more gives
    // nullopt.
    ASSERT_TRUE(base::write_file(dir / "big.png", std::string(kMaxPortraitFileBytes, 'x')));
    EXPECT_TRUE(read_portrait_file(dir / "big.png").has_value());
    ASSERT_TRUE(base::write_file(dir / "big.png", std::string(kMaxPortraitFileBytes + 1, 'x')));
    EXPECT_EQ(read_portrait_file(dir / "big.png"), std::nullopt);
}

}  // namespace
}  // namespace velmora::models
