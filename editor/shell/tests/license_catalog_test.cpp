/*
 * Follows an about report from compressed bytes to the rows of the licence list. The helpers
 * compress JSON text into a zstd frame, decode_report turns it into data or an error with a stage
 * and a detail, and build_catalog makes the sorted rows. Row contents are compared as flat
 * strings, so one expected line covers title, order, ids and texts. The later tests cover what
 * surrounds that path: the panic raised for a broken report, the cell that loads on first use, and
 * the report embedded in the library.
 */
#include "velmora/shell/license_catalog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <zstd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velmora/diagnostics/panic.hpp"
#include "velmora/diagnostics/thread_diagnostic.hpp"
#include "velmora/shell/about_layout.hpp"
#include "velmora/shell/about_report.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// ZSTD_compressBound gives the worst-case size, so the buffer is cut to the length really written.
// Without the cut, the spare bytes would count as data after the frame, which decode_report
// rejects.
std::vector<unsigned char> frame_of(std::string_view text) {
    std::vector<unsigned char> out(ZSTD_compressBound(text.size()));
    const std::size_t n = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

// For JSON that is expected to decode. A failure is recorded with its detail, and an empty
// catalogue is returned so that the calling test can go on without reading a missing value.
LicenseCatalog catalog_of(std::string_view json) {
    std::expected<AboutData, ReportError> about = decode_report(frame_of(json));
    EXPECT_TRUE(about.has_value()) << (about ? "" : about.error().detail);
    return about ? build_catalog(*about) : LicenseCatalog{};
}

std::vector<std::string> titles(const LicenseCatalog& c) {
    std::vector<std::string> out;
    out.reserve(c.rows.size());
    for (const LicenseCrateRow& row : c.rows) {
        out.push_back(row.title);
    }
    return out;
}

// Each row as "title: id=text, id=text".
std::vector<std::string> rows_with_texts(const LicenseCatalog& c) {
    std::vector<std::string> out;
    out.reserve(c.rows.size());
    for (const LicenseCrateRow& row : c.rows) {
        // A title without authors ends in two spaces, which is why the expected lines read "a 1
        // MIT  :" with a gap before the colon.
        std::string line = row.title + ":";
        for (const LicenseText& l : row.licenses) {
            // The text is held through a pointer and dereferenced here, so each licence in a row
            // must have one.
            line += " " + l.id + "=" + *l.text;
        }
        out.push_back(line);
    }
    return out;
}

TEST(LicenseCatalog, RowsFollowTheReport) {
    struct Case {
        std::string name;
        std::string json;
        std::vector<std::string> rows;
    };
    // The used_by entries carry a crate name and no version, so in the second case both versions
    // of x get MIT and Zlib. Titles compare as text, not as version numbers: "0.10.0" comes before
    // "0.9.0" because '1' is below '9'. Ids compare by byte, so "MIT" precedes "b", as capitals
    // come before small letters. In that same case b is listed twice for c, and the first text,
    // "tb", is the one kept.
    const std::vector<Case> cases = {
        {"the first text of an id wins for every row",
         R"({"crates":[{"package":{"name":"a","version":"1","authors":[]},"license":"MIT"},
                       {"package":{"name":"b","version":"2","authors":[]},"license":"MIT"}],
             "licenses":[{"id":"MIT","text":"first","used_by":[{"crate":{"name":"a"}}]},
                         {"id":"MIT","text":"second","used_by":[{"crate":{"name":"b"}}]}]})",
         {"a 1  MIT  : MIT=first", "b 2  MIT  : MIT=first"}},
        {"two versions list the union of their name's ids; 0.10.0 sorts first",
         R"({"crates":[{"package":{"name":"x","version":"0.9.0","authors":[]},"license":"MIT"},
                       {"package":{"name":"x","version":"0.10.0","authors":[]},"license":"MIT"}],
             "licenses":[{"id":"MIT","text":"m","used_by":[{"crate":{"name":"x"}}]},
                         {"id":"Zlib","text":"z","used_by":[{"crate":{"name":"x"}}]}]})",
         {"x 0.10.0  MIT  : MIT=m Zlib=z", "x 0.9.0  MIT  : MIT=m Zlib=z"}},
        {"ids are sorted by bytes and listed once",
         R"({"crates":[{"package":{"name":"c","version":"1","authors":[]},"license":"b"}],
             "licenses":[{"id":"b","text":"tb","used_by":[{"crate":{"name":"c"}}]},
                         {"id":"MIT","text":"tm","used_by":[{"crate":{"name":"c"}}]},
                         {"id":"b","text":"tb2","used_by":[{"crate":{"name":"c"}}]}]})",
         {"c 1  b  : MIT=tm b=tb"}},
        {"lower-cased titles sort; equal keys keep the document order",
         R"({"crates":[{"package":{"name":"Zed","version":"1","authors":[]},"license":"MIT"},
                       {"package":{"name":"alpha","version":"1","authors":["Second"]},"license":"MIT"},
                       {"package":{"name":"ALPHA","version":"1","authors":["second"]},"license":"MIT"}],
             "licenses":[]})",
         {"alpha 1  MIT   — Second:", "ALPHA 1  MIT   — second:", "Zed 1  MIT  :"}},
        {"authors follow an em dash, joined by commas",
         R"({"crates":[{"package":{"name":"p","version":"1","authors":[]},"license":"MIT"},
                       {"package":{"name":"q","version":"1","authors":["A","B"]},"license":"MIT"}],
             "licenses":[]})",
         {"p 1  MIT  :", "q 1  MIT   — A, B:"}},
        {"a crate no licence names has no texts; an id without a crate is unused",
         R"({"crates":[{"package":{"name":"lonely","version":"1","authors":[]},"license":"MIT"}],
             "licenses":[{"id":"MIT","text":"m","used_by":[{"crate":{"name":"other"}}]}]})",
         {"lonely 1  MIT  :"}},
        {"no rows", R"({"crates":[],"licenses":[]})", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rows_with_texts(catalog_of(c.json)), c.rows) << c.name;
    }
}

