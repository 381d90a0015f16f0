// The Filesystem lane's score imports: choosing and inspecting a score,
// importing it, and importing a plugin format in one step.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job_harness.hpp"
#include "json_score_format.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/im_export/io_registry.hpp"
#include "velmora/im_export/midi/export.hpp"
#include "velmora/im_export/midi/smf_writer.hpp"
#include "velmora/test_support/odd_files.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/workers/jobs/lyric_summary.hpp"
#include "velmora/workers/testing/fake_worker_host.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
using testing::failed_text;
using testing::FakeAnswer;
using testing::FakeWorkerHost;

// The smallest score these tests need: one part, one measure and one C4 a quarter long (duration 1
// at 1 division per quarter), with the lyric "la". The same bytes serve as a good file under the
// two XML extensions and as bad content under a MIDI name.
constexpr std::string_view kMusicXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>P</part-name>"
    "</score-part></part-list><part id=\"P1\"><measure number=\"1\"><attributes>"
    "<divisions>1</divisions></attributes><note><pitch><step>C</step><octave>4</octave>"
    "</pitch><duration>1</duration><lyric><text>la</text></lyric></note></measure></part>"
    "</score-partwise>\n";

// Builds a note of fixed pitch and length, so a test states just what it checks. A note at 480
// ends at 960, so notes of one channel spaced 480 apart touch without overlapping, and an import
// has no reason to move them. A lyric of nullopt is an absent one, which is not the same as an
// empty string.
score::Note note(std::uint64_t id, std::uint8_t channel, std::uint32_t start,
                 std::optional<std::string> lyric) {
    score::Note n;
    n.id = score::NoteId{id};
    n.channel = score::MidiChannel{channel};
    n.start_tick = start;
    n.end_tick = start + 480;
    n.midi = 60;
    n.lyric = std::move(lyric);
    return n;
}

