/*
 * Tests what can be learned from a model folder on disk and how that is matched with the
 * catalogue. Small folders are built with an info file and part files, then inspected for version
 * and parts, and a folder is offered as a model path when it is complete at the catalogue's
 * version. Further tests cover naming a cast after its model and the metadata record that is
 * written as TOML and read back for diagnostics.
 */
#include "velmora/models/model_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/json/decode.hpp"
#include "velmora/models/managed_metadata.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/toml/read.hpp"

namespace velmora::models {
namespace {

namespace fs = std::filesystem;
using settings::ModelNameMode;
using test_support::ScratchFolder;

// A model folder holding info.toml with `info` and the four part files.
fs::path make_voice(const ScratchFolder& dir, const fs::path& folder, std::string_view info) {
    // `info` is written unparsed, so callers can pass broken TOML. The part files hold nothing but
    // the name of their part, which is enough for inspection to list them.
    dir.file(folder / "info.toml", info);
    for (ModelPart part : kModelParts) {
        dir.file(folder / part_file(part), part_name(part));
    }
    return dir / folder;
}

// The version is fixed at 1.0.0, so a folder made by make_voice counts as complete for this model
// just when its info says exactly that.
ModelMetadata model(std::string id, std::string name, std::optional<std::string> display = {}) {
    ModelMetadata m;
    m.id = std::move(id);
    m.name = std::move(name);
    m.display_name = std::move(display);
    m.version = "1.0.0";
    return m;
}

TEST(ModelFolders, CompleteOnlyAtTheExactVersion) {
    ScratchFolder dir;
    const InstalledModel installed =
        inspect_model_path(make_voice(dir, "VOICE1", "version = \"1.0.0\"\n"));
    EXPECT_TRUE(installed.has_info);
    EXPECT_EQ(installed.version, "1.0.0");
    EXPECT_EQ(installed.parts.size(), 4U);
    EXPECT_TRUE(installed.is_complete("1.0.0"));
    EXPECT_FALSE(installed.is_complete("1.0.1"));
    // The trailing space shows that versions are compared as exact strings, without trimming or
    // any notion of a newer version.
    EXPECT_FALSE(installed.is_complete("1.0.0 "));

    // Removing s.bin takes Mel out of the set, as the next check shows. One missing part is enough
    // to make the folder incomplete even though its version still matches.
    fs::remove(dir / "VOICE1" / "s.bin");
    const InstalledModel partial = inspect_model_path(dir / "VOICE1");
    EXPECT_EQ(partial.parts, (std::set{ModelPart::Timing, ModelPart::Pitch, ModelPart::Wave}));
    EXPECT_FALSE(partial.is_complete("1.0.0"));
}

TEST(ModelFolders, VersionIsTheTopLevelString) {
    struct Case {
        const char* info;
        std::optional<std::string> version;
    };
    // A version that is a number, unterminated, given twice, placed inside a table or absent all
    // end as no version. None of them is an error, and has_info stays true because it reports that
    // the file exists, not that it could be parsed.
    for (const Case& c : {
             Case{"version = \"1.0.0\"\nbottom_key = 48\n[extra]\nx = 1\n", "1.0.0"},
             Case{"bottom_key = 48\nversion = \"2\"\n", "2"},
             Case{"version = 100\n", std::nullopt},
             Case{"version = \"1.0.0\n", std::nullopt},
             Case{"version = \"1\"\nversion = \"2\"\n", std::nullopt},
             Case{"[meta]\nversion = \"1.0.0\"\n", std::nullopt},
             Case{"", std::nullopt},
         }) {
        SCOPED_TRACE(c.info);
        ScratchFolder dir;
        const InstalledModel installed = inspect_model_path(make_voice(dir, "v", c.info));
        EXPECT_EQ(installed.version, c.version);
        EXPECT_TRUE(installed.has_info);
    }
}

// Inspection looks at the folder itself and does not descend, so a model unpacked one level too
// deep is treated as not installed.
TEST(ModelFolders, FilesInASubfolderAreNotFound) {
    ScratchFolder dir;
    make_voice(dir, fs::path("VOICE1") / "inner", "version = \"1.0.0\"\n");
    const InstalledModel installed = inspect_model_path(dir / "VOICE1");
    EXPECT_EQ(installed.path, dir / "VOICE1");
    EXPECT_FALSE(installed.has_info);
    EXPECT_FALSE(installed.version);
    EXPECT_TRUE(installed.parts.empty());
    // A path that does not exist gives the same empty result as a folder without model files. The
    // caller gets no separate error to handle.
    EXPECT_EQ(inspect_model_path(dir / "missing"),
              (InstalledModel{dir / "missing", {}, {}, false}));
}

TEST(ModelFolders, ModelPathsOfCompleteInstalls) {
    ScratchFolder dir;
    make_voice(dir, "ALTO", "version = \"1.0.0\"\n");
    make_voice(dir, "BASS", "version = \"0.9\"\n");
    ModelCatalog catalog;
    // BASS comes first on purpose: it is the default while nothing is marked, and its folder holds
    // version 0.9, which does not match 1.0.0.
    catalog.models = {model("BASS", "Bass"), model("ALTO", "Alto")};
    EXPECT_EQ(model_path(dir.path(), catalog.models[1]), dir / "ALTO");
    EXPECT_EQ(model_path(dir.path(), catalog.models[0]), std::nullopt);
    // The first model is the default until one is marked.
    EXPECT_EQ(default_model_path(dir.path(), catalog), std::nullopt);
    catalog.models[1].is_default = true;
    EXPECT_EQ(default_model_path(dir.path(), catalog), dir / "ALTO");
    EXPECT_EQ(default_model_path(dir.path(), ModelCatalog{}), std::nullopt);
}

TEST(ModelFolders, AlignmentNamesCastsAfterTheCatalogue) {
    ModelCatalog catalog;
    catalog.models = {model("VOICE1", "Voice One", "Gi\xe1\xbb\x8dng M\xe1\xbb\x99t"),
                      model("Cast 3", "Third"), model("ALTO", "Alto")};
    struct Case {
        const char* name;
        const char* path;
        ModelNameMode mode;
        const char* expected_name;
        const char* expected_cast_id;
    };
    const auto R = ModelNameMode::Romanized;
    const auto L = ModelNameMode::Localized;
    // The last part of the path finds the model without regard to case, and in lower case it forms
    // the cast id. A blank name or `Cast 3` gives way to the catalogue's name, while `My lead` is
    // kept. `cast 3` stays for VOICE1 but is replaced for the folder `cast 3`, as `voice1` is for
    // VOICE1, because a name equal to the folder's apart from case is replaced too. Localized
    // falls back to the plain name when there is no display name, as with ALTO, and an unlisted
    // folder leaves the name alone.
    for (const Case& c : {
             Case{"Cast 3", "/m/voice1", R, "Voice One", "vudazide.voice1"},
             Case{"Cast 3", "/m/voice1", L, "Gi\xe1\xbb\x8dng M\xe1\xbb\x99t", "vudazide.voice1"},
             Case{"", "/m/VOICE1", R, "Voice One", "vudazide.voice1"},
             Case{"  ", "/m/ALTO", L, "Alto", "vudazide.alto"},
             Case{"My lead", "/m/VOICE1", L, "My lead", "vudazide.voice1"},
             Case{"cast 3", "/m/VOICE1", R, "cast 3", "vudazide.voice1"},
             Case{"cast 3", "/m/cast 3", R, "Third", "vudazide.cast 3"},
             Case{"voice1", "/m/VOICE1", R, "Voice One", "vudazide.voice1"},
             Case{"Cast 3", "/m/UNLISTED", L, "Cast 3", "vudazide.unlisted"},
         }) {
        SCOPED_TRACE(std::string(c.name) + " -> " + c.path);
        // A new cast for each case, so that a name set by one alignment cannot affect the next.
        score::VocalCast cast;
        cast.name = c.name;
        align_cast_with_catalog(cast, c.path, c.mode, catalog);
        EXPECT_EQ(cast.name, c.expected_name);
        EXPECT_EQ(cast.cast_id, c.expected_cast_id);
    }
}

// The keys of a TOML text's root table, in order.
std::vector<std::string> root_keys(std::string_view text) {
    auto reader = toml::Reader::parse(text);
    EXPECT_TRUE(reader);
    std::vector<std::string> keys;
    json::Decoder& root = reader->root();
    EXPECT_TRUE(root.begin_object("a table"));
    while (true) {
        auto key = root.next_key();
        EXPECT_TRUE(key);
        // Two endings meet here: an outer failure is a read error, and an empty inner value is the
        // end of the table. Leaving on both keeps malformed text from looping forever.
        if (!key || !*key) {
            break;
        }
        // Stores a copy of the key, so the list does not depend on the reader, which is destroyed
        // when the function returns.
        keys.emplace_back(**key);
        // The value, whatever its type, is passed over so that the decoder stands at the next key.
        EXPECT_TRUE(root.skip());
    }
    return keys;
}

TEST(ModelFolders, ManagedMetadataGolden) {
    const ManagedModelMetadata metadata{
        1,
        "VOICE1",
        "1.0.0",
        "https://voices.example.invalid/VOICE1.zip",
        123456,
        "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789",
        {ModelPart::Timing, ModelPart::Pitch, ModelPart::Mel, ModelPart::Wave},
        1700000000};
    const std::string text = write_managed_metadata(metadata);
    // Pins the output byte for byte, including the one-part-per-line list with its trailing comma.
    // The digest keeps its mixed case, so the writer does not normalise it.
    EXPECT_EQ(text,
              "format = 1\n"
              "id = \"VOICE1\"\n"
              "version = \"1.0.0\"\n"
              "source_url = \"https://voices.example.invalid/VOICE1.zip\"\n"
              "archive_size = 123456\n"
              "archive_sha256 = "
              "\"ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789\"\n"
              "installed_parts = [\n"
              "    \"timing\",\n"
              "    \"pitch\",\n"
              "    \"mel\",\n"
              "    \"wave\",\n"
              "]\n"
              "updated_unix = 1700000000\n");
    // Reads the keys back through the TOML reader, which shows that the text parses and that no
    // key has slipped into a nested table.
    EXPECT_EQ(root_keys(text),
              (std::vector<std::string>{"format", "id", "version", "source_url", "archive_size",
                                        "archive_sha256", "installed_parts", "updated_unix"}));
    EXPECT_EQ(read_managed_diagnostics(text), (ManagedModelDiagnostics{"VOICE1", "1.0.0"}));
    EXPECT_GT(unix_seconds_now(), 1700000000);
}

TEST(ModelFolders, DiagnosticsReaderIsLenientOnlyAboutOtherKeys) {
    struct Case {
        const char* text;
        std::optional<ManagedModelDiagnostics> record;
    };
    // Keys other than `id` and `version` may hold anything, and either of the two may be missing.
    // If one of them has the wrong type, though, the whole record is refused: `id = 7` also loses
    // the valid version beside it. Repeated keys and broken TOML are refused as well.
    for (const Case& c : {
             Case{"id = \"A\"\nversion = \"1\"\nformat = 1\n[more]\nx = [1, 2]\n",
                  ManagedModelDiagnostics{"A", "1"}},
             Case{"id = \"A\"\n", ManagedModelDiagnostics{"A", std::nullopt}},
             Case{"", ManagedModelDiagnostics{}},
             Case{"id = 7\nversion = \"1\"\n", std::nullopt},
             Case{"id = \"A\"\nversion = 1.5\n", std::nullopt},
             Case{"id = \"A\"\nid = \"B\"\n", std::nullopt},
             Case{"id = \"A\n", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        auto read = read_managed_diagnostics(c.text);
        // Ends the test when one side has a record and the other has none, so the dereference
        // below is reached with both present.
        ASSERT_EQ(read.has_value(), c.record.has_value());
        if (c.record) {
            EXPECT_EQ(*read, *c.record);
        }
    }
}

}  // namespace
}  // namespace velmora::models
