/*
 * Checks the two steps that find a catalog: catalog_candidates lists the paths to try in order,
 * and load_first_readable returns the path and text of the first one that reads. The first step is
 * compared on made-up paths, while the second runs on real files, folders, links and a FIFO in
 * scratch folders.
 */
#include "velmora/paths/catalog_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::paths {
namespace {

namespace fs = std::filesystem;

// The first name is used below metadata, the second below a data folder:
// /w/metadata/casts/catalog.toml and /d/models/catalog.toml.
const CatalogPlaces places{"casts", "models"};

TEST(CatalogFile, CandidatesInOrder) {
    const AppPaths app{"/opt/v", "/d", "/c", false};
    EXPECT_EQ(
        catalog_candidates(app, "/w", true, places),
        (std::vector<fs::path>{"/w/metadata/casts/catalog.toml", "/w/data/models/catalog.toml",
                               "/d/models/catalog.toml", "/opt/v/metadata/casts/catalog.toml"}));
    // An empty working folder gives a relative candidate, not one at the file system's root.
    EXPECT_EQ(catalog_candidates(app, "", true, places).front(),
              fs::path("metadata/casts/catalog.toml"));
    // With the flag false the two candidates under /w drop out and the others keep their order.
    EXPECT_EQ(
        catalog_candidates(app, "/w", false, places),
        (std::vector<fs::path>{"/d/models/catalog.toml", "/opt/v/metadata/casts/catalog.toml"}));
}

// Each row plants one kind of candidate before a readable fallback file:
// the row's candidate is chosen only when it reads.
TEST(CatalogFile, FirstReadable) {
    enum class Kind { Missing, File, Folder, NotUtf8, Fifo, TooLarge, LinkToFile, DanglingLink };
    const struct {
        const char* name;
        Kind kind;
        bool chosen;
    } cases[] = {
        {"missing", Kind::Missing, false},
        {"file", Kind::File, true},
        {"folder", Kind::Folder, false},
        {"not UTF-8", Kind::NotUtf8, false},
        {"FIFO", Kind::Fifo, false},
        {"over the cap", Kind::TooLarge, false},
        {"link to a file", Kind::LinkToFile, true},
        {"dangling link", Kind::DanglingLink, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScratchFolder dir;
        const fs::path first = dir / "first.toml";
        switch (c.kind) {
            case Kind::Missing:
                break;
            case Kind::File:
                dir.file("first.toml", "format = 1\n");
                break;
            case Kind::Folder:
                fs::create_directory(first);
                break;
            case Kind::NotUtf8:
                // The byte 0xFF cannot occur anywhere in valid UTF-8.
                dir.file("first.toml", "name = \"\xff\"\n");
                break;
            case Kind::Fifo:
                // Nothing opens the FIFO for writing, so a plain blocking open for reading would
                // hang the test instead of failing it.
                ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0);
                break;
            case Kind::TooLarge:
                dir.file("first.toml", "");
                // One byte over the limit; AtTheCapReads covers the limit itself, which is still
                // accepted.
                fs::resize_file(first, catalog_size_limit + 1);
                break;
            case Kind::LinkToFile:
                fs::create_symlink(dir.file("target.toml", "format = 1\n"), first);
                break;
            case Kind::DanglingLink:
                fs::create_symlink(dir / "nowhere.toml", first);
                break;
        }
        const fs::path second = dir.file("second.toml", "format = 2\n");
        const std::vector<fs::path> candidates{first, second};
        const std::optional<CatalogText> text = load_first_readable(candidates);
        ASSERT_TRUE(text.has_value());
        // The differing format numbers show which file was read. For a link the reported path is
        // the link's own, not its target's.
        if (c.chosen) {
            EXPECT_EQ(*text, (CatalogText{first, "format = 1\n"}));
        } else {
            EXPECT_EQ(*text, (CatalogText{second, "format = 2\n"}));
        }
    }
}

TEST(CatalogFile, NoneReads) {
    test_support::ScratchFolder dir;
    fs::create_directory(dir / "folder");
    const std::vector<fs::path> candidates{dir / "missing.toml", dir / "folder"};
    EXPECT_EQ(load_first_readable(candidates), std::nullopt);
    // An empty list is an ordinary "nothing found", just like a list in which no candidate reads.
    EXPECT_EQ(load_first_readable({}), std::nullopt);
}

TEST(CatalogFile, AtTheCapReads) {
    test_support::ScratchFolder dir;
    const fs::path file = dir.file("catalog.toml", "");
    fs::resize_file(file, catalog_size_limit);  // zero bytes are valid UTF-8
    const std::vector<fs::path> candidates{file};
    const std::optional<CatalogText> text = load_first_readable(candidates);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->text.size(), catalog_size_limit);
}

}  // namespace
}  // namespace velmora::paths