TEST(LicenseCatalog, TextsAreSharedPerId) {
    const LicenseCatalog c = catalog_of(
        R"({"crates":[{"package":{"name":"a","version":"1","authors":[]},"license":"MIT"},
                      {"package":{"name":"b","version":"1","authors":[]},"license":"MIT"}],
            "licenses":[{"id":"MIT","text":"m","used_by":[{"crate":{"name":"a"}},{"crate":{"name":"b"}}]}]})");
    ASSERT_EQ(c.rows.size(), 2U);
    ASSERT_EQ(c.rows[0].licenses.size(), 1U);
    ASSERT_EQ(c.rows[1].licenses.size(), 1U);
    // Compares the pointers, not the strings: two equal copies of the text would fail here.
    EXPECT_EQ(c.rows[0].licenses[0].text.get(), c.rows[1].licenses[0].text.get());
}

TEST(LicenseCatalog, CountLabelHasNoSingular) {
    EXPECT_EQ(crate_count_label(1), "1 crates");
    EXPECT_EQ(crate_count_label(0), "0 crates");
    EXPECT_EQ(crate_count_label(446), "446 crates");
}

TEST(LicenseReport, ArrayFormsAndUnknownMembersReadAsObjects) {
    const std::string objects =
        R"({"crates":[{"package":{"name":"a","version":"1","authors":["A"]},"license":"MIT"}],
            "licenses":[{"id":"MIT","text":"m","used_by":[{"crate":{"name":"a"}}]}]})";
    // In array form the members go by position: the report is [crates, licenses], a crate is
    // [package, license] and a package is [name, version, authors]. A used_by entry is an array
    // holding a crate, which is itself an array holding a name, hence the three brackets around
    // "a".
    const std::string arrays = R"([[[["a","1",["A"]],"MIT"]], [["MIT","m",[[["a"]]]]]])";
    // An extra member sits in each kind of object, from the root down to the crate inside used_by,
    // and its values include a nested array, an object and a null, so skipping has to work at
    // every depth.
    const std::string unknown =
        R"({"root":1,"crates":[{"package":{"name":"a","version":"1","authors":["A"],"x":[1,{}]},
                                "license":"MIT","extra":"e"}],
            "licenses":[{"id":"MIT","text":"m","used_by":[{"crate":{"name":"a","v":"1"},"k":0}],
                         "more":null}]})";
    const std::vector<std::string> expected = rows_with_texts(catalog_of(objects));
    // Pins the baseline first. Otherwise three catalogues that all came out empty would compare
    // equal and the test would pass.
    ASSERT_EQ(expected, std::vector<std::string>{"a 1  MIT   — A: MIT=m"});
    EXPECT_EQ(rows_with_texts(catalog_of(arrays)), expected);
    EXPECT_EQ(rows_with_texts(catalog_of(unknown)), expected);
}

