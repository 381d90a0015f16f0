/*
 * Tests how a voice-model catalogue is parsed, checked, chosen among candidate files and shared by
 * the process. Most parse cases start from one valid text and change one piece of it, so a refusal
 * can be traced to that change. The candidate tests write catalogue files with different ids into
 * scratch folders and read the first id to see which file won. Warnings are read from a log shared
 * by the whole process, which is why it is drained before a test counts lines. The last test needs
 * a process in which the catalogue has not been loaded yet.
 */
#include "velmora/models/model_catalog.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/paths/catalog_file.hpp"
#include "velmora/paths/plain_id.hpp"
#include "velmora/score/voices.hpp"
#include "velmora/test_support/process_log.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::models {
namespace {

namespace fs = std::filesystem;

// Everything outside the velmora targets is off, and velmora itself starts at Warn, so the tests
// that count log lines are not disturbed by informational messages.
const base::LogFilter log_filter(base::LevelFilter::Off, {{"velmora", base::LevelFilter::Warn}});

// The tests edit this by exact text match, so a change to spacing or quoting here has to be
// repeated in the strings they search for.
const char* const base_text = R"(format = 1

[[licenses]]
id = "l1"
name = "Terms"
url = "https://example.invalid/terms"

[[models]]
id = "ALTO"
name = "Alto"
version = "1.0"
archive_url = "https://example.invalid/alto.zip"
licenses = ["l1"]
)";

