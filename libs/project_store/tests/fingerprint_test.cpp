/*
 * Exercises the model-folder digest kept by a ProjectStore and its per-file cache in the
 * singer_file_hash table. The tests build folders on disk, fingerprint them, and compare the
 * result with a digest assembled by hand: relative path followed by the hex BLAKE3 of the
 * contents, file after file in path order. Table rows and the running count of file reads then
 * show what was cached, what was hashed again, and that a failed call stores nothing. Most cases
 * use an in-memory store; the last one needs a database on disk so that two connections can meet.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "velmora/base/hash.hpp"

namespace velmora::store {
namespace {

using testing::expect_error;
using testing::expect_ok;
using testing::memory_store;
using testing::open_store;
using testing::write_file;
using velmora::test_support::ScratchFolder;

// One cached record, its members in the column order of the SELECT in rows(). The defaulted
// equality lets whole tables be compared in one EXPECT_EQ.
struct Row {
    std::string path;
    std::int64_t size;
    std::int64_t mtime_ns;
    std::string hash;
    bool operator==(const Row&) const = default;
};

// Sorts by the full path as text, which is not the digest's order: '-' (0x2D) comes before '/'
// (0x2F), so a-b.bin precedes a/b.bin here but follows it in the digest.
std::vector<Row> rows(const ProjectStore& store) {
    std::vector<Row> result;
    auto query = expect_ok(store.connection().prepare(
        "SELECT path, size, mtime_ns, hash FROM singer_file_hash ORDER BY path"));
    while (expect_ok(query.step())) {
        result.push_back(Row{expect_ok(query.column_text(0)), expect_ok(query.column_i64(1)),
                             expect_ok(query.column_i64(2)), expect_ok(query.column_text(3))});
    }
    return result;
}

// Gives access and modification time the same value; negative seconds mean a time before 1970.
// ASSERT_EQ is usable because the function returns void, and on failure it leaves only this
// helper, not the calling test.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Reads back the time the file system really kept, so expectations hold even where timestamps are
// coarser than a nanosecond. The product fits 64 bits only up to the year 2262.
std::int64_t mtime_ns(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// A model folder with a subfolder whose name sorts before a sibling file's.
void make_model(const fs::path& folder) {
    // The sizes are 3, 4, 6 and 11 bytes in the order written, and other tests rely on them, on
    // the total of four files and on c.bin being the one they alter.
    write_file(folder / "c.bin", "ccc");
    write_file(folder / "a-b.bin", "dash");
    write_file(folder / "a/b.bin", "nested");
    write_file(folder / "info.toml", "name = \"x\"\n");
}

TEST(StoreFingerprint, DigestOverRelativePathsAndHashes) {
    ScratchFolder dir;
    const fs::path model = dir / "model";
    make_model(model);
    ProjectStore store = memory_store();
    // Path and hash are joined with no delimiter. a/b.bin leads because paths compare component by
    // component, and "a" is a prefix of "a-b.bin" and so sorts first.
    const std::string expected = base::blake3_hex(
        "a/b.bin" + base::blake3_hex("nested") + "a-b.bin" + base::blake3_hex("dash") + "c.bin" +
        base::blake3_hex("ccc") + "info.toml" + base::blake3_hex("name = \"x\"\n"));
    EXPECT_EQ(expect_ok(store.fingerprint_singer_bundle(model)), expected);

    const std::string backslash = base::blake3_hex(
        "a\\b.bin" + base::blake3_hex("nested") + "a-b.bin" + base::blake3_hex("dash") + "c.bin" +
        base::blake3_hex("ccc") + "info.toml" + base::blake3_hex("name = \"x\"\n"));
    // The separator argument changes only the text fed to the digest. File order stays the same,
    // and the rows checked below still hold '/' paths.
    EXPECT_EQ(expect_ok(store.fingerprint_singer_bundle(model, "\\")), backslash);

    const std::string folder_text = model.string();
    EXPECT_EQ(
        rows(store),
        (std::vector<Row>{
            {folder_text + "/a-b.bin", 4, mtime_ns(model / "a-b.bin"), base::blake3_hex("dash")},
            {folder_text + "/a/b.bin", 6, mtime_ns(model / "a/b.bin"), base::blake3_hex("nested")},
            {folder_text + "/c.bin", 3, mtime_ns(model / "c.bin"), base::blake3_hex("ccc")},
            {folder_text + "/info.toml", 11, mtime_ns(model / "info.toml"),
             base::blake3_hex("name = \"x\"\n")},
        }));
}

TEST(StoreFingerprint, EmptyFolderIsTheDigestOfNoBytes) {
    ScratchFolder dir;
    // The subfolder shows that directories themselves add nothing: with no files the digest input
    // is zero bytes long, which is still a success and not an error.
    fs::create_directories(dir / "empty/sub");
    ProjectStore store = memory_store();
    EXPECT_EQ(expect_ok(store.fingerprint_singer_bundle(dir / "empty")), base::blake3_hex(""));
    EXPECT_TRUE(rows(store).empty());
}

TEST(StoreFingerprint, PathOrder) {
    // Pairs of input and sorted output. Components compare as unsigned bytes without regard to
    // locale: 'B' (0x42), '_' (0x5F), 'a' (0x61), and 0xC3 after 'z' (0x7A); signed chars would
    // put it first. A path that is a prefix of another comes before it.
    const std::vector<std::pair<std::vector<fs::path>, std::vector<fs::path>>> cases = {
        {{"a-b.bin", "a/b.bin"}, {"a/b.bin", "a-b.bin"}},
        {{"a/b", "a"}, {"a", "a/b"}},
        {{"b", "B", "a", "_"}, {"B", "_", "a", "b"}},
        {{"\xc3\xa9", "z", "y/z"}, {"y/z", "z", "\xc3\xa9"}},
        {{"a/c", "a/b/c", "a.b"}, {"a/b/c", "a/c", "a.b"}},
    };
    // Binding by value copies the pair, which the in-place sort needs because the table is const.
    for (auto [input, expected] : cases) {
        sort_bundle_paths(input);
        EXPECT_EQ(input, expected);
    }
}

TEST(StoreFingerprint, UnchangedFolderReadsNoFile) {
    ScratchFolder dir;
    make_model(dir / "model");
    ProjectStore store = memory_store();
    // Only differences of this counter are compared, so reads made by earlier tests in the same
    // process do not matter.
    const auto reads_before = detail::fingerprint_file_reads();
    const std::string first = expect_ok(store.fingerprint_singer_bundle(dir / "model"));
    EXPECT_EQ(detail::fingerprint_file_reads() - reads_before, 4u);
    const auto table = rows(store);
    const std::string second = expect_ok(store.fingerprint_singer_bundle(dir / "model"));
    EXPECT_EQ(second, first);
    // The difference is still 4, so the second call took all four hashes from the table.
    EXPECT_EQ(detail::fingerprint_file_reads() - reads_before, 4u);
    EXPECT_EQ(rows(store), table);
}

TEST(StoreFingerprint, FileChanges) {
    // A change made between two fingerprints of the same folder, with whether the digest must
    // survive it and how many files the second call may read.
    struct Case {
        std::string name;
        void (*change)(const fs::path& model);
        bool same_digest;
        std::uint64_t reads;
    };
    // Rows are found by full path, so a rename or move costs one read although the contents are
    // the same. A removal costs none, since the three remaining files still match their rows.
    const std::vector<Case> cases = {
        {"new mtime, same contents",
         [](const fs::path& m) { set_mtime(m / "c.bin", 1'000'000'000, 5); }, true, 1},
        {"new contents",
         [](const fs::path& m) {
             // The new contents are also three bytes long, so the size cannot give the change
             // away.
             write_file(m / "c.bin", "cc!");
             // Sets the time explicitly because a rewrite this soon after the first could land on
             // the same timestamp, and with an equal size the old hash would be reused.
             set_mtime(m / "c.bin", 1'000'000'001);
         },
         false, 1},
        {"renamed", [](const fs::path& m) { fs::rename(m / "c.bin", m / "d.bin"); }, false, 1},
        {"moved into a subfolder",
         [](const fs::path& m) { fs::rename(m / "c.bin", m / "a/c.bin"); }, false, 1},
        {"removed", [](const fs::path& m) { fs::remove(m / "c.bin"); }, false, 0},
    };
    for (const auto& c : cases) {
        ScratchFolder dir;
        const fs::path model = dir / "model";
        make_model(model);
        ProjectStore store = memory_store();
        const std::string before = expect_ok(store.fingerprint_singer_bundle(model));
        c.change(model);
        // Taken after the first fingerprint so that its four initial reads are left out.
        const auto reads = detail::fingerprint_file_reads();
        const std::string after = expect_ok(store.fingerprint_singer_bundle(model));
        EXPECT_EQ(after == before, c.same_digest) << c.name;
        EXPECT_EQ(detail::fingerprint_file_reads() - reads, c.reads) << c.name;
    }
}

TEST(StoreFingerprint, NewMtimeUpdatesTheRow) {
    ScratchFolder dir;
    const fs::path model = dir / "model";
    make_model(model);
    ProjectStore store = memory_store();
    expect_ok(store.fingerprint_singer_bundle(model));
    set_mtime(model / "c.bin", 1'234'567'890, 123);
    expect_ok(store.fingerprint_singer_bundle(model));
    const auto table = rows(store);
    // Still four rows, so the existing one was replaced and no second one added. The check also
    // guards the indexing below, where c.bin is third in text order.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[2].path, model.string() + "/c.bin");
    EXPECT_EQ(table[2].mtime_ns, 1'234'567'890'000'000'123);
}

TEST(StoreFingerprint, CopiesAtOtherPlacesMatchWithTheirOwnRows) {
    ScratchFolder dir;
    make_model(dir / "one");
    make_model(dir / "two/deeper");
    ProjectStore store = memory_store();
    EXPECT_EQ(expect_ok(store.fingerprint_singer_bundle(dir / "one")),
              expect_ok(store.fingerprint_singer_bundle(dir / "two/deeper")));
    // Four files in each of two folders: equal digests do not make the copies share rows, because
    // the full path is the key.
    EXPECT_EQ(rows(store).size(), 8u);
    // The folder path is kept as given, a trailing separator included.
    expect_ok(store.fingerprint_singer_bundle(dir.path().string() + "/one/"));
    // Had the extra separator led to keys such as "one//c.bin", there would be 12 rows; the count
    // of 8 shows that the same four were met again.
    EXPECT_EQ(rows(store).size(), 8u);
}

TEST(StoreFingerprint, CachedHashIsTrusted) {
    ScratchFolder dir;
    make_model(dir / "model");
    ProjectStore store = memory_store();
    expect_ok(store.fingerprint_singer_bundle(dir / "model"));
    // Size and mtime stay as they were, so the row still matches the file and its altered hash
    // goes into the digest word for word, without the file being read.
    expect_ok(store.connection().execute(
        "UPDATE singer_file_hash SET hash = 'not checked' WHERE path LIKE '%/c.bin'"));
    const std::string expected = base::blake3_hex(
        "a/b.bin" + base::blake3_hex("nested") + "a-b.bin" + base::blake3_hex("dash") + "c.bin" +
        "not checked" + "info.toml" + base::blake3_hex("name = \"x\"\n"));
    EXPECT_EQ(expect_ok(store.fingerprint_singer_bundle(dir / "model")), expected);
}

TEST(StoreFingerprint, LinksAndOtherEntries) {
    ScratchFolder dir;
    const fs::path model = dir / "model";
    write_file(model / "real.bin", "real");
    write_file(dir / "outside/shared.bin", "shared");
    // A link to a file counts under the link's own name with the target's contents, and a link to
    // a folder is walked like a real subfolder. The target of the broken link does not exist, so
    // that entry is left out.
    fs::create_symlink(dir / "outside/shared.bin", model / "linked.bin");
    fs::create_directory_symlink(dir / "outside", model / "linked-dir");
    fs::create_symlink(dir / "missing", model / "broken");
    // Opening a pipe for reading blocks until a writer appears, so an attempt to hash this entry
    // would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((model / "pipe").c_str(), 0600), 0);
    ProjectStore store = memory_store();
    const std::string expected =
        base::blake3_hex("linked-dir/shared.bin" + base::blake3_hex("shared") + "linked.bin" +
                         base::blake3_hex("shared") + "real.bin" + base::blake3_hex("real"));
    EXPECT_EQ(expect_ok(store.fingerprint_singer_bundle(model)), expected);
}

TEST(StoreFingerprint, LinkLoopsFailWithoutWriting) {
    // Relative targets resolve from the model folder: ".." leads to its parent, which contains the
    // model again, and "." to the model itself. Following either would never end by itself.
    for (const char* target : {"..", "."}) {
        ScratchFolder dir;
        const fs::path model = dir / "model";
        write_file(model / "a.bin", "a");
        fs::create_directory_symlink(target, model / "loop");
        ProjectStore store = memory_store();
        const StoreError error = expect_error(store.fingerprint_singer_bundle(model));
        ASSERT_TRUE(error.is<StoreError::Io>()) << error.display();
        // Equality of std::error_code covers the category as well as the number, so the same value
        // under another category would fail here.
        EXPECT_EQ(error.get_if<StoreError::Io>()->code,
                  std::error_code(ELOOP, std::generic_category()));
        EXPECT_TRUE(rows(store).empty()) << target;
    }
}

TEST(StoreFingerprint, Failures) {
    ScratchFolder dir;
    ProjectStore store = memory_store();
    const StoreError missing = expect_error(store.fingerprint_singer_bundle(dir / "nothing"));
    EXPECT_TRUE(missing.is<StoreError::Io>()) << missing.display();
    EXPECT_EQ(missing.display(), "project I/O error: No such file or directory");

    write_file(dir / "model/old.bin", "old");
    write_file(dir / "model/new.bin", "new");
    // Ten seconds before the epoch. The neighbouring new.bin is valid, yet the empty table below
    // shows that one bad file keeps the whole folder from being stored.
    set_mtime(dir / "model/old.bin", -10);
    EXPECT_EQ(expect_error(store.fingerprint_singer_bundle(dir / "model")).display(),
              "invalid project data: model mtime predates UNIX epoch");
    EXPECT_TRUE(rows(store).empty());

    write_file(dir / "elsewhere/x.bin", "x");
    std::vector<fs::path> files;
    // Calls the walker directly with two sibling folders, so the file it finds has no path inside
    // the first one and must give an error, not a name containing "..".
    EXPECT_EQ(expect_error(collect_files(dir / "model", dir / "elsewhere", files)).display(),
              "invalid project data: model path escaped bundle");
}

// More files than the hashing threads: every digest lands in its own row and
// in its place in the bundle's digest.
TEST(StoreFingerprint, ManyFilesHashTogether) {
    ScratchFolder dir;
    const fs::path model = dir / "model";
    // Keyed by path components because std::map then iterates in the digest's order, giving an
    // expected value that does not depend on sort_bundle_paths.
    std::map<std::vector<std::string>, std::string> contents;
    for (int i = 0; i < 40; ++i) {
        const std::string folder = fmt::format("part-{}", i % 3);
        // Names count down as files are created, from part-0/39.bin to part-0/00.bin, so creation
        // order cannot pass for path order.
        const std::string name = fmt::format("{:02}.bin", 39 - i);
        // Lengths run from 1 byte to 38,885 (39 * 997 + 2), so hashing times differ, and the
        // number at the end makes each content unique. A digest put in the wrong row would
        // therefore show.
        const std::string content =
            std::string(static_cast<std::size_t>(i) * 997, 'x') + std::to_string(i);
        write_file(model / folder / name, content);
        contents[{folder, name}] = content;
    }
    std::string fed;
    for (const auto& [components, content] : contents) {
        fed += components[0] + "/" + components[1] + base::blake3_hex(content);
    }
    ProjectStore store = memory_store();
    const std::uint64_t reads = detail::fingerprint_file_reads();
    EXPECT_EQ(expect_ok(store.fingerprint_singer_bundle(model)), base::blake3_hex(fed));
    EXPECT_EQ(detail::fingerprint_file_reads() - reads, 40u);
    const std::vector<Row> stored = rows(store);
    ASSERT_EQ(stored.size(), 40u);
    for (const Row& row : stored) {
        // Turns the stored full path back into the folder and file name used as the map key; at()
        // throws if a row names a file that was not created.
        const fs::path relative = fs::path(row.path).lexically_relative(model);
        const std::vector<std::string> components{relative.begin()->string(),
                                                  relative.filename().string()};
        EXPECT_EQ(row.hash, base::blake3_hex(contents.at(components))) << row.path;
    }
}

// A file that lists as regular but cannot be read (the process's own memory,
// whose first page is never mapped), before or after a file with a time
// before 1970: the failure of the earlier file in path order is the one
// returned, and nothing is written.
TEST(StoreFingerprint, FirstFailureInPathOrder) {
    struct Case {
        const char* unreadable;
        const char* too_old;
        bool io_first;
    };
    for (const Case& c :
         {Case{"a-mem.bin", "b-old.bin", true}, Case{"b-mem.bin", "a-old.bin", false}}) {
        ScratchFolder dir;
        const fs::path model = dir / "model";
        // The two bad files sort between these, so valid files lie on both sides of the failures.
        for (const char* name : {"0.bin", "1.bin", "c.bin", "d.bin"}) {
            write_file(model / name, name);
        }
        fs::create_symlink("/proc/self/mem", model / c.unreadable);
        write_file(model / c.too_old, "old");
        // An old time shows in the file's metadata, while the other failure appears only on
        // reading. The first case thus checks that the easily found error does not overtake one
        // earlier in path order.
        set_mtime(model / c.too_old, -10);
        ProjectStore store = memory_store();
        const StoreError error = expect_error(store.fingerprint_singer_bundle(model));
        if (c.io_first) {
            ASSERT_TRUE(error.is<StoreError::Io>()) << error.display();
            EXPECT_EQ(error.get_if<StoreError::Io>()->code,
                      std::error_code(EIO, std::generic_category()));
        } else {
            EXPECT_EQ(error.display(), "invalid project data: model mtime predates UNIX epoch");
        }
        EXPECT_TRUE(rows(store).empty()) << c.unreadable;
    }
}

TEST(StoreFingerprint, FarFutureMtimeIsClamped) {
    ScratchFolder dir;
    write_file(dir / "model/x.bin", "x");
    // In nanoseconds this is about 1.36e19, above the 64-bit maximum of about 9.22e18, so a plain
    // multiplication would overflow.
    constexpr std::int64_t kYear2400 = 13'569'465'600;
    set_mtime(dir / "model/x.bin", kYear2400);
    // Looks at the seconds directly because mtime_ns() would overflow on this value. File systems
    // with a narrower time range may alter it, and then there is nothing to test.
    struct stat st {};
    ASSERT_EQ(stat((dir / "model/x.bin").c_str(), &st), 0);
    if (st.st_mtim.tv_sec != kYear2400) {
        GTEST_SKIP() << "the file system does not keep this time";
    }
    ProjectStore store = memory_store();
    expect_ok(store.fingerprint_singer_bundle(dir / "model"));
    ASSERT_EQ(rows(store).size(), 1u);
    EXPECT_EQ(rows(store)[0].mtime_ns, std::numeric_limits<std::int64_t>::max());
}

TEST(StoreFingerprint, NamesThatAreNotUtf8) {
    ScratchFolder dir;
    // The byte 0xFF never occurs in UTF-8. It becomes U+FFFD (EF BF BD) in both the digest input
    // and the stored path. The dot also ends the hex escape; a hex digit in its place would be
    // taken as part of it.
    write_file(dir / "model/x\xff.bin", "x");
    ProjectStore store = memory_store();
    EXPECT_EQ(expect_ok(store.fingerprint_singer_bundle(dir / "model")),
              base::blake3_hex("x\xef\xbf\xbd.bin" + base::blake3_hex("x")));
    EXPECT_EQ(rows(store)[0].path, dir.path().string() + "/model/x\xef\xbf\xbd.bin");
}

// State handed to the hook through its void pointer, since a lambda converted to a plain function
// pointer cannot capture.
struct OtherWriter {
    const ProjectStore* other;
    int calls = 0;
};

TEST(StoreFingerprint, OtherConnectionCommitsWhileHashing) {
    ScratchFolder dir;
    const fs::path path = dir / "p.velmora";
    make_model(dir / "model");
    // Both stores open the same file on disk, so they are separate connections to one database.
    ProjectStore store = open_store(path);
    ProjectStore other = open_store(path);
    OtherWriter writer{&other};
    detail::set_fingerprint_hook(
        [](void* context) {
            auto* w = static_cast<OtherWriter*>(context);
            ++w->calls;
            expect_ok(w->other->set_metadata("engine_wrote", std::to_string(w->calls)));
        },
        &writer);
    // The result is kept unchecked until the hook is cleared. ASSERT_TRUE may return early, and
    // the hook would then still point at the local writer after its lifetime ended.
    auto digest = store.fingerprint_singer_bundle(dir / "model");
    detail::set_fingerprint_hook(nullptr, nullptr);
    ASSERT_TRUE(digest) << digest.error().display();
    // One call for each of the four model files. SQLite allows one writer at a time, so these
    // commits succeed only if the fingerprint holds no write lock while hashing.
    EXPECT_EQ(writer.calls, 4);
    EXPECT_EQ(rows(store).size(), 4u);
    // Read through the first connection, this is the value of the last of the four commits, so
    // storing the rows did not undo the other connection's work.
    EXPECT_EQ(expect_ok(store.metadata("engine_wrote")), "4");
}

}  // namespace
}  // namespace velmora::store