// Makes real MIDI file bytes by running the notes through the exporter, so the import tests read
// what the exporter writes. A failed export is recorded and gives an empty string: gtest's ASSERT
// macros can't be used in a function that returns a value, and reading the empty result would be
// undefined.
std::string midi_of(std::vector<score::Note> notes) {
    score::ScoreDocument doc;
    doc.notes = std::move(notes);
    // Callers number their notes from 1 without gaps, so size plus one is the first free id: notes
    // 1, 2 and 3 give 4. Notes with other ids could collide with it.
    doc.next_id = doc.notes.size() + 1;
    auto bytes = im_export::midi::export_midi(doc);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A dialog host that sets the lane's cancel counter while its dialog is
// open, as a cancel request arriving then does.
class CancellingHost final : public WorkerHost {
  public:
    // Holds a reference to the counter, so the counter must outlive the host. The path is the
    // answer given to both file dialogs, whether or not such a file exists.
    CancellingHost(CancelCounter& cancel, fs::path answer)
        : cancel_(cancel), answer_(std::move(answer)) {}
    std::optional<fs::path> pick_file(const DialogPick& /*pick*/) override {
        // The counter is set before the path is returned, so the job sees a valid choice and a
        // pending cancel together. It stays at 1 afterwards; a test that runs another job must set
        // it back to 0 first.
        cancel_ = 1;
        return answer_;
    }
    std::optional<fs::path> save_file(const DialogPick& /*pick*/,
                                      std::string_view /*proposed*/) override {
        cancel_ = 1;
        return answer_;
    }
    std::optional<fs::path> pick_folder() override { return std::nullopt; }
    bool confirm(std::string_view /*title*/, std::string_view /*text*/) override { return false; }

  private:
    CancelCounter& cancel_;
    fs::path answer_;
};

// gtest builds a new fixture for each test, so files, services and the cancel counter never carry
// over from one test to the next. Within a test they do: the host and the counter stay as the last
// step left them.
class ImportJobs : public ::testing::Test {
  protected:
    test_support::ScratchFolder dir_;
    testing::JobHarness h_;

    // Replaces the lane's host with one that answers dialogs from the script, in order. The fake
    // is shared with the caller, so a test can look at the recorded calls after the job has run.
    std::shared_ptr<FakeWorkerHost> host(std::vector<FakeAnswer> script) {
        auto fake = std::make_shared<FakeWorkerHost>(std::move(script));
        h_.services.host = fake;
        return fake;
    }

    // A failed write is recorded but the path is still returned, so the job under test then
    // reports its own read failure as well.
    fs::path file(std::string_view name, std::string_view bytes) {
        fs::path path = dir_ / name;
        EXPECT_TRUE(base::write_file(path, bytes));
        return path;
    }
};

// The names mix upper and lower case, so the extension must be matched without regard to case:
// "Song.MID" is MIDI just as "song.mid" would be.
TEST_F(ImportJobs, ChooseScoreTakesTheHintFromTheExtension) {
    const struct {
        const char* name;
        std::string bytes;
        im_export::FormatHint hint;
    } rows[] = {
        {"Song.MID", midi_of({note(1, 0, 0, "la")}), im_export::FormatHint::Midi{}},
        {"Song.XML", std::string(kMusicXml), im_export::FormatHint::MusicXml{}},
        {"Song.musicxml", std::string(kMusicXml), im_export::FormatHint::MusicXml{}},
    };
    for (const auto& row : rows) {
        const fs::path path = file(row.name, row.bytes);
        auto fake = host({FakeAnswer::chosen(path)});
        const IoResult result = h_.run(ChooseScore{});
        ASSERT_TRUE(std::holds_alternative<ScoreChosen>(result))
            << row.name << ": " << failed_text(result);
        const auto& chosen = std::get<ScoreChosen>(result);
        EXPECT_EQ(chosen.path, path);
        EXPECT_EQ(chosen.hint, row.hint) << row.name;
        // The MIDI row puts its note on channel 0 and the MusicXML row has a single part, which
        // lands on channel 0 too, so one expectation fits the whole table.
        EXPECT_EQ(chosen.channels, std::vector<score::MidiChannel>{score::MidiChannel{0}});
        ASSERT_TRUE(chosen.bytes);
        // The result carries the file's bytes unchanged. ImportScore takes such bytes as its
        // input, so the later import works on exactly what was inspected, even if the file changes
        // in between.
        EXPECT_EQ(std::string(chosen.bytes->begin(), chosen.bytes->end()), row.bytes);
        ASSERT_EQ(fake->calls().size(), 1U);
        EXPECT_EQ(fake->calls()[0].kind, testing::HostCall::Kind::PickFile);
        // One dialog was opened, with a single filter that covers both kinds of score.
        EXPECT_EQ(fake->calls()[0].pick,
                  (DialogPick{{{"Score", {"mid", "midi", "musicxml", "xml"}}}}));
    }
}

TEST_F(ImportJobs, ChooseScoreFailures) {
    // MusicXML under a MIDI name is read as MIDI, with only the built-in
    // adapters, and fails with the MIDI adapter's text.
    im_export::ImportOptions as_midi;
    as_midi.hint = im_export::FormatHint::Midi{};
    const std::vector<std::uint8_t> xml(kMusicXml.begin(), kMusicXml.end());
    // The expected text is taken from the registry at run time instead of being written out here,
    // so a new wording in the MIDI adapter does not break this test. What is fixed is the prefix
    // that the job puts before it.
    const auto midi_error = im_export::IoRegistry::with_builtins().import_score(xml, as_midi);
    ASSERT_FALSE(midi_error.has_value());

    // A device that never ends is not read at all; each failure names the
    // file.
    host({FakeAnswer::chosen(file("x.mid", kMusicXml)), FakeAnswer::chosen(dir_ / "gone.mid"),
          FakeAnswer::chosen("/dev/zero")});
    // The runs use up the script in order: the wrong content first, then the missing file, then
    // the device. Moving one of these checks means moving its answer too.
    EXPECT_EQ(failed_text(h_.run(ChooseScore{})),
              "score inspection: " + midi_error.error().display());
    EXPECT_EQ(failed_text(h_.run(ChooseScore{})),
              fmt::format("Read failed: open {}: No such file or directory",
                          (dir_ / "gone.mid").string()));
    // Reading this device would go on for ever, so the check for a regular file has to come before
    // the read, not after it.
    EXPECT_EQ(failed_text(h_.run(ChooseScore{})), "Read failed: /dev/zero is not a regular file");
}

// A chosen score that is a FIFO (with or without a writer), a device or a
// folder, or a link to one, fails at once: the lane is never blocked.
TEST_F(ImportJobs, OddFilesAnswerAtOnce) {
    test_support::OddFiles odd;
    // One path is used for each case in turn, so the cases differ in what stands at that path and
    // not in its name or extension.
    for (const test_support::OddCase& c : test_support::odd_cases()) {
        SCOPED_TRACE(c.name());
        const fs::path path = dir_ / "odd.mid";
        odd.place(path, c);
        host({FakeAnswer::chosen(path)});
        std::string text;
        // The job runs inside the time limit and leaves its text in the captured variable. A plain
        // call would hang the whole test program if opening a FIFO without a writer blocked.
        test_support::answers_within(std::chrono::seconds(1), "import of " + c.name(),
                                     [&] { text = failed_text(h_.run(ChooseScore{})); });
        // For a link, too, the message names the chosen path and not the link's target.
        EXPECT_EQ(text, fmt::format("Read failed: {} is not a regular file", path.string()));
    }
}

TEST_F(ImportJobs, ChooseScoreListsTheUsedChannelsOnce) {
    // Channel 3 comes first among the notes and is used twice, while the expected list is 1, 3:
    // ascending and without repeats.
    host({FakeAnswer::chosen(file(
        "Song.mid", midi_of({note(1, 3, 0, "a"), note(2, 1, 0, "b"), note(3, 3, 480, "c")})))});
    const IoResult result = h_.run(ChooseScore{});
    ASSERT_TRUE(std::holds_alternative<ScoreChosen>(result)) << failed_text(result);
    EXPECT_EQ(std::get<ScoreChosen>(result).channels,
              (std::vector<score::MidiChannel>{score::MidiChannel{1}, score::MidiChannel{3}}));
}

// Calls the summary directly, without the lane. Each expected pair is the lyric count and the
// words joined by one space. Blanks are trimmed just to decide whether a lyric counts: " + " is a
// mark and is left out, while " la" counts and keeps its space, so " la" and "li" with a trailing
// wide space join to " la li" with that space still at the end. With no words on the active
// channel the text is nullopt, not an empty string.
TEST_F(ImportJobs, LyricSummaryCountsRealLyricsInTimeThenIdOrder) {
    const struct {
        const char* what;
        std::vector<score::Note> notes;
        score::MidiChannel active;
        jobs::LyricSummary summary;
    } rows[] = {
        {"marks and blanks are no lyrics",
         {note(1, 0, 0, "la"), note(2, 0, 480, " + "), note(3, 0, 960, ""), note(4, 0, 1440, "-"),
          note(5, 0, 1920, "li")},
         score::MidiChannel{0},
         {2, "la li"}},
        {"kept untrimmed",
         {note(1, 0, 0, " la"), note(2, 0, 480, "li\u3000")},
         score::MidiChannel{0},
         {2, " la li\u3000"}},
        {"Unicode white space is blank",
         {note(1, 0, 0, "\u00a0+\u3000"), note(2, 0, 480, "\u2003")},
         score::MidiChannel{0},
         {0, std::nullopt}},
        {"absent lyrics", {note(1, 0, 0, std::nullopt)}, score::MidiChannel{0}, {0, std::nullopt}},
        // The words are the active voice's, in its time order; the count
        // is every voice's.
        {"the active channel's words in time order, counted over every channel",
         {note(7, 2, 480, "c"), note(5, 1, 0, "b"), note(2, 2, 0, "a"), note(3, 1, 480, "d")},
         score::MidiChannel{2},
         {4, "a c"}},
        {"no words on the active channel",
         {note(1, 1, 0, "la")},
         score::MidiChannel{0},
         {1, std::nullopt}},
    };
    for (const auto& row : rows) {
        score::ScoreDocument doc;
        doc.notes = row.notes;
        // The active channel is set by hand because these documents do not come from an import. It
        // selects the words and leaves the count alone: in the row with two voices the count is 4
        // but the text is "a c", in time order although "c" is listed first.
        doc.active_channel = row.active;
        EXPECT_EQ(jobs::summarize_lyrics(doc), row.summary) << row.what;
    }
}

TEST_F(ImportJobs, ImportScoreWithTheDialogsOptions) {
    // Two voices: channel 0 has "la" and a continuation mark, channel 2 has "li". The counts and
    // words below differ depending on whether the whole score or one channel is taken.
    const std::string bytes =
        midi_of({note(1, 0, 0, "la"), note(2, 0, 480, "-"), note(3, 2, 960, "li")});
    const auto shared =
        std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    // The job gets the bytes with it, and no file is ever written at this path; the path just
    // passes through to the result.
    ImportScore job{dir_ / "Song.mid", {}, {}, shared};
    job.options.hint = im_export::FormatHint::Midi{};

    // With neither a source nor a target channel set, the whole score is imported and nothing asks
    // for a channel to be replaced.
    IoResult result = h_.run(job);
    ASSERT_TRUE(std::holds_alternative<ScoreImported>(result)) << failed_text(result);
    const auto& whole = std::get<ScoreImported>(result);
    EXPECT_EQ(whole.path, dir_ / "Song.mid");
    EXPECT_EQ(whole.note_count, 3U);
    // Every voice's lyrics counted; the words of the active (first) voice
    // for the lyrics panel.
    EXPECT_EQ(whole.lyric_count, 2U);
    EXPECT_EQ(whole.lyric_text, "la");
    EXPECT_FALSE(whole.replace_channel);
    ASSERT_TRUE(whole.document);
    EXPECT_EQ(whole.document->notes.size(), 3U);

    // Takes channel 2 of the score into channel 5. Its single note "li" is what remains, so the
    // count falls from 3 to 1, the note itself is renumbered to channel 5, and the result asks for
    // that channel to be replaced.
    job.options.target_channel = score::MidiChannel{5};
    job.options.source_channel = score::MidiChannel{2};
    result = h_.run(job);
    ASSERT_TRUE(std::holds_alternative<ScoreImported>(result)) << failed_text(result);
    const auto& one = std::get<ScoreImported>(result);
    EXPECT_TRUE(one.replace_channel);
    EXPECT_EQ(one.target_channel, 5);
    EXPECT_EQ(one.note_count, 1U);
    EXPECT_EQ(one.lyric_text, "li");
    EXPECT_EQ(one.document->notes.at(0).channel, score::MidiChannel{5});

    job.options.hint = im_export::FormatHint::Adapter{"nope"};
    EXPECT_EQ(failed_text(h_.run(job)), "score import: adapter `nope` is not registered");

    // The job still holds the unknown adapter from the step before, so this also shows that a
    // pending cancel wins over the failure the same job has just given.
    h_.cancel = 1;
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(job)));
}

