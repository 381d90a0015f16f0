/*
 * Exercises storing a score document as text and getting it back. The first tests turn documents
 * into RON text and parse that again, covering awkward floats, escapes and nesting depth. The next
 * write files into a scratch folder and load them, checking which reader an extension selects and
 * which error comes back. The last run normalize_loaded on damaged documents and compare the
 * outcome with a hand-edited copy. Log checks share one capture for the whole process, so they
 * compare line counts taken before and after a step, not absolute numbers.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "support.hpp"
#include "velmora/base/log.hpp"
#include "velmora/ron/error.hpp"
#include "velmora/score/document.hpp"
#include "velmora/test_support/process_log.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::score {
namespace {

namespace fs = std::filesystem;
using testing_support::full_document;
using testing_support::minimal_document;
using testing_support::note_at;
using testing_support::read_data;

using namespace std::string_literals;

// The top of the id range, where adding one would wrap round to 0. The next_id and renumbering
// cases use it to reach that edge.
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

// Returns an empty string after a failure, so the calling test goes on and reports its own
// mismatches too. The error is streamed only when the expectation fails, so error() is not called
// on a result that holds text.
std::string write(const ScoreDocument& doc) {
    ron::Result<std::string> text = doc.to_ron_string();
    EXPECT_TRUE(text) << text.error().to_string();
    return text ? *text : std::string();
}

// The counterpart of write(): a failed parse is reported here and a default document is handed
// back. It does not normalise, so what comes back is what the text said.
ScoreDocument read_back(const std::string& text) {
    ron::Result<ScoreDocument> doc = ScoreDocument::deserialize(text);
    EXPECT_TRUE(doc) << doc.error().to_string();
    return doc ? *doc : ScoreDocument{};
}

// The process-wide logger of this test program, letting the score's
// messages through from DEBUG up.
const base::LogCapture& score_log() {
    return test_support::process_log(*base::LogFilter::parse("velmora::score=debug"),
                                     base::LogLineFormat::Pretty);
}

// Counts lines, not occurrences: a line holding the part twice adds one. Callers take the count
// before and after a step, because earlier tests may have logged the same message.
std::size_t count_lines_with(const base::LogCapture& capture, std::string_view part) {
    std::size_t n = 0;
    for (const std::string& line : capture.lines()) {
        n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
}

// ---- the stored text ----------------------------------------------------------

TEST(score_document_io, DefaultDocumentIsTheGoldenText) {
    // The stored file pins the format byte for byte, and the fragments below it make a difference
    // easier to locate when the comparison fails.
    const std::string golden = read_data("default_document.ron");
    const std::string text = write(ScoreDocument{});
    EXPECT_EQ(text, golden);
    EXPECT_TRUE(
        text.starts_with("ScoreDocument(\r\n  name: \"untitled\",\r\n  ppq: 480,\r\n"
                         "  tempo_bpm: 120.0,\r\n  tempo_map: [\r\n    TempoPoint(\r\n"
                         "      tick: 0,\r\n      bpm: 120.0,\r\n    ),\r\n  ],\r\n"));
    EXPECT_NE(text.find("      vietnamese_tone_shape: VietnameseToneShape(\r\n"
                        "        compression: 1.0,\r\n        attack_ms: 80.0,\r\n"
                        "        release_ms: 120.0,\r\n        plateau_ms: 80.0,\r\n"
                        "        easing: (0.0, 0.0, 0.58, 1.0),\r\n      ),\r\n"),
              std::string::npos);
    // The text ends at the closing parenthesis, with no line break after it.
    EXPECT_TRUE(text.ends_with("  notes: [],\r\n  next_id: 1,\r\n)"));
    // The first line feed has to sit directly behind a carriage return, which catches a writer
    // that emits bare line feeds.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);

    // Reading the golden text and normalising it must land on the default document again, so the
    // defaults are themselves a state that needs no repair.
    ScoreDocument doc = read_back(golden);
    doc.normalize_loaded();
    EXPECT_EQ(doc, ScoreDocument{});
}

// A document with every record and the values that need care in text: texts
// with escapes, decomposed and precomposed letters, non-finite floats and
// -0.0, a plugin parameter reaching level 11.
ScoreDocument everything_set() {
    ScoreDocument doc = full_document();
    // The s suffix matters: it keeps the length of the literal, so the bytes after the embedded
    // nul stay in the name. Built from a plain char pointer, the name would stop at "nul".
    doc.name = "tab\there \"q\" 'a' nul\0end"s;
    doc.tempo_bpm = -0.0;
    doc.tempo_map.push_back({.tick = 3840, .bpm = std::numeric_limits<double>::infinity()});
    doc.casts[0].gain = std::numeric_limits<float>::quiet_NaN();
    // Negation flips the sign bit of the NaN, which the writer shows as -NaN, while the gain above
    // comes out as NaN.
    doc.casts[0].pan = -std::numeric_limits<float>::quiet_NaN();
    doc.casts[0].pitch_influence_amount = -0.0f;
    doc.casts[0].plugin_parameters["fx.deep"]["curve"] = json::Value(json::Object{
        {"deep", json::Value(json::Array{json::Value(json::Array{json::Value(json::Array{
                     json::Value(json::Object{
                         {"k", json::Value(json::Array{json::Value(1), json::Value(2.5)})},
                         {"s", json::Value("x")}}),
                     json::Value(3)})})})},
    });
    doc.notes[0].lyric = "mẹ";
    doc.notes[1].lyric = "a\u0301";
    doc.notes[0].pitch_expression.points[0].cents = -std::numeric_limits<float>::infinity();
    return doc;
}

// Compares two texts and not two documents, because a NaN is unequal to itself and the document
// holds some. The second text is made from the parsed first one, so anything lost or altered in
// reading shows up as a difference.
TEST(score_document_io, EverythingSetWritesReadsAndWritesAlike) {
    const std::string first = write(everything_set());
    const std::string second = write(read_back(first));
    EXPECT_EQ(first, second);

    // Fragments of the expected text. They pin spellings that a round trip alone would not notice,
    // such as an escaped single quote, the nul written as \0, or ids and channels wrapped in their
    // type name.
    for (const char* part : {
             R"(  name: "tab\there \"q\" \'a\' nul\0end",)",
             "  tempo_bpm: -0.0,",
             "bpm: inf,",
             "      gain: NaN,",
             "      pan: -NaN,",
             "      pitch_influence_amount: -0.0,",
             "      lyric: Some(\"mẹ\"),",
             R"(      lyric: Some("a\u{301}"),)",
             "cents: -inf,",
             "      pitch_influence_policy: Some(PitchInfluencePolicy(\r\n",
             "      )),\r\n",
             "      id: NoteId(1),\r\n",
             "      channel: MidiChannel(2),\r\n",
             "      slur: Some(Start),\r\n",
             "        TimingEdit(\r\n          phoneId: \"p1\",\r\n",
             "        PluginLayer(\r\n          package_id: \"fx.reverb\",\r\n",
             // Levels 9 and deeper on one line.
             "\r\n                [{\"k\": [1, 2.5], \"s\": \"x\"}, 3],\r\n",
         }) {
        EXPECT_NE(first.find(part), std::string::npos) << part;
    }
}

// A lyric cannot end its string: whatever it holds, the text reads back to
// the same document.
TEST(score_document_io, LyricsCannotAddFields) {
    // Each lyric tries to close its string and go on with further fields. The second carries a
    // real line break followed by a next_id line, and the fourth hides its quote behind a nul.
    for (const std::string& lyric : {
             "\"), next_id: 99, x: (\""s,
             "a\")\r\n  next_id: 7,\r\n)"s,
             "\\\"), ("s,
             "x\0\", name: \"y"s,
             "'\\'"s,
         }) {
        ScoreDocument doc;
        Note n = note_at(4, 0, 480);
        n.lyric = lyric;
        doc.notes = {n};
        doc.next_id = 5;
        const std::string text = write(doc);
        EXPECT_EQ(read_back(text), doc) << text;
        // Equal first and last positions mean the line start occurs no more than once. A lyric
        // whose line break was copied unescaped would add a second one.
        EXPECT_EQ(text.find("\n  next_id: "), text.rfind("\n  next_id: ")) << text;
    }
}

// A plugin parameter `depth` arrays deep around a scalar, in a document of
// one cast.
ScoreDocument nested_parameter(std::size_t depth) {
    // Depth 0 leaves the bare string; depth 2 gives [["deepest"]]. The string doubles as a marker
    // that the depth test searches for in the written text.
    json::Value v("deepest");
    for (std::size_t i = 0; i < depth; ++i) {
        v = json::Value(json::Array{std::move(v)});
    }
    ScoreDocument doc;
    doc.casts.resize(1);
    doc.casts[0].plugin_parameters["p"]["k"] = std::move(v);
    return doc;
}

// Finds the writer's limit by trial, without naming a number, then checks that the reader's limit
// is the same one.
TEST(score_document_io, WritesExactlyWhatTheReaderReadsBack) {
    std::size_t depth = 0;
    std::string deepest;
    // Each round tries depth + 1, and depth is raised only after a success. When the loop breaks,
    // depth is therefore the deepest nesting that was written and deepest holds its text.
    for (;; ++depth) {
        ron::Result<std::string> text = nested_parameter(depth + 1).to_ron_string();
        if (!text) {
            EXPECT_EQ(text.error().code, ron::ErrorCode::ExceededRecursionLimit);
            break;
        }
        deepest = std::move(*text);
        // Ends the search if the writer were to accept any depth at all.
        ASSERT_LT(depth, 200U);
    }
    // The parameter checker allows 32 levels, so the writer must manage more than that. This also
    // guarantees that deepest holds a text before it is searched below.
    ASSERT_GT(depth, 32U);
    EXPECT_EQ(read_back(deepest), nested_parameter(depth));

    // One array more, as the writer would have put it, is refused on reading.
    std::string deeper = deepest;
    // The 9 characters replaced are the seven letters and their two quotes. The new text wraps
    // them in one more pair of brackets, which makes a nesting the writer itself would have
    // refused.
    deeper.replace(deeper.find("\"deepest\""), 9, "[\"deepest\"]");
    const ron::Result<ScoreDocument> refused = ScoreDocument::deserialize(deeper);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ron::ErrorCode::ExceededRecursionLimit);
}

// Checks the limit of 32 levels from both sides for arrays, objects and ordered objects. A scalar
// or null adds no level, while an empty array counts as one.
TEST(score_document_io, PluginParameterDepth) {
    // Puts the nested value second, behind a plain 0, so a check that looked only at the first
    // element would miss the depth. For n = 2 the value is [0, [0, 1]].
    const auto arrays = [](std::size_t n) {
        json::Value v(1);
        for (std::size_t i = 0; i < n; ++i) {
            v = json::Value(json::Array{json::Value(0), std::move(v)});
        }
        return v;
    };
    // The innermost empty array is already level one, which is why the loop starts at 1. For n = 3
    // this gives two objects around the array: {"a": 0, "b": {"a": 0, "b": []}}.
    const auto objects = [](std::size_t n) {
        json::Value v = json::Value(json::Array{});
        for (std::size_t i = 1; i < n; ++i) {
            v = json::Value(json::Object{{"a", json::Value(0)}, {"b", std::move(v)}});
        }
        return v;
    };
    const auto ordered = [](std::size_t n) {
        json::Value v("x");
        for (std::size_t i = 0; i < n; ++i) {
            v = json::Value(json::OrderedObject{{"o", std::move(v)}});
        }
        return v;
    };
    EXPECT_TRUE(plugin_parameter_depth_ok(json::Value()));
    EXPECT_TRUE(plugin_parameter_depth_ok(json::Value(json::Array{})));
    EXPECT_TRUE(plugin_parameter_depth_ok(arrays(32)));
    EXPECT_FALSE(plugin_parameter_depth_ok(arrays(33)));
    EXPECT_TRUE(plugin_parameter_depth_ok(objects(32)));
    EXPECT_FALSE(plugin_parameter_depth_ok(objects(33)));
    EXPECT_TRUE(plugin_parameter_depth_ok(ordered(32)));
    EXPECT_FALSE(plugin_parameter_depth_ok(ordered(33)));
    // Every value the checker passes can be stored.
    EXPECT_TRUE(nested_parameter(32).to_ron_string());
}

// ---- loading files ------------------------------------------------------------

constexpr const char* kMinimalRon =
    "ScoreDocument(name: \"untitled\", ppq: 480, tempo_bpm: 120.0, time_beats: 4,\n"
    "  time_beat_type: 4, notes: [], next_id: 1)\n";
// Holds the same seven values as the RON text above, so cases using either one expect the same
// document.
constexpr const char* kMinimalJson =
    R"({"name": "untitled", "ppq": 480, "tempo_bpm": 120.0, "time_beats": 4,)"
    R"( "time_beat_type": 4, "notes": [], "next_id": 1})";

// How the test prepares the file: write the case's text, create nothing, or stretch a valid file
// past the size limit.
enum class Content { Text, Missing, OverLimit };

struct LoadCase {
    const char* name;
    // A name inside the scratch folder. Its extension decides which readers are tried.
    const char* file;
    // Written only when content is Text; the other kinds leave it empty.
    std::string text;
    Content content;
    // Empty: the minimal document loads. Otherwise the error's text.
    std::string error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoadCase. Failures then print the case name and not the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class score_document_io_load : public testing::TestWithParam<LoadCase> {
  protected:
    // GoogleTest builds a new fixture for each case, so cases that share a file name such as
    // song.ron do not see each other's files.
    const test_support::ScratchFolder dir_;
};

TEST_P(score_document_io_load, ReadsByExtensionThenNormalises) {
    const LoadCase& c = GetParam();
    const fs::path path = dir_ / c.file;
    if (c.content == Content::Text) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before load opens it. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << c.text;
    } else if (c.content == Content::OverLimit) {
        // Sparse: nothing of it is ever read.
        std::ofstream(path, std::ios::binary) << kMinimalRon;
        // Grows the file to one MiB above the 256 MiB limit. Its beginning is valid RON, so size
        // is the only reason to refuse it.
        ASSERT_EQ(::truncate(path.c_str(), 257LL * 1024 * 1024), 0);
    }
    const std::expected<ScoreDocument, LoadError> doc = ScoreDocument::load(path);
    if (c.error.empty()) {
        ASSERT_TRUE(doc) << doc.error().display();
        ScoreDocument expected = minimal_document();
        EXPECT_EQ(*doc, expected);
        return;
    }
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().display(), c.error);
    // Failures to obtain usable text are Read errors: a missing file, one that is too large, or
    // bytes that are not UTF-8. The remaining failing cases are Json errors, even for files where
    // RON was tried first. The name is compared as a string_view because comparing two char
    // pointers would compare addresses.
    if (c.content != Content::Text || c.name == std::string_view("NotUtf8")) {
        EXPECT_TRUE(doc.error().is<load_error::Read>());
    } else {
        EXPECT_TRUE(doc.error().is<load_error::Json>());
    }
}

// Index 23 is the first t of "untitled": 14 characters for "ScoreDocument(", 6 for "name: ", the
// quote at 20, then u and n. The byte 0xFF cannot occur in UTF-8, so the file fails before any
// parsing.
const std::string kNotUtf8 = std::string(kMinimalRon).replace(23, 1, "\xff");

// An extension of json, in either case, means JSON only. Any other name is tried as RON and then
// as JSON, and if both fail the JSON error is the one returned. The file ".json" belongs to the
// second group, since std::filesystem treats a leading dot as part of the stem and reports no
// extension. In song.json.ron only the last extension counts.
INSTANTIATE_TEST_SUITE_P(
    Files, score_document_io_load,
    testing::Values(
        LoadCase{"SevenRequiredKeysInRon", "song.ron", kMinimalRon, Content::Text, ""},
        LoadCase{"JsonInJson", "song.json", kMinimalJson, Content::Text, ""},
        LoadCase{"JsonInCapitalJson", "song.JSON", kMinimalJson, Content::Text, ""},
        LoadCase{"RonInCapitalJsonIsJsonOnly", "song.JSON", kMinimalRon, Content::Text,
                 "expected value at line 1 column 1"},
        LoadCase{"RonInJsonFails", "song.json", kMinimalRon, Content::Text,
                 "expected value at line 1 column 1"},
        LoadCase{"JsonInRon", "song.ron", kMinimalJson, Content::Text, ""},
        LoadCase{"JsonInTxt", "song.txt", kMinimalJson, Content::Text, ""},
        LoadCase{"JsonInNoExtension", "song", kMinimalJson, Content::Text, ""},
        LoadCase{"DotJsonIsReadAsRonFirst", ".json", kMinimalRon, Content::Text, ""},
        LoadCase{"JsonBeforeRonExtension", "song.json.ron", kMinimalRon, Content::Text, ""},
        LoadCase{"RonSyntaxErrorGivesTheJsonError", "song.txt",
                 "ScoreDocument(name: \"untitled\" ppq: 480)", Content::Text,
                 "expected value at line 1 column 1"},
        LoadCase{"JsonErrorInTxt", "song.txt", R"({"name": "untitled", "ppq": 480, "ppq": 480})",
                 Content::Text, "duplicate field `ppq` at line 1 column 39"},
        LoadCase{"Missing", "song.ron", "", Content::Missing,
                 std::make_error_code(std::errc::no_such_file_or_directory).message()},
        LoadCase{"NotUtf8", "song.ron", kNotUtf8, Content::Text,
                 std::make_error_code(std::errc::illegal_byte_sequence).message()},
        LoadCase{"LargerThan256MiB", "song.ron", "", Content::OverLimit,
                 std::make_error_code(std::errc::file_too_large).message()}),
    [](const auto& info) { return std::string(info.param.name); });

// Loads JSON from a .ron file, so one call goes through the failed RON attempt, the JSON fallback
// and the repairs.
TEST(score_document_io, LoadNormalisesAndLogsTheDroppedRonError) {
    const base::LogCapture& log = score_log();
    const test_support::ScratchFolder dir;
    const fs::path path = dir / "song.ron";
    std::ofstream(path, std::ios::binary)
        << R"({"name": "x", "ppq": 480, "tempo_bpm": 90.0, "time_beats": 3,)"
           R"( "time_beat_type": 4, "casts": [{"name": "A"}], "next_id": 3, "notes": [)"
           R"({"id": 9, "start_tick": 0, "end_tick": 480, "midi": 60, "channel": 20,)"
           R"( "breath": false, "accent": false, "staccato": false}]})";
    // Taken just before the load, since other cases that read JSON from non-JSON names log the
    // same message into this capture.
    const std::size_t before = count_lines_with(log, "score RON read failed; trying JSON");
    const std::expected<ScoreDocument, LoadError> doc = ScoreDocument::load(path);
    ASSERT_TRUE(doc) << doc.error().display();
    // The file stores one cast. It replaces the first of the 16 defaults, and the second keeps its
    // default name.
    EXPECT_EQ(doc->casts.size(), 16U);
    EXPECT_EQ(doc->casts[0].name, "A");
    EXPECT_EQ(doc->casts[1].name, "Cast 2");
    // The stored next_id of 3 gives way to one above the largest note id, 9 + 1.
    EXPECT_EQ(doc->next_id, 10U);
    ASSERT_EQ(doc->notes.size(), 1U);
    EXPECT_EQ(doc->notes[0].channel.value, 15);
    EXPECT_EQ(count_lines_with(log, "score RON read failed; trying JSON"), before + 1);
    EXPECT_NE(log.lines().back().find("error=\"1:1"), std::string::npos) << log.lines().back();
}

// ---- normalisation ------------------------------------------------------------

// `setup` builds the loaded document from the minimal one; `expect` changes
// a copy of it into what normalising must give.
struct NormalizeCase {
    const char* name;
    // Plain function pointers, so the lambdas in the table cannot capture; they reach their values
    // through constants and helper functions.
    void (*setup)(ScoreDocument&);
    void (*expect)(ScoreDocument&);
};

void PrintTo(const NormalizeCase& c, std::ostream* os) {
    *os << c.name;
}

// Gives every cast a recognisable name, "Loaded 1", "Loaded 2" and so on, so a result shows which
// casts came from the file and which from the defaults.
std::vector<VocalCast> named_casts(std::size_t n) {
    std::vector<VocalCast> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].name = "Loaded " + std::to_string(i + 1);
        out[i].gain = 0.5f;
    }
    return out;
}

// Lays the notes end to end, 10 ticks each: ids 5 and 9 cover 0 to 10 and 10 to 20. Nothing
// overlaps and the order is already right, so only ids and next_id are left to repair.
void ids(ScoreDocument& d, const std::vector<std::uint64_t>& list) {
    d.notes.clear();
    std::uint32_t start = 0;
    for (const std::uint64_t id : list) {
        d.notes.push_back(note_at(id, start, start + 10));
        start += 10;
    }
}

// Changes ids and leaves positions alone. The list must not be longer than d.notes, as it is used
// to index into it.
void set_ids(ScoreDocument& d, std::vector<std::uint64_t> list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        d.notes[i].id = NoteId{list[i]};
    }
}

void tone_weight(ScoreDocument& d, float weight) {
    d.casts[0].vietnamese_tone_weight = weight;
    d.casts[0].pitch_influence_amount = 0.25f;
}

// What migration must leave behind. The old weight is not cleared, so a second pass meets it again
// and has to arrive at the same values.
void influence(ScoreDocument& d, float amount) {
    d.casts[0].pitch_influence_enabled = true;
    d.casts[0].pitch_influence_amount = amount;
}

class score_document_io_normalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(score_document_io_normalize, RepairsOnlyWhatItMust) {
    const NormalizeCase& c = GetParam();
    ScoreDocument doc = minimal_document();
    // Unusual values that normalising must not touch. They are part of every case, so a repair
    // that reached too far would fail the whole table.
    doc.ppq = 96;
    doc.tempo_bpm = 0.0;
    doc.tempo_map.clear();
    doc.time_beats = 7;
    doc.meta.comments = "kept";
    c.setup(doc);
    // Copied after setup and before normalising, so any change that c.expect does not spell out
    // makes the comparison fail.
    ScoreDocument expected = doc;
    c.expect(expected);
    doc.normalize_loaded();
    EXPECT_EQ(doc, expected);
    // A second pass finds nothing to repair.
    ScoreDocument again = doc;
    again.normalize_loaded();
    EXPECT_EQ(again, doc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, score_document_io_normalize,
    testing::Values(
        NormalizeCase{"ThreeCastsOverlayTheDefaults",
                      [](ScoreDocument& d) { d.casts = named_casts(3); },
                      [](ScoreDocument& d) {
                          // Starts from the full default list and overwrites its front. The loaded
                          // list must not be longer than the defaults, or the copy would run past
                          // the end.
                          std::vector<VocalCast> casts = default_casts();
                          std::copy(d.casts.begin(), d.casts.end(), casts.begin());
                          d.casts = casts;
                      }},
        NormalizeCase{"NoCasts", [](ScoreDocument& d) { d.casts.clear(); },
                      [](ScoreDocument& d) { d.casts = default_casts(); }},
        NormalizeCase{"SixteenCastsKept", [](ScoreDocument& d) { d.casts = named_casts(16); },
                      [](ScoreDocument&) {}},
        NormalizeCase{"TwentyCastsKept", [](ScoreDocument& d) { d.casts = named_casts(20); },
                      [](ScoreDocument&) {}},
        NormalizeCase{"NextIdAboveAStoredSmallerOne",
                      [](ScoreDocument& d) {
                          ids(d, {5, 9});
                          d.next_id = 3;
                      },
                      [](ScoreDocument& d) { d.next_id = 10; }},
        NormalizeCase{"NextIdBelowAStoredLargerOne",
                      [](ScoreDocument& d) {
                          // The stored 57 is lowered to 10: next_id is recomputed from the notes
                          // and not merely raised when it is too small.
                          ids(d, {9, 5});
                          d.next_id = 57;
                      },
                      [](ScoreDocument& d) { d.next_id = 10; }},
        NormalizeCase{"NextIdWithoutNotes", [](ScoreDocument& d) { d.next_id = 57; },
                      [](ScoreDocument& d) { d.next_id = 1; }},
        NormalizeCase{"NextIdAtTheLargestId",
                      [](ScoreDocument& d) {
                          // One above the largest id does not fit in 64 bits, so next_id stays at
                          // that id and does not wrap to 0.
                          ids(d, {3, kLargest});
                          d.next_id = 4;
                      },
                      [](ScoreDocument& d) { d.next_id = kLargest; }},
        NormalizeCase{"ChannelsAbove15",
                      [](ScoreDocument& d) {
                          // Notes 1 and 3 cover the same ticks but sit on different channels until
                          // both are brought down to 15, where note 2 already is.
                          d.notes = {note_at(1, 0, 10, 60, 20), note_at(2, 10, 20, 60, 15),
                                     note_at(3, 0, 10, 60, 255)};
                          d.active_channel = MidiChannel{20};
                          d.next_id = 4;
                      },
                      [](ScoreDocument& d) {
                          // Channels have to be limited before overlaps are resolved. Note 3 then
                          // collides with note 1 and moves to 10 to 20, which in turn pushes note
                          // 2 to 20 to 30.
                          d.notes = {note_at(1, 0, 10, 60, 15), note_at(3, 10, 20, 60, 15),
                                     note_at(2, 20, 30, 60, 15)};
                          d.active_channel = MidiChannel{15};
                      }},
        NormalizeCase{"MigratesAWeightInRange", [](ScoreDocument& d) { tone_weight(d, 0.6f); },
                      [](ScoreDocument& d) { influence(d, 0.6f); }},
        NormalizeCase{"MigratesAWeightAboveOneAsOne",
                      [](ScoreDocument& d) { tone_weight(d, 1.7f); },
                      [](ScoreDocument& d) { influence(d, 1.0f); }},
        NormalizeCase{"MigratesANegativeWeightAsZero",
                      [](ScoreDocument& d) { tone_weight(d, -0.3f); },
                      [](ScoreDocument& d) { influence(d, 0.0f); }},
        NormalizeCase{"KeepsAZeroWeight", [](ScoreDocument& d) { tone_weight(d, 0.0f); },
                      [](ScoreDocument&) {}},
        NormalizeCase{"KeepsATinyWeight", [](ScoreDocument& d) { tone_weight(d, 1e-8f); },
                      [](ScoreDocument&) {}},
        NormalizeCase{
            "KeepsAWeightAtEpsilon",
            [](ScoreDocument& d) { tone_weight(d, -std::numeric_limits<float>::epsilon()); },
            [](ScoreDocument&) {}},
        NormalizeCase{"KeepsACastWithAPolicy",
                      [](ScoreDocument& d) {
                          // The weight is large enough to migrate, but a policy on the cast, even
                          // a default one, holds the migration back.
                          tone_weight(d, 0.9f);
                          d.casts[0].pitch_influence_policy = language::PitchInfluencePolicy{};
                      },
                      [](ScoreDocument&) {}},
        NormalizeCase{"ResolvesOverlapsAndSorts",
                      [](ScoreDocument& d) {
                          d.notes = {note_at(4, 240, 720, 62, 1), note_at(2, 100, 300, 64, 0),
                                     note_at(3, 0, 480, 60, 1), note_at(1, 0, 200, 67, 0)};
                          d.next_id = 5;
                      },
                      [](ScoreDocument& d) {
                          // Within a channel a later note moves to the end of the one before it
                          // and keeps its length: note 2 goes from 100-300 to 200-400, note 4 from
                          // 240-720 to 480-960. The result is ordered by channel first and then by
                          // start, so note 3 at tick 0 follows note 2.
                          d.notes = {note_at(1, 0, 200, 67, 0), note_at(2, 200, 400, 64, 0),
                                     note_at(3, 0, 480, 60, 1), note_at(4, 480, 960, 62, 1)};
                      }},
        NormalizeCase{"RenumbersLaterDuplicates",
                      [](ScoreDocument& d) {
                          ids(d, {4, 4, 2, 4});
                          d.next_id = 5;
                      },
                      [](ScoreDocument& d) {
                          // The first 4 keeps its id. The later ones take 5 and 6, counting up
                          // from above the largest id in use, and the unique 2 is left alone.
                          set_ids(d, {4, 5, 2, 6});
                          d.next_id = 7;
                      }},
        NormalizeCase{"RenumbersIntoGapsAtTheTop",
                      [](ScoreDocument& d) {
                          ids(d, {kLargest - 1, kLargest - 1, 1, kLargest - 1, 3});
                          d.next_id = 1;
                      },
                      [](ScoreDocument& d) {
                          // The first duplicate gets the only id left above. The next finds none
                          // there and takes the lowest free one from below: 1 is in use, so it
                          // becomes 2.
                          set_ids(d, {kLargest - 1, kLargest, 1, 2, 3});
                          d.next_id = kLargest;
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks single fields, as a NaN is unequal to itself and the whole-document comparison of the
// table above would not suit it.
TEST(score_document_io, MigrationLeavesANaNWeight) {
    ScoreDocument doc = minimal_document();
    doc.casts[0].vietnamese_tone_weight = std::numeric_limits<float>::quiet_NaN();
    doc.normalize_loaded();
    EXPECT_TRUE(std::isnan(doc.casts[0].vietnamese_tone_weight));
    EXPECT_FALSE(doc.casts[0].pitch_influence_enabled);
    EXPECT_EQ(doc.casts[0].pitch_influence_amount, 0.0f);
}

TEST(score_document_io, RenumberingIsLoggedOnce) {
    const base::LogCapture& log = score_log();
    const std::size_t before = count_lines_with(log, "duplicate note ids renumbered");
    ScoreDocument doc = minimal_document();
    // The first 7 stays and two are renumbered, so one pass logs a single line with count=2 and
    // not a line for each note.
    ids(doc, {7, 7, 7});
    doc.normalize_loaded();
    EXPECT_EQ(count_lines_with(log, "duplicate note ids renumbered"), before + 1);
    EXPECT_NE(log.lines().back().find("count=2"), std::string::npos) << log.lines().back();
    ScoreDocument unique = minimal_document();
    ids(unique, {1, 2});
    unique.normalize_loaded();
    // A document with unique ids adds no line, so the count is still the one from the first
    // document.
    EXPECT_EQ(count_lines_with(log, "duplicate note ids renumbered"), before + 1);
}

}  // namespace
}  // namespace velmora::score
