/*
 * Tests the Zip reader with a table of fixture archives, each of which either reads completely or
 * fails at a known stage. read_file opens a fixture through a descriptor and read_all pulls one
 * entry's data to its end. The table test follows the reader's own order, directory first, then
 * open, then data, and checks kind and message at the stage where the failure is due. Further
 * tests cover raw names, the limit on oversized entries, input that is no archive and an index out
 * of range.
 */
#include "velmora/archive/zip_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"

namespace velmora::archive {
namespace {

namespace fs = std::filesystem;

const fs::path fixtures = VELMORA_ZIP_FIXTURE_DIR;

std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

struct Expected {
    std::string name;
    std::string contents;
    bool directory = false;
    bool symlink = false;
};

// Where a failing archive fails.
enum class Stage { Directory, Open, Data };

// All stages before `stage` must succeed. The message is compared in full with what display()
// returns.
struct Failure {
    Stage stage = Stage::Directory;
    ZipErrorKind kind = ZipErrorKind::Other;
    std::string message;
};

// A case has either entries or a failure. With a failure set, the entry list stays empty and is
// not looked at.
struct Case {
    const char* archive;
    std::vector<Expected> entries;  // when it reads
    std::optional<Failure> failure;
};

// Every entry's bytes, read in small pieces to cross buffer edges.
std::expected<std::string, ZipError> read_all(const ZipReader& reader, std::size_t index) {
    auto entry = reader.open(index);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    std::string out;
    // The deflate.zip entry holds 9 * 1000 = 9000 bytes, so it needs at least three reads with
    // this buffer.
    std::array<char, 4096> buffer{};
    while (true) {
        auto n = entry->read(buffer);
        if (!n) {
            return std::unexpected(n.error());
        }
        if (*n == 0) {
            return out;
        }
        out.append(buffer.data(), *n);
    }
}

std::expected<ZipReader, ZipError> read_file(const fs::path& path) {
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_GE(fd.get(), 0) << path;
    return ZipReader::read(std::move(fd));
}

TEST(ZipReader, ReadsTheFixtureTable) {
    const auto invalid = ZipErrorKind::InvalidData;
    const auto other = ZipErrorKind::Other;
    const std::vector<Case> cases = {
        {"stored.zip", {{"a.txt", "hello"}, {"dir/", "", true}}, {}},
        {"deflate.zip", {{"b.txt", repeat("deflated ", 1000)}}, {}},
        // The comment holds an end-record signature of its own.
        {"comment.zip", {{"c.txt", "after the comment"}}, {}},
        {"zip64.zip", {{"big.bin", "zip64 payload"}}, {}},
        {"cp437.zip", {{"caf\xc3\xa9.txt", "code page"}}, {}},
        {"utf8.zip", {{"b\xc3\xa0i h\xc3\xa1t.txt", "utf-8 name"}}, {}},
        {"symlink.zip", {{"link", "target", false, true}}, {}},
        {"dos_mode.zip", {{"plain", "target", false, false}}, {}},
        {"multidisk.zip",
         {},
         Failure{Stage::Directory, other,
                 "unsupported Zip archive: Multi-disk archives not supported"}},
        {"truncated_cd.zip",
         {},
         Failure{Stage::Directory, invalid, "invalid Zip archive: truncated central directory"}},
        {"encrypted.zip",
         {},
         Failure{Stage::Open, other, "unsupported Zip archive: Password required to decrypt file"}},
        {"lzma.zip",
         {},
         Failure{Stage::Open, other, "unsupported Zip archive: Compression method not supported"}},
        {"bad_crc.zip", {}, Failure{Stage::Data, invalid, "Invalid checksum"}},
        {"oversized.zip", {}, Failure{Stage::Data, invalid, "entry exceeds its declared size"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        auto reader = read_file(fixtures / c.archive);
        if (c.failure && c.failure->stage == Stage::Directory) {
            ASSERT_FALSE(reader);
            EXPECT_EQ(reader.error().kind, c.failure->kind);
            EXPECT_EQ(reader.error().display(), c.failure->message);
            continue;
        }
        ASSERT_TRUE(reader) << reader.error().display();
        if (c.failure) {
            // The fixtures that fail after the directory stage hold a single entry, so index 0 is
            // the one meant to fail.
            ASSERT_EQ(reader->size(), 1U);
            auto opened = reader->open(0);
            if (c.failure->stage == Stage::Open) {
                ASSERT_FALSE(opened);
                EXPECT_EQ(opened.error().kind, c.failure->kind);
                EXPECT_EQ(opened.error().display(), c.failure->message);
                continue;
            }
            // The entry is opened afresh here. Should open fail unexpectedly, read_all returns
            // that error and the comparison with the expected message shows it.
            auto data = read_all(*reader, 0);
            ASSERT_FALSE(data);
            EXPECT_EQ(data.error().kind, c.failure->kind);
            EXPECT_EQ(data.error().display(), c.failure->message);
            continue;
        }
        ASSERT_EQ(reader->size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const ZipEntry& entry = reader->entries()[i];
            EXPECT_EQ(entry.index, i);
            EXPECT_EQ(entry.name, c.entries[i].name);
            EXPECT_EQ(entry.is_directory(), c.entries[i].directory);
            EXPECT_EQ(entry.is_symlink(), c.entries[i].symlink);
            // The declared size is checked apart from the data. For zip64.zip it must be the real
            // size of 13.
            EXPECT_EQ(entry.uncompressed_size, c.entries[i].contents.size());
            auto data = read_all(*reader, i);
            ASSERT_TRUE(data) << data.error().display();
            EXPECT_EQ(*data, c.entries[i].contents);
        }
    }
}

TEST(ZipReader, KeepsTheStoredNameBytesBesideTheDecodedName) {
    auto reader = read_file(fixtures / "cp437.zip");
    ASSERT_TRUE(reader);
    // The raw name keeps the single byte 0x82, while the table above expects the decoded name to
    // hold the two UTF-8 bytes c3 a9 in its place.
    EXPECT_EQ(reader->entries()[0].raw_name, "caf\x82.txt");
    // A clear bit 11 is what makes the reader decode the name from code page 437.
    EXPECT_EQ(reader->entries()[0].flags & (1U << 11), 0U);
}

TEST(ZipReader, OversizedEntryStopsBeforeHandingOutTheExtraBytes) {
    // Declared 1000 bytes, inflating to 1 MiB: nothing past 1000 is returned.
    auto reader = read_file(fixtures / "oversized.zip");
    ASSERT_TRUE(reader);
    auto entry = reader->open(0);
    ASSERT_TRUE(entry);
    // The buffer is far larger than the declared 1000 bytes, so one read would have room to return
    // too much if the reader did not hold back.
    std::vector<char> buffer(262'144);
    std::size_t handed_out = 0;
    while (true) {
        auto n = entry->read(buffer);
        if (!n) {
            EXPECT_EQ(n.error().display(), "entry exceeds its declared size");
            break;
        }
        // A read of 0 would mean a normal end, which must not happen before the error. The
        // assertion also keeps the loop from running forever.
        ASSERT_NE(*n, 0U) << "the entry ended without failing";
        handed_out += *n;
    }
    // Only the upper limit is fixed. The reader may fail before it has handed out all 1000 bytes.
    EXPECT_LE(handed_out, 1000U);
}

TEST(ZipReader, RefusesWhatIsNoArchive) {
    struct Bad {
        const char* name;
        std::string bytes;
    };
    // The empty and the 4-byte input are shorter than the 22 bytes of an end record and fail on
    // size alone. The text has 35 bytes, so it gets as far as the search for the signature.
    for (const Bad& b : {Bad{"empty", ""}, Bad{"text", "not a zip archive at all, just text"},
                         Bad{"end record only at the start", std::string("PK\x05\x06", 4)}}) {
        SCOPED_TRACE(b.name);
        auto reader = ZipReader::read(b.bytes);
        ASSERT_FALSE(reader);
        EXPECT_EQ(reader.error().kind, ZipErrorKind::InvalidData);
        EXPECT_TRUE(reader.error().display().starts_with("invalid Zip archive: "));
    }
}

TEST(ZipReader, EntryIndexOutOfRange) {
    auto reader = read_file(fixtures / "stored.zip");
    ASSERT_TRUE(reader);
    // stored.zip has two entries, so 2 is the first index past the end. open looks the entry up
    // the same way and must refuse it too.
    EXPECT_EQ(reader->entry(2).error().display(), "invalid Zip archive: no entry at index 2");
    EXPECT_FALSE(reader->open(2));
}

}  // namespace
}  // namespace velmora::archive