// A voice sings one note at a time: the import moves a note that overlaps
// the one before it on its channel, drops notes of no length with their
// words, and says so, one warning per kind.
TEST_F(ImportJobs, AnImportSaysWhatItMovedOrDropped) {
    namespace midi = im_export::midi;
    // One track at 480 per quarter, each event at its tick: a note
    // overlapping the next, two notes of no length and a chord of two, each
    // with a word at its start.
    const auto on = [](std::uint8_t key) {
        // Events on the first channel. 0x90 is a note-on, and it needs a velocity above zero
        // because MIDI reads a note-on at velocity 0 as a note-off.
        return midi::SmfEvent{.status = 0x90, .data1 = key, .data2 = 100};
    };
    const auto off = [](std::uint8_t key) { return midi::SmfEvent{.status = 0x80, .data1 = key}; };
    // A lyric meta event. Its data is a view of the text's bytes, not a copy, so the text must
    // live until the track is encoded; the string literals used below do.
    const auto word = [](std::string_view text) {
        return midi::SmfEvent{
            .status = 0xFF,
            .meta_type = 0x05,
            .data = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())};
    };
    // Six notes start. Key 62 at 480 begins inside key 60, which runs to 960, and the chord at
    // 2880 has two notes at once: 2 moved, the first at 480. Keys 64 and 65 end where they start:
    // 2 dropped, and their words "x" and "y" go with them, the first at 1920. That leaves 4 notes.
    const std::pair<std::uint32_t, midi::SmfEvent> timed[] = {
        {0, word("a")},  {0, on(60)},       {480, word("b")},  {480, on(62)},   {960, off(60)},
        {1440, off(62)}, {1920, word("x")}, {1920, on(64)},    {1920, off(64)}, {2400, word("y")},
        {2400, on(65)},  {2400, off(65)},   {2880, word("c")}, {2880, on(67)},  {2880, word("d")},
        {2880, on(71)},  {3360, off(71)},   {3840, off(67)},
    };
    std::vector<midi::SmfEvent> events;
    std::uint32_t tick = 0;
    for (auto [at, event] : timed) {
        // Turns absolute ticks into the distance from the event before, as the format stores them:
        // exchange yields the old tick and keeps the new one, so 1440 after 960 gives 480. The
        // list must be in tick order, since the unsigned difference would wrap. A word shares its
        // note's tick and comes first, so the note-on after it gets 0.
        event.delta = at - std::exchange(tick, at);
        events.push_back(event);
    }
    // The end-of-track event, which the format requires as the last one in a track.
    events.push_back({.status = 0xFF, .meta_type = 0x2F});
    const auto track = midi::encode_smf_track(events);
    ASSERT_TRUE(track.has_value());
    std::string overlapping = "MThd";
    // The rest of the header chunk: length 6, format 0, one track, and 0x01E0 = 480 ticks per
    // quarter. The length 10 must be given, because the text would otherwise end at its first zero
    // byte.
    overlapping += std::string("\0\0\0\6\0\0\0\1\x01\xE0", 10);
    overlapping.append(track->begin(), track->end());

    // Voice 1 written over itself: a quarter, then back an eighth and
    // another quarter.
    const std::string over_itself =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>P"
        "</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\">"
        "<attributes><divisions>2</divisions></attributes>"
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>2</duration></note>"
        "<backup><duration>1</duration></backup>"
        "<note><pitch><step>D</step><octave>4</octave></pitch><duration>2</duration></note>"
        "</measure></part></score-partwise>\n";
    const struct {
        const char* what;
        std::string bytes;
        im_export::FormatHint hint;
        std::size_t notes;
        std::vector<std::string> warnings;
    } rows[] = {
        {"MIDI",
         overlapping,
         im_export::FormatHint::Midi{},
         4,
         {"2 overlapping notes moved (first at tick 480)", "2 notes of no length dropped",
          R"(2 lyrics had no note; not imported (first "x" at tick 1920))"}},
        {"MusicXML",
         over_itself,
         im_export::FormatHint::MusicXml{},
         2,
         {"1 overlapping notes moved (first at tick 240)"}},
    };
    for (const auto& row : rows) {
        // The path has no extension, so the hint alone decides which adapter reads the bytes.
        ImportScore job{
            dir_ / "song",
            {},
            {},
            std::make_shared<const std::vector<std::uint8_t>>(row.bytes.begin(), row.bytes.end())};
        job.options.hint = row.hint;
        const IoResult result = h_.run(job);
        ASSERT_TRUE(std::holds_alternative<ScoreImported>(result))
            << row.what << ": " << failed_text(result);
        const auto& imported = std::get<ScoreImported>(result);
        EXPECT_EQ(imported.note_count, row.notes) << row.what;
        // The warnings are compared as a whole list, so their order counts as well as their
        // wording: notes moved, notes dropped, then lyrics lost. A kind with nothing to report
        // adds no line.
        EXPECT_EQ(imported.warnings, row.warnings) << row.what;
    }
}