TEST(LicenseReport, InvalidReportsNameTheirFault) {
    struct Case {
        std::string name;
        std::vector<unsigned char> bytes;
        ReportStage stage;
        std::string detail;
    };
    std::vector<unsigned char> trailing = frame_of(R"({"crates":[],"licenses":[]})");
    // The frame itself stays complete and valid; the one added byte is the whole fault, which the
    // message counts as "1 bytes".
    trailing.push_back(0);
    // Each input has a single fault, so the stage is unambiguous. The 200 brackets are all closed
    // again, which leaves depth as the only thing wrong. In the skipped member the text before the
    // bad byte, {"skipped":[", is 13 bytes long, so the reported index 13 counts from zero over
    // the whole document. That case also shows that UTF-8 is checked even where the JSON reader
    // ignores the value.
    const std::vector<Case> cases = {
        {"a missing text", frame_of(R"({"crates":[],"licenses":[{"id":"MIT","used_by":[]}]})"),
         ReportStage::Json, "missing field `text`"},
        {"an id given twice",
         frame_of(R"({"crates":[],"licenses":[{"id":"MIT","id":"b","text":"t","used_by":[]}]})"),
         ReportStage::Json, "duplicate field `id`"},
        {"an array one element short", frame_of(R"({"crates":[[["a","1"],"MIT"]],"licenses":[]})"),
         ReportStage::Json, "invalid length 2, expected struct CratePackage with 3 elements"},
        {"an array one element long",
         frame_of(R"({"crates":[[["a","1",[],"x"],"MIT"]],"licenses":[]})"), ReportStage::Json, ""},
        {"a missing crates list", frame_of(R"({"licenses":[]})"), ReportStage::Json,
         "missing field `crates`"},
        {"not JSON", frame_of("{\"crates\":"), ReportStage::Json, ""},
        {"nested too deep",
         frame_of(R"({"deep":)" + std::string(200, '[') + std::string(200, ']') + "}"),
         ReportStage::Json, "recursion limit exceeded"},
        {"not UTF-8", frame_of("\xC3\x28"), ReportStage::Utf8, "invalid utf-8"},
        {"not UTF-8 in a skipped member",
         frame_of("{\"skipped\":[\"\xC3\x28\"],\"crates\":[],\"licenses\":[]}"), ReportStage::Utf8,
         "invalid utf-8 sequence of 1 bytes from index 13"},
        {"not a frame", {'{', '}'}, ReportStage::Frame, "not a zstd frame"},
        {"bytes after the frame", trailing, ReportStage::Frame, "1 bytes follow the zstd frame"},
    };
    for (const Case& c : cases) {
        std::expected<AboutData, ReportError> r = decode_report(c.bytes);
        // Must be an ASSERT: reading error() from a result that holds a value is undefined
        // behaviour.
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().stage, c.stage) << c.name;
        EXPECT_THAT(r.error().detail, HasSubstr(c.detail)) << c.name;
        // An empty expected detail matches any message, so this is the check that still demands
        // some message in those cases.
        EXPECT_FALSE(r.error().detail.empty()) << c.name;
    }
}

