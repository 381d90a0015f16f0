/*
 * Tests the tar.gz reader against fixture archives and against damaged copies made on the spot.
 * read_all drives the reader as a caller would, taking entries with next() and the data of regular
 * files with read(), and it returns the first error from any of those steps. The failure tests
 * start from the good ort_linux.tgz, change or cut its bytes, write the result to a scratch folder
 * and compare the error. gunzip and gzip repack the same tar with stored blocks, so that a flipped
 * data byte reaches the checksum.
 */
#include "velmora/archive/tar_gz_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::archive {
namespace {

namespace fs = std::filesystem;

const fs::path fixtures = VELMORA_ZIP_FIXTURE_DIR;

struct Read {
    TarEntry entry;
    std::string data;
};

// Every entry with its data, or the first failure.
std::expected<std::vector<Read>, TarError> read_all(const fs::path& path) {
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_GE(fd.get(), 0);
    auto reader = TarGzReader::open(std::move(fd));
    if (!reader) {
        return std::unexpected(reader.error());
    }
    std::vector<Read> out;
    for (;;) {
        auto entry = reader->next();
        if (!entry) {
            return std::unexpected(entry.error());
        }
        // An empty optional marks the end of the archive, as opposed to an error.
        if (!*entry) {
            return out;
        }
        Read r{**entry, {}};
        // Regular files only, in small pieces; the rest is skipped by next().
        if (r.entry.is_regular_file()) {
            // The buffer is smaller than the library entry's 1088 bytes, so that entry takes at
            // least 11 reads and its data is pieced together across them.
            char buffer[100];
            for (;;) {
                auto n = reader->read(buffer);
                if (!n) {
                    return std::unexpected(n.error());
                }
                if (*n == 0) {
                    break;
                }
                r.data.append(buffer, *n);
            }
        }
        out.push_back(std::move(r));
    }
}

std::string repeat(std::string_view piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) {
        s += piece;
    }
    return s;
}

TEST(TarGzReader, ReadsHeadersAndDataInStreamOrder) {
    auto read = read_all(fixtures / "ort_linux.tgz");
    ASSERT_TRUE(read) << read.error().display();
    const std::string top = "onnxruntime-linux-x64-1.24.1/";
    // The characters are tar type flags: 5 for a directory, 0 for a regular file, 2 for a symbolic
    // link and 1 for a hard link.
    const std::vector<std::pair<std::string, char>> expected = {
        {top, '5'},
        {top + "include/onnxruntime_c_api.h", '0'},
        {top + "lib/libonnxruntime.so.1.24.1", '0'},
        {top + "lib/libonnxruntime.so.1", '2'},
        {top + "lib/libonnxruntime.so", '2'},
        {top + "lib/libhard.so", '1'},
    };
    ASSERT_EQ(read->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*read)[i].entry.path, expected[i].first);
        EXPECT_EQ((*read)[i].entry.type, expected[i].second);
    }
    EXPECT_EQ((*read)[1].data, "header");
    // The literal is split because a hex escape takes every hex digit that follows, and the E of
    // ELF is one.
    EXPECT_EQ((*read)[2].data, repeat("\x7f"
                                      "ELF onnxruntime ",
                                      64));
}

TEST(TarGzReader, AppliesLongNamesAndStopsAtTheFirstMember) {
    // At 203 characters the path does not fit the 100-byte name field of a tar header, so the
    // reader has to take it from a pax or GNU long-name record.
    const std::string long_path =
        "onnxruntime-linux-x64-1.24.1/" + repeat("deep/", 30) + "libonnxruntime.so.1.24.1";
    for (const char* name : {"ort_pax.tgz", "ort_gnu.tgz"}) {
        SCOPED_TRACE(name);
        auto read = read_all(fixtures / name);
        ASSERT_TRUE(read) << read.error().display();
        ASSERT_EQ(read->size(), 1U);
        EXPECT_EQ((*read)[0].entry.path, long_path);
        EXPECT_TRUE((*read)[0].entry.is_regular_file());
        EXPECT_EQ((*read)[0].data.size(), (*read)[0].entry.size);
    }
    auto two = read_all(fixtures / "ort_linux_two_members.tgz");
    ASSERT_TRUE(two) << two.error().display();
    // Six is also the number of entries the first test expects from ort_linux.tgz.
    EXPECT_EQ(two->size(), 6U);
}