TEST_F(ImportJobs, ImportScoreThroughAPluginFormat) {
    const auto formats = testing::install_json_score_format(dir_ / "plugins");
    // The score's own text carries diagnostics next to its tracks. Their messages become the
    // import's warnings, in the order given, and their codes are left out.
    const std::string answer =
        R"({"tracks":[{"notes":[{"startTick":0,"endTick":480,"pitch":60,"lyric":"la"}]}],)"
        R"("diagnostics":[{"code":"a","message":"first"},{"code":"b","message":"second"}]})";
    ImportScore job{
        dir_ / "s.json",
        formats,
        {},
        std::make_shared<const std::vector<std::uint8_t>>(answer.begin(), answer.end())};
    // A plugin format is reached by its id through the hint. The installed formats must travel in
    // the job as well; without them the id would be unknown, as it is for the adapter that is not
    // registered.
    job.options.hint = im_export::FormatHint::Adapter{std::string(testing::json_format_id)};
    const IoResult result = h_.run(job);
    ASSERT_TRUE(std::holds_alternative<ScoreImported>(result)) << failed_text(result);
    EXPECT_EQ(std::get<ScoreImported>(result).warnings,
              (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(std::get<ScoreImported>(result).lyric_text, "la");
}

TEST_F(ImportJobs, ImportPluginFormat) {
    const auto formats = testing::install_json_score_format(dir_ / "plugins");
    const fs::path path =
        file("melisma.json", R"({"tracks":[{"notes":[)"
                             R"({"startTick":0,"endTick":480,"pitch":60,"lyric":"la"},)"
                             R"({"startTick":480,"endTick":960,"pitch":62,"lyric":"-"}]}]})");
    auto fake = host({FakeAnswer::chosen(path)});
    // Chooses, reads and imports in one job, unlike ChooseScore followed by ImportScore. The label
    // is used for the dialog and for failures, the extensions for the dialog's filter.
    const ImportPluginFormat job{
        std::string(testing::json_format_id), "JSON score", {"json", "txt"}, formats};
    const IoResult result = h_.run(job);
    ASSERT_TRUE(std::holds_alternative<ScoreImported>(result)) << failed_text(result);
    const auto& imported = std::get<ScoreImported>(result);
    EXPECT_EQ(imported.path, path);
    EXPECT_FALSE(imported.replace_channel);
    // The "-" on the second note continues "la" and is no lyric of its own, so two notes give a
    // count of 1.
    EXPECT_EQ(imported.lyric_count, 1U);
    EXPECT_EQ(imported.lyric_text, "la");
    // The melisma slur is inferred.
    ASSERT_EQ(imported.document->notes.size(), 2U);
    // The JSON says nothing about slurs; the pair comes from the continuation mark, which ties the
    // second note to the first.
    EXPECT_EQ(imported.document->notes[0].slur, score::SlurEdge::Start);
    EXPECT_EQ(imported.document->notes[1].slur, score::SlurEdge::Stop);
    EXPECT_EQ(fake->calls().at(0).pick, (DialogPick{{{"JSON score", {"json", "txt"}}}}));

    // The plugin's own failure names the format's label.
    host({FakeAnswer::chosen(file("bad.json", "fail"))});
    const std::string text = failed_text(h_.run(job));
    EXPECT_TRUE(text.starts_with("plugin import (JSON score): ")) << text;
    // The plugin's message is searched for and not compared whole, so the text around it may vary.
    EXPECT_NE(text.find("not a JSON score"), std::string::npos) << text;
}

TEST_F(ImportJobs, PluginFormatWithoutLabelOrExtensions) {
    auto fake = host({FakeAnswer::chosen(file("x.bin", "{}"))});
    // An empty label and an empty extension list are replaced just for the dialog, which shows
    // "Plugin format" and "bin". The failure text keeps the empty label, hence the empty brackets.
    // No formats are passed, so the lookup fails, but only after the dialog has been answered.
    const IoResult result = h_.run(ImportPluginFormat{"p.none", "", {}, {}});
    EXPECT_EQ(failed_text(result), "plugin import (): adapter `p.none` is not registered");
    EXPECT_EQ(fake->calls().at(0).pick, (DialogPick{{{"Plugin format", {"bin"}}}}));
}

TEST_F(ImportJobs, DismissedOrCancelled) {
    // A dismissed dialog, and a cancel request while the dialog is open:
    // the file is never read, so a missing one fails nothing.
    host({FakeAnswer::dismissed(), FakeAnswer::dismissed()});
    // Closing the dialog without a choice is reported as a cancel and not as a failure, though the
    // cancel counter is still 0.
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(ChooseScore{})));
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(ImportPluginFormat{"p", "P", {}, {}})));

    const fs::path gone = dir_ / "gone.mid";
    // From here the dialog does return a path, and the cancel arrives with it. Had the job tried
    // to read the missing file, the result would be a read failure.
    h_.services.host = std::make_shared<CancellingHost>(h_.cancel, gone);
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(ChooseScore{})));
    // The host has left the counter at 1. Without the reset the next job would start out
    // cancelled, and nothing would be shown about a cancel during its dialog.
    h_.cancel = 0;
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(ImportPluginFormat{"p", "P", {}, {}})));
    h_.cancel = 0;
    // Now the file exists and is a good score, so a job that ignored the cancel would succeed here
    // instead of failing on the read.
    const fs::path real = file("Song.mid", midi_of({note(1, 0, 0, "la")}));
    h_.services.host = std::make_shared<CancellingHost>(h_.cancel, real);
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(ChooseScore{})));
}

}  // namespace
}  // namespace velmora::workers