// base_text with `from` replaced by `to`.
std::string edited(std::string_view from, std::string_view to) {
    std::string text = base_text;
    // Just the first match is replaced, so `from` has to be specific enough to hit the intended
    // line: `id = "ALTO"` rather than a bare `id = `, which would hit the licence.
    const std::size_t at = text.find(from);
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. A missing
    // `from` marks the test as failed and hands back the unedited text.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The argument is the TOML literal with its own quotes, so a caller can also pass TOML escapes:
// `"a\\b"` is an id holding one backslash.
std::string with_id(std::string_view id_literal) {
    return edited(R"(id = "ALTO")", std::string("id = ") + std::string(id_literal));
}

TEST(ModelCatalogBuiltin, Shape) {
    auto catalog = parse_model_catalog(builtin_model_catalog_text());
    ASSERT_TRUE(catalog.has_value()) << base::to_failure(catalog.error()).display();
    EXPECT_EQ(catalog->format, 1u);
    EXPECT_EQ(catalog->licenses.size(), 6u);
    ASSERT_EQ(catalog->models.size(), 17u);
    // Compares addresses, not contents: default_model returns a pointer into the catalogue it was
    // given, so the catalogue must outlive the result.
    EXPECT_EQ(default_model(*catalog), &catalog->models[9]);
    int without_face = 0;
    for (const ModelMetadata& m : catalog->models) {
        SCOPED_TRACE(m.id);
        EXPECT_TRUE(paths::is_plain_id(m.id));
        // Ties the default mark to the element's position, so this fails both when entry 9 loses
        // the mark and when another entry gains one.
        EXPECT_EQ(m.is_default, &m == &catalog->models[9]);
        EXPECT_TRUE(m.display_name.has_value());
        EXPECT_TRUE(m.expected_size.has_value());
        EXPECT_EQ(m.sha256, std::string(64, '0'));
        EXPECT_TRUE(m.archive_url.starts_with("https://placeholder.invalid/"));
        EXPECT_TRUE(m.licenses.size() == 1 || m.licenses.size() == 2);
        without_face += m.face_file ? 0 : 1;
    }
    EXPECT_EQ(without_face, 1);
}

TEST(ModelCatalogParse, Records) {
    auto plain = parse_model_catalog(base_text);
    ASSERT_TRUE(plain.has_value()) << base::to_failure(plain.error()).display();
    // The initialisers are positional and follow the order of the fields. Optional keys that
    // base_text leaves out are expected as nullopt, and a missing `default` as false.
    const ModelCatalog expected{
        1,
        {{"l1", "Terms", "https://example.invalid/terms"}},
        {{"ALTO",
          "Alto",
          std::nullopt,
          "1.0",
          "https://example.invalid/alto.zip",
          std::nullopt,
          std::nullopt,
          std::nullopt,
          false,
          {"l1"}}},
    };
    EXPECT_EQ(*plain, expected);

    // Unknown keys at every level, a nested table and a date among them.
    auto extra =
        parse_model_catalog("source_url = \"s\"\nsource_generated_at = 2024-01-01T00:00:00Z\n" +
                            edited("licenses = [\"l1\"]\n",
                                   "licenses = [\"l1\"]\nproduct_id = \"p\"\nface_url = "
                                   "\"f\"\nrelease_date = 2024-01-01\n[models.extra]\nx = "
                                   "[1, 2]\n") +
                            "\n[unknown]\nkey = 1\n");
    ASSERT_TRUE(extra.has_value()) << base::to_failure(extra.error()).display();
    // Equality with the same value as before shows that unknown keys neither fail the parse nor
    // change a record. The `[models.extra]` table belongs to the ALTO entry, since TOML attaches
    // it to the last `[[models]]` element.
    EXPECT_EQ(*extra, expected);

    // The parser leaves some things unchecked: the licence `missing` has no entry in the licence
    // list and the two-character sha256 is no full digest, yet both are kept as written. The size
    // is 2^63 - 1, the largest signed 64-bit integer.
    auto full = parse_model_catalog(edited(
        "licenses = [\"l1\"]\n",
        "licenses = [\"l1\", \"missing\"]\ndisplay_name = \"Giọng\"\nface_file = "
        "\"alto.png\"\nexpected_size = 9223372036854775807\nsha256 = \"ab\"\ndefault = true\n"));
    ASSERT_TRUE(full.has_value()) << base::to_failure(full.error()).display();
    const ModelMetadata& m = full->models.at(0);
    EXPECT_EQ(m.display_name, "Giọng");
    EXPECT_EQ(m.face_file, "alto.png");
    EXPECT_EQ(m.expected_size, std::uint64_t{9223372036854775807});
    EXPECT_EQ(m.sha256, "ab");
    EXPECT_TRUE(m.is_default);
    EXPECT_EQ(m.licenses, (std::vector<std::string>{"l1", "missing"}));

    // An empty list satisfies a required key. Leaving the key out does not, as the `no root
    // licenses` and `no models` cases below show.
    auto empty = parse_model_catalog("format = 1\nlicenses = []\nmodels = []\n");
    ASSERT_TRUE(empty.has_value()) << base::to_failure(empty.error()).display();
    EXPECT_TRUE(empty->models.empty());
}

TEST(ModelCatalogParse, Refused) {
    // The three ways to fail: Invalid gives one fixed message whatever the cause, Format means
    // readable text with an unsupported number, and Id carries the rejected name in the error.
    enum class Why { Invalid, Format, Id };
    const std::string long_id(129, 'a');
    // Each case breaks one rule. 4294967297 is 2^32 + 1 and would become the accepted 1 if it were
    // cut to 32 bits, so it must be refused as Invalid before the format is compared. Formats 0
    // and 2 fit the type and fail on the comparison instead. A `face_file` that leaves its folder
    // is reported through the same error as a bad id.
    const struct {
        const char* name;
        std::string text;
        Why why;
    } cases[] = {
        {"not TOML", "format = ", Why::Invalid},
        {"repeated key", edited("format = 1", "format = 1\nformat = 1"), Why::Invalid},
        {"no root licenses", edited("[[licenses]]", "[[other]]"), Why::Invalid},
        {"model without licenses", edited("licenses = [\"l1\"]\n", ""), Why::Invalid},
        {"licence without url", edited("url = \"https://example.invalid/terms\"\n", ""),
         Why::Invalid},
        {"model without archive_url",
         edited("archive_url = \"https://example.invalid/alto.zip\"\n", ""), Why::Invalid},
        {"no models", edited("[[models]]", "[other]"), Why::Invalid},
        {"format as text", edited("format = 1", "format = \"1\""), Why::Invalid},
        {"format beyond u32", edited("format = 1", "format = 4294967297"), Why::Invalid},
        {"negative size", edited("licenses = [\"l1\"]", "licenses = [\"l1\"]\nexpected_size = -1"),
         Why::Invalid},
        {"default as text", edited("licenses = [\"l1\"]", "licenses = [\"l1\"]\ndefault = \"yes\""),
         Why::Invalid},
        {"licence id as number", edited("licenses = [\"l1\"]", "licenses = [1]"), Why::Invalid},
        {"format 2", edited("format = 1", "format = 2"), Why::Format},
        {"format 0", edited("format = 1", "format = 0"), Why::Format},
        {"empty id", with_id(R"("")"), Why::Id},
        {"dot", with_id(R"(".")"), Why::Id},
        {"dot dot", with_id(R"("..")"), Why::Id},
        {"slash", with_id(R"("a/b")"), Why::Id},
        {"backslash", with_id(R"("a\\b")"), Why::Id},
        {"leading dot", with_id(R"(".x")"), Why::Id},
        {"backup name", with_id(R"("a.previous")"), Why::Id},
        {"space", with_id(R"("a b")"), Why::Id},
        {"control character", with_id(R"("a\u0001")"), Why::Id},
        {"129 bytes", with_id("\"" + long_id + "\""), Why::Id},
        {"face_file escaping",
         edited("licenses = [\"l1\"]", "licenses = [\"l1\"]\nface_file = \"../face.png\""),
         Why::Id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto catalog = parse_model_catalog(c.text);
        // Stops the test here if the text was accepted, because error() may not be called on an
        // expected that holds a value.
        ASSERT_FALSE(catalog.has_value());
        const ModelCatalogError& e = catalog.error();
        switch (c.why) {
            case Why::Invalid:
                EXPECT_TRUE(e.is<catalog_error::Invalid>()) << e.display();
                EXPECT_EQ(e.display(), "model catalog must be valid");
                break;
            case Why::Format:
                EXPECT_EQ(e.display(), "unsupported model catalog format");
                break;
            case Why::Id:
                // This must be an ASSERT: the next statement dereferences the pointer from get_if,
                // which is null for another kind of error.
                ASSERT_TRUE(e.is<catalog_error::NotPlainId>()) << e.display();
                // The expected text is built from the id inside the error, so this proves the
                // wording but not that the id is the right one. The `a/b` check after the loop
                // spells out the whole message.
                EXPECT_EQ(e.display(), "catalog id `" + e.get_if<catalog_error::NotPlainId>()->id +
                                           "` is not a plain folder name");
                break;
        }
    }
    auto ids = parse_model_catalog(with_id(R"("a/b")"));
    ASSERT_FALSE(ids.has_value());
    EXPECT_EQ(ids.error().display(), "catalog id `a/b` is not a plain folder name");
}

// The first marked model wins, and with no mark the first model does. With B and C both marked the
// result is B, and an empty catalogue gives a null pointer that callers must be ready for.
TEST(ModelCatalogDefault, Choice) {
    auto model = [](std::string id, bool is_default) {
        ModelMetadata m;
        m.id = std::move(id);
        m.is_default = is_default;
        return m;
    };
    const ModelCatalog none_marked{1, {}, {model("A", false), model("B", false)}};
    EXPECT_EQ(default_model(none_marked), &none_marked.models[0]);
    const ModelCatalog two_marked{1, {}, {model("A", false), model("B", true), model("C", true)}};
    EXPECT_EQ(default_model(two_marked), &two_marked.models[1]);
    EXPECT_EQ(default_model(ModelCatalog{}), nullptr);
}

// The catalogue id rule is stricter than the check for model ids read from
// project files: whatever passes it passes that one.
TEST(ModelCatalogIdRule, StricterThanProjectFileIds) {
    // Hand-picked ids close to the edges of the rule: a long one, one that merely contains
    // `.previous` without ending in it, and two that end in dots.
    std::vector<std::string> ids{std::string(128, 'z'), "A.previousx", "a..", "Z-9_x."};
    // Adds every string of one byte and of two bytes, 256 + 65536 of them, including those with
    // NUL and bytes above 127.
    for (int a = 0; a < 256; ++a) {
        ids.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) {
            // The braces select the initializer-list constructor and give a two-character string.
            // With parentheses the two values would be read as a count and a fill character.
            ids.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
        }
    }
    int plain = 0;
    for (const std::string& id : ids) {
        if (paths::is_plain_id(id)) {
            ++plain;
            EXPECT_TRUE(score::voices::is_single_path_component(id)) << id;
        }
    }
    // 62 * 65 is 4030. Without this bound the loop would also pass if is_plain_id rejected
    // everything, since the check inside it would then never run.
    EXPECT_GT(plain, 62 * 65);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own scratch
// folder and none of the files written by another.
class ModelCatalogCandidates : public testing::Test {
  protected:
    test_support::ScratchFolder dir;
    // Must stay below `dir`: members are initialised in the order of declaration, and this
    // initialiser uses `dir`.
    paths::AppPaths app = paths::AppPaths::portable(dir / "exe", dir / "data");
};

TEST_F(ModelCatalogCandidates, WorkingFolderFirstWhenHonoured) {
    const fs::path work = dir / "work";
    // The three files differ in their id, so the id of the loaded model names the file that was
    // used.
    dir.file("work/metadata/casts/catalog.toml", with_id(R"("WORK")"));
    dir.file("data/models/catalog.toml", with_id(R"("MODELS")"));
    dir.file("exe/metadata/casts/catalog.toml", with_id(R"("EXE")"));

    // The candidate list passed in below is a temporary. The span stays valid because the
    // temporary lives until the end of the full expression containing the call.
    auto first_id = [](std::span<const fs::path> candidates) {
        return load_model_catalog(candidates).models.at(0).id;
    };
    EXPECT_EQ(first_id(catalog_candidates(app, work, true)), "WORK");
    // With the flag off the working folder's file is not considered, although it still exists at
    // this point.
    EXPECT_EQ(first_id(catalog_candidates(app, work, false)), "MODELS");

    // A folder, and a file that is not UTF-8, are passed over.
    fs::remove(work / "metadata/casts/catalog.toml");
    // A folder now stands where the first candidate file was, so the path exists but cannot be
    // read as a file.
    fs::create_directory(work / "metadata/casts/catalog.toml");
    // The byte 0xFF cannot occur in UTF-8. It sits in a comment after a valid format line, so the
    // encoding is what rules the file out, and no warning-and-builtin fallback follows as it would
    // for a wrong format.
    dir.file("work/data/models/catalog.toml", "format = 1 # \xff\n");
    EXPECT_EQ(first_id(catalog_candidates(app, work, true)), "MODELS");
    // Removing the remaining files one by one walks down the order: the models folder, then the
    // folder beside the executable, then the built-in text.
    fs::remove(dir / "data/models/catalog.toml");
    EXPECT_EQ(first_id(catalog_candidates(app, work, true)), "EXE");
    fs::remove(dir / "exe/metadata/casts/catalog.toml");
    EXPECT_EQ(load_model_catalog(catalog_candidates(app, work, true)),
              *parse_model_catalog(builtin_model_catalog_text()));
}

TEST_F(ModelCatalogCandidates, InvalidChoiceFallsBackToBuiltinWithWarning) {
    base::LogCapture& log = test_support::process_log(log_filter);
    // The capture is shared by the process, so lines left by earlier tests are taken out first.
    // Otherwise the count of one below could be wrong.
    test_support::take_json_lines(log);
    // Format 2 is readable text that fails to parse. Such a file counts as the chosen one, so
    // loading goes straight to the built-in catalogue and does not try the next candidate.
    const fs::path broken =
        dir.file("data/models/catalog.toml", edited("format = 1", "format = 2"));
    dir.file("exe/metadata/casts/catalog.toml", base_text);  // never consulted

    EXPECT_EQ(load_model_catalog(catalog_candidates(app, dir / "work", false)),
              *parse_model_catalog(builtin_model_catalog_text()));

    const std::vector<json::Value> lines = test_support::take_json_lines(log);
    // ASSERT keeps the lookups in lines[0] from indexing an empty vector.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(*lines[0].find("level")->as_string(), "WARN");
    EXPECT_EQ(*lines[0].find("target")->as_string(), "velmora::models");
    const json::Value& fields = *lines[0].find("fields");
    EXPECT_EQ(*fields.find("message")->as_string(), "voice-model catalog ignored");
    EXPECT_EQ(*fields.find("path")->as_string(), base::path_text(broken));
    EXPECT_EQ(*fields.find("error")->as_string(), "unsupported model catalog format");
}

// Eight threads ask for the catalogue at once, with an invalid file in the
// portable models folder: one address, and one read (one warning).
int eight_threads_share_one_load() {
    test_support::ScratchFolder portable;
    // The file and the environment variable have to be in place before the first call to
    // catalog(), because its result is kept for the rest of the process.
    portable.file("models/catalog.toml", "not a catalogue");
    ::setenv("VELMORA_PORTABLE_DIR", portable.path().c_str(), 1);
    base::LogCapture& log = test_support::process_log(log_filter);

    // Sized before the threads start, so the vector never reallocates under them. Each thread
    // writes its own element, which needs no lock.
    std::vector<const ModelCatalog*> seen(8);
    {
        // The enclosing block ends before the results are read: a jthread joins in its destructor,
        // so after the brace all eight elements are written.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            threads.emplace_back([&seen, i] { seen[i] = &catalog(); });
        }
    }
    // Failures are counted rather than asserted, since this runs in a child process whose exit
    // status is what the parent sees. Zero means that the checks held.
    int failures = 0;
    for (const ModelCatalog* p : seen) {
        failures += p == seen[0] ? 0 : 1;
    }
    failures += test_support::take_json_lines(log).size() == 1 ? 0 : 1;
    // 17 models is the size of the built-in catalogue, so this shows that the invalid file led to
    // the fallback.
    failures += seen[0]->models.size() == 17 ? 0 : 1;
    failures += default_model() == &seen[0]->models[9] ? 0 : 1;
    failures += &catalog() == seen[0] ? 0 : 1;
    return failures;
}

// The process-wide cell starts untouched only in a fresh process: the case
// runs in a child started again for this one test.
TEST(ModelCatalogCell, EightThreadsShareOneLoad) {
    // The threadsafe style runs the test binary again for the child instead of merely forking. A
    // plain fork would inherit a catalogue already loaded by this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(eight_threads_share_one_load()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::models