TEST(TarGzReader, RefusesBrokenArchives) {
    test_support::ScratchFolder dir;
    const std::string good = base::read_file(fixtures / "ort_linux.tgz").value();
    std::string flipped = good;
    // XOR with a value other than zero changes the byte whatever it was.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    struct Broken {
        const char* what;
        fs::path path;
        std::string message_start;
    };
    // The corrupt case only pins the start of the message, since the flipped byte may be noticed
    // while inflating or later in the tar data. The cut copy must fail as an early end of the
    // stream.
    const std::vector<Broken> cases = {
        {"not UTF-8", fixtures / "ort_bad_utf8.tgz", "tar entry path is not valid UTF-8"},
        {"truncated", dir.file("truncated.tgz", good.substr(0, good.size() / 2)),
         "invalid gzip stream: unexpected end of file"},
        {"no gzip", dir.file("plain.tgz", "plain text, no gzip"), "invalid gzip stream: "},
        {"corrupt", dir.file("corrupt.tgz", flipped), "invalid "},
        {"empty file", dir.file("empty.tgz", ""), "invalid gzip stream: unexpected end of file"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = read_all(c.path);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, TarErrorKind::InvalidData);
        EXPECT_TRUE(read.error().message.starts_with(c.message_start)) << read.error().message;
    }
}

// The gzip member `good` inflated, or deflated again at `level` (0: stored
// blocks only) as one gzip member.
std::string gunzip(const std::string& good) {
    z_stream zs{};
    // 15 selects the largest window and the added 16 makes zlib expect a gzip header and trailer.
    EXPECT_EQ(::inflateInit2(&zs, 15 + 16), Z_OK);
    // The 4 MiB must hold the whole tar, because a single inflate call has to reach Z_STREAM_END.
    std::string out(std::size_t{1} << 22, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(good.data()));
    zs.avail_in = static_cast<uInt>(good.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(::inflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    ::inflateEnd(&zs);
    return out;
}

std::string gzip(const std::string& plain, int level) {
    z_stream zs{};
    EXPECT_EQ(::deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room enough for the one deflate call with Z_FINISH to complete.
    std::string out(::deflateBound(&zs, plain.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(::deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    ::deflateEnd(&zs);
    return out;
}

// The member's trailer is checked once the archive has ended: a damaged
// trailer, a missing one, and a byte flipped inside a stored block (which
// inflates without complaint) never read as a whole archive.
TEST(TarGzReader, ChecksTheGzipTrailer) {
    test_support::ScratchFolder dir;
    const std::string good = base::read_file(fixtures / "ort_linux.tgz").value();
    const std::string tar = gunzip(good);
    // The bytes are taken by value, so `good` and `stored` stay intact for the other faults.
    const auto flip = [](std::string bytes, std::size_t at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    std::string stored = gzip(tar, 0);
    // The undamaged repack must read through first, so that a failure further down comes from the
    // flipped byte and not from the repacking.
    ASSERT_TRUE(read_all(dir.file("stored.tgz", stored)));
    // A byte of the library's data, inside the stored block that holds it.
    const std::size_t library_byte = stored.find("ELF onnxruntime");
    ASSERT_NE(library_byte, std::string::npos);
    struct Fault {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // A gzip member ends in 8 bytes, the CRC-32 and then the length, four bytes each. Flipping
    // size - 8 therefore damages the checksum and size - 4 the length, and dropping the last 8
    // leaves the deflate data whole with no trailer.
    const std::vector<Fault> faults = {
        {"wrong CRC-32", flip(good, good.size() - 8), "gzip CRC mismatch"},
        {"wrong length", flip(good, good.size() - 4), "gzip size mismatch"},
        {"no trailer", good.substr(0, good.size() - 8),
         "invalid gzip stream: unexpected end of file"},
        {"flipped stored byte", flip(stored, library_byte), "gzip CRC mismatch"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        auto read = read_all(dir.file("fault.tgz", fault.bytes));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, TarErrorKind::InvalidData);
        EXPECT_EQ(read.error().message, fault.message);
    }
}

}  // namespace
}  // namespace velmora::archive