TEST(LicenseReport, AFrameDeclaringMoreThanTheCapIsRefusedUnread) {
    // One byte over the cap. Spaces compress to a tiny frame, and ZSTD_compress stores the
    // original size in the frame header, so the size can be refused before anything is unpacked.
    const std::string big(kMaxReportBytes + 1, ' ');
    std::expected<AboutData, ReportError> r = decode_report(frame_of(big));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().stage, ReportStage::Frame);
    EXPECT_THAT(r.error().detail, HasSubstr("more than 67108864"));
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so callers must check for that themselves.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A broken report is a defect of the build: the panic hook records the
// fault, prints nothing and the process ends.
TEST(LicenseReportDeathTest, ABrokenReportPanicsWithItsStage) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::string message;
    };
    // One case for each stage: a bad frame, bad UTF-8, and JSON of the wrong shape, where crates
    // is an object instead of a list. The wording before the second colon differs by stage.
    const std::vector<Case> cases = {
        {{'n', 'o', 't'}, "panic: embedded about JSON.zst is valid: not a zstd frame"},
        {frame_of("\xC3\x28"), "panic: embedded about JSON is valid UTF-8: invalid utf-8"},
        {frame_of(R"({"crates":{}})"), "panic: embedded about JSON is valid: invalid type: map"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so the records read below can come only from that case's
        // panic.
        const test_support::ScratchFolder data;
        // The statement runs in a child process, so its memory is lost to this one and the message
        // has to be read back from files. The exception meets the noexcept lambda, which calls
        // std::terminate and ends in SIGABRT. The pattern "^$" requires the child's stderr to be
        // empty.
        EXPECT_EXIT(
            {
                diagnostics::install_panic_hook();
                diagnostics::set_panic_data_dir(data.path());
                LicenseCatalogCell cell([&] { return catalog_of_report(c.bytes); });
                // Nothing catches the unwind: it ends the process as a panic does.
                [&]() noexcept { (void)cell.get(); }();
            },
            ::testing::KilledBySignal(SIGABRT), "^$");
        std::string records;
        for (const auto& entry :
             std::filesystem::directory_iterator(diagnostics::panics_folder(data.path()))) {
            records += read_text(entry.path());
        }
        EXPECT_THAT(records, HasSubstr(c.message));
    }
}

TEST(LicenseCatalogCell, LoadsOnceWhenFirstForced) {
    int loads = 0;
    LicenseCatalogCell cell([&] {
        ++loads;
        return LicenseCatalog{{LicenseCrateRow{"a 1  MIT  ", {}}}};
    });
    // Asking loaded() must not force the load, so the counter is still zero on the next line.
    EXPECT_FALSE(cell.loaded());
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(cell.get().rows.size(), 1U);
    // The same address twice means get() hands out the stored catalogue, not a copy. By the end
    // get() has run three times and the loader once.
    EXPECT_EQ(&cell.get(), &cell.get());
    EXPECT_TRUE(cell.loaded());
    EXPECT_EQ(loads, 1);
}

// A report that fails to load leaves the cell empty: forcing it again fails
// again rather than answering an empty catalogue.
TEST(LicenseCatalogCell, AFailedLoadFailsAgain) {
    const test_support::ScratchFolder data;
    // The panics raised below are expected, so they are pointed at a scratch folder.
    diagnostics::set_panic_data_dir(data.path());
    int loads = 0;
    const std::vector<unsigned char> broken{'n', 'o'};
    LicenseCatalogCell cell([&] {
        ++loads;
        return catalog_of_report(broken);
    });
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            (void)cell.get();
            ADD_FAILURE() << "a broken report loaded";
        } catch (const diagnostics::PanicUnwind& unwind) {
            // The exception carries the bare message; the "panic: " prefix seen in the death test
            // belongs to the written record.
            EXPECT_THAT(unwind.message(), StartsWith("embedded about JSON.zst is valid: "));
        }
        EXPECT_FALSE(cell.loaded());
    }
    // One load for each attempt: the failure is not remembered, and the loader must stay callable
    // after it has thrown.
    EXPECT_EQ(loads, 2);
}

// The embedded report is the one the build wrote beside the library.
TEST(LicenseCatalog, EmbeddedReportIsTheBuiltOne) {
    const std::string json = read_text(VELMORA_ABOUT_JSON);
    // A wrong path would otherwise show up only as a confusing decode error.
    ASSERT_FALSE(json.empty());
    const LicenseCatalog built = catalog_of(json);
    const LicenseCatalog embedded = load_license_catalog();
    // The file's JSON is compressed afresh by the helper, so this compares the rows and not the
    // compressed bytes.
    EXPECT_EQ(rows_with_texts(embedded), rows_with_texts(built));
    // Two empty catalogues would also be equal, so the embedded one must have rows, among them a
    // crate known to be used.
    EXPECT_FALSE(embedded.rows.empty());
    EXPECT_THAT(titles(embedded), ::testing::Contains(StartsWith("imgui ")));
}

}  // namespace
}  // namespace velmora::shell
