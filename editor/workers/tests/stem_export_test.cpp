// The voice stem export's prepare and write phases with scripted dialogs and
// rendered stems made up here; the write phase's renames replaced where a
// failure is wanted.

#include "velmora/workers/jobs/stem_export.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "job_harness.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/workers/testing/fake_worker_host.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
using testing::FakeAnswer;
using testing::FakeWorkerHost;
using testing::HostCall;
using testing::JobHarness;

// Every file of the folder with its content.
std::map<std::string, std::string> listing(const fs::path& folder) {
    // Keyed and sorted by file name, so two listings compare equal whatever order the iterator
    // visits the folder in. Comparing them finds added, missing and changed files at once.
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().filename().string()] = bytes.str();
    }
    return files;
}

// The write phase's temporaries and backups start with a dot, so any name returned here is a
// working file still lying in the folder. The names come back sorted.
std::vector<std::string> dot_files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : listing(folder)) {
        if (name.starts_with(".")) {
            names.push_back(name);
        }
    }
    return names;
}

// Prepare jobs with scripted dialogs; write jobs over three planned stems
// "A.wav", "B.wav" and "C.wav" of voices 1 to 3, with the task id 7 and the
// name tag 00000abc.
class StemExport : public ::testing::Test {
  public:
    // Real file operations with a single change: the tag is fixed, so the names of temporaries and
    // backups can be predicted, such as ".B.wav.7.00000abc.part".
    StemExport() {
        ops = jobs::StemFileOps::system();
        ops.tag = [] { return std::uint32_t{0xabc}; };
    }

    // Each call installs a new host, so host->calls() covers the latest prepare only. The host is
    // kept in a member so that tests can still read it after the run.
    IoResult prepare(std::vector<FakeAnswer> script, PrepareStemExport job) {
        host = std::make_shared<FakeWorkerHost>(std::move(script));
        harness.services.host = host;
        return harness.run(std::move(job));
    }

    static PrepareStemExport all_stems() {
        PrepareStemExport job;
        job.project = "w.velmora";
        job.track_ids = {"voice-1", "voice-3"};
        job.targets = {{"voice-1", "Song - Voice 1.wav"}, {"voice-3", "Song - Voice 3.wav"}};
        return job;
    }

    static playback::TrackBuffer stem(std::string id, std::vector<float> samples,
                                      std::uint16_t channels = 1) {
        playback::TrackBuffer buffer;
        buffer.id = std::move(id);
        buffer.samples = std::make_shared<const std::vector<float>>(std::move(samples));
        buffer.channels = channels;
        buffer.sample_rate = 48000;
        return buffer;
    }

    // The voice number is the count of entries so far plus one: the list is empty for "A", which
    // gives voice-1, and holds two for "C", which gives voice-3.
    WriteStemExport job(std::vector<playback::TrackBuffer> stems) const {
        WriteStemExport write;
        write.plan.folder = folder.path();
        write.plan.track_ids = {"voice-1", "voice-2", "voice-3"};
        for (const char* name : {"A", "B", "C"}) {
            write.plan.entries.push_back({fmt::format("voice-{}", write.plan.entries.size() + 1),
                                          folder / (name + std::string(".wav"))});
        }
        write.rendered.stems = std::move(stems);
        return write;
    }

    // The stems hold 2, 1 and 3 samples, so their files differ in size as well as in content.
    static std::vector<playback::TrackBuffer> three_stems() {
        return {stem("voice-1", {0.25F, 0.5F}), stem("voice-2", {0.125F}),
                stem("voice-3", {-0.5F, 0.0F, 0.5F})};
    }

    // Calls the write phase directly instead of through the harness, which is how the test's own
    // file operations get in. The context still refers to the harness's cancel flag and task id,
    // so setting those before the call takes effect.
    IoResult write(WriteStemExport export_job) {
        IoJobContext context{harness.cancel, harness.channel.first, harness.task_id,
                             harness.repaint, harness.engine};
        const JobRun run(harness.services, context);
        return jobs::write_stem_files(std::move(export_job), run, ops);
    }

    // Makes the nth call (from 1) of `rename` fail with EACCES.
    static jobs::StemFileOps::Rename failing_at(jobs::StemFileOps::Rename rename, int nth) {
        // The count sits behind a shared pointer, so copies of the callable go on counting
        // together instead of each starting from 0.
        auto calls = std::make_shared<int>(0);
        return [rename = std::move(rename), nth, calls](int dir, const std::string& from,
                                                        const std::string& to) {
            // Just the one call fails, and it touches nothing on disk. With nth at 2 the first and
            // third calls still rename, so an undo that comes after the failure can work.
            if (++*calls == nth) {
                return std::make_error_code(std::errc::permission_denied);
            }
            return rename(dir, from, to);
        };
    }

    test_support::ScratchFolder folder;
    jobs::StemFileOps ops;
    JobHarness harness;
    std::vector<playback::TrackBuffer> stems;
    std::shared_ptr<FakeWorkerHost> host;
};

TEST_F(StemExport, SingleStemNameGetsExactlyOneWavEnding) {
    struct Case {
        std::string chosen;
        std::string target;
    };
    // Trailing ".wav" endings are stripped in any letter case and a single one is added, so
    // "Take.WAV.wav" becomes "Take.wav". Another ending is kept in front of it, as in
    // "Take.mp3.wav". The last name contains 0xff, a byte that never occurs in valid UTF-8, and
    // there the ending is replaced instead.
    const std::vector<Case> cases{
        {"Take.WAV.wav", "Take.wav"},     {"Take", "Take.wav"},
        {"Take.wav.WaV", "Take.wav"},     {"Take.mp3", "Take.mp3.wav"},
        {"Take\xff.mp3", "Take\xff.wav"},
    };
    for (const Case& c : cases) {
        PrepareStemExport job;
        job.track_ids = {"voice-2"};
        job.targets = {{"voice-2", "Song - Lead.wav"}};
        job.single = true;
        const IoResult result = prepare({FakeAnswer::chosen(folder / c.chosen)}, std::move(job));
        const auto* prepared = std::get_if<StemExportPrepared>(&result);
        ASSERT_NE(prepared, nullptr) << c.chosen << ": " << testing::failed_text(result);
        EXPECT_EQ(prepared->plan.entries, (std::vector<StemEntry>{{"voice-2", folder / c.target}}))
            << c.chosen;
        EXPECT_EQ(prepared->plan.folder, folder.path());
        HostCall save;
        save.kind = HostCall::Kind::SaveFile;
        save.pick = DialogPick::fixed(FixedDialog::ExportVoiceStems);
        save.proposed = "Song - Lead.wav";
        // Comparing the whole list also shows that no question about replacing was asked, since
        // none of the targets exists.
        EXPECT_EQ(host->calls(), std::vector<HostCall>{save});
    }
}

TEST_F(StemExport, BareSingleFileNameLiesInTheCurrentFolder) {
    PrepareStemExport job;
    job.track_ids = {"voice-1"};
    job.targets = {{"voice-1", "a.wav"}};
    job.single = true;
    const IoResult result = prepare({FakeAnswer::chosen("Take.WAV")}, std::move(job));
    const auto* prepared = std::get_if<StemExportPrepared>(&result);
    ASSERT_NE(prepared, nullptr) << testing::failed_text(result);
    // A bare name has an empty parent path, which can't be opened as a folder, so the plan holds
    // "." instead. The target itself stays without a folder part.
    EXPECT_EQ(prepared->plan.folder, fs::path("."));
    EXPECT_EQ(prepared->plan.entries.at(0).target, fs::path("Take.wav"));
}

TEST_F(StemExport, ExistingFilesNeedConfirmation) {
    (void)folder.file("Song - Voice 1.wav", "old");
    // The question names just those targets that already exist. Voice 3 has no file yet, so it is
    // missing here and adds a second bullet in the later run.
    const std::string text = "The following files already exist and will be replaced:\n\n• " +
                             (folder / "Song - Voice 1.wav").string();

    IoResult result =
        prepare({FakeAnswer::chosen(folder.path()), FakeAnswer::confirmed(false)}, all_stems());
    // Declining to replace counts as a cancellation, not as a failure.
    EXPECT_TRUE(std::holds_alternative<Cancelled>(result)) << testing::failed_text(result);
    auto calls = host->calls();
    ASSERT_EQ(calls.size(), 2U);
    EXPECT_EQ(calls[0].kind, HostCall::Kind::PickFolder);
    EXPECT_EQ(calls[1].kind, HostCall::Kind::Confirm);
    EXPECT_EQ(calls[1].title, "Replace existing stems?");
    EXPECT_EQ(calls[1].text, text);

    (void)folder.file("Song - Voice 3.wav", "old");
    result = prepare({FakeAnswer::chosen(folder.path()), FakeAnswer::confirmed(true)}, all_stems());
    const auto* prepared = std::get_if<StemExportPrepared>(&result);
    ASSERT_NE(prepared, nullptr) << testing::failed_text(result);
    EXPECT_EQ(host->calls().at(1).text, text + "\n• " + (folder / "Song - Voice 3.wav").string());
    EXPECT_EQ(prepared->plan.entries,
              (std::vector<StemEntry>{{"voice-1", folder / "Song - Voice 1.wav"},
                                      {"voice-3", folder / "Song - Voice 3.wav"}}));
    EXPECT_EQ(prepared->plan.track_ids, (std::vector<std::string>{"voice-1", "voice-3"}));
    EXPECT_EQ(prepared->plan.project, fs::path("w.velmora"));
}

TEST_F(StemExport, EmptyFolderAsksNothingMoreAndTheLaterTargetWins) {
    PrepareStemExport job = all_stems();
    // voice-1 now has two targets. The entries follow the track ids, so it still gets one entry,
    // with the name given last.
    job.targets.push_back({"voice-1", "Later.wav"});
    const IoResult result = prepare({FakeAnswer::chosen(folder.path())}, std::move(job));
    const auto* prepared = std::get_if<StemExportPrepared>(&result);
    ASSERT_NE(prepared, nullptr) << testing::failed_text(result);
    EXPECT_EQ(host->calls().size(), 1U);
    EXPECT_EQ(prepared->plan.entries.at(0).target, folder / "Later.wav");
}

TEST_F(StemExport, FailuresAndCancellations) {
    PrepareStemExport incomplete = all_stems();
    // Leaves voice-3 among the track ids without a file name.
    incomplete.targets.pop_back();
    EXPECT_EQ(
        testing::failed_text(prepare({FakeAnswer::chosen(folder.path())}, std::move(incomplete))),
        "Stem export target names are incomplete");

    PrepareStemExport nameless;
    nameless.single = true;
    nameless.track_ids = {"voice-1"};
    // The script is empty because the job has to fail before it opens a dialog: without a target
    // there is no name to propose.
    EXPECT_EQ(testing::failed_text(prepare({}, std::move(nameless))), "No active stem name");
    EXPECT_TRUE(host->calls().empty());

    EXPECT_TRUE(std::holds_alternative<Cancelled>(prepare({FakeAnswer::dismissed()}, all_stems())));

    harness.cancel = 1;
    EXPECT_TRUE(std::holds_alternative<Cancelled>(
        prepare({FakeAnswer::chosen(folder.path())}, all_stems())));
    // The flag was set before the run and yet the dialog was shown, so cancellation takes effect
    // after the answer.
    EXPECT_EQ(host->calls().size(), 1U);
}

TEST_F(StemExport, AFolderThatIsGoneFailsBeforeAnythingIsRendered) {
    const fs::path gone = folder / "gone";
    const std::string text =
        fmt::format("Open export folder {}: No such file or directory", gone.string());
    EXPECT_EQ(testing::failed_text(prepare({FakeAnswer::chosen(gone)}, all_stems())), text);

    PrepareStemExport single;
    single.track_ids = {"voice-1"};
    single.targets = {{"voice-1", "a.wav"}};
    single.single = true;
    // For a single stem the folder is taken from the chosen file, so a missing parent gives the
    // same message as a missing chosen folder.
    EXPECT_EQ(testing::failed_text(prepare({FakeAnswer::chosen(gone / "Take.wav")}, single)), text);

    // The write phase, should the folder go while the stems render, says the
    // same.
    WriteStemExport late = job(three_stems());
    late.plan.folder = gone;
    // The targets have to move along with the folder, or the job could be refused for targets
    // outside the export folder instead.
    for (StemEntry& entry : late.plan.entries) {
        entry.target = gone / entry.target.filename();
    }
    EXPECT_EQ(testing::failed_text(write(std::move(late))), text);
}

TEST_F(StemExport, StemsBecomeMonoSixteenBitFilesInCommitOrder) {
    (void)folder.file("B.wav", "old B");
    std::vector<float> ten;
    std::vector<float> eleven;
    // Builds interleaved stereo: even positions climb by 0.0625 a frame on the first channel, odd
    // ones hold -0.75 on the second. Ten values make five frames, and the eleventh, 0.3125, starts
    // a sixth that has no second channel.
    for (int i = 0; i < 11; ++i) {
        const int frame = i / 2;
        const float value = (i % 2 == 0) ? 0.0625F * static_cast<float>(frame) : -0.75F;
        eleven.push_back(value);
        if (i < 10) {
            ten.push_back(value);
        }
    }
    // Files are committed in the order of the stems, not of the plan, hence C, A, B. voice-9 has
    // no planned target and gets no file, but it stays in the rendered stems that are handed back.
    const IoResult result = write(job({stem("voice-9", {0.5F}), stem("voice-3", ten, 2),
                                       stem("voice-1", eleven, 2), stem("voice-2", {0.5F})}));
    const auto* exported = std::get_if<StemsExported>(&result);
    ASSERT_NE(exported, nullptr) << testing::failed_text(result);
    EXPECT_EQ(exported->written,
              (std::vector<fs::path>{folder / "C.wav", folder / "A.wav", folder / "B.wav"}));
    EXPECT_EQ(exported->folder, folder.path());
    EXPECT_EQ(exported->rendered.stems.size(), 4U);
    EXPECT_TRUE(dot_files(folder.path()).empty());
    for (const char* name : {"A.wav", "C.wav"}) {
        auto decoded = store::decode_wav(folder / name);
        ASSERT_TRUE(decoded) << decoded.error().display();
        EXPECT_EQ(decoded->channels, 1U);
        EXPECT_EQ(decoded->sample_rate, 48000U);
        // Both lengths give five samples, so the half frame of the longer stem is dropped.
        ASSERT_EQ(decoded->samples.size(), 5U) << name;
        for (std::size_t i = 0; i < 5; ++i) {
            // The values are those of the first channel alone; averaging both would make the first
            // sample -0.375. One 16-bit step is about 0.00003, so the tolerance leaves room for
            // rounding.
            EXPECT_NEAR(decoded->samples[i], 0.0625F * static_cast<float>(i), 1e-4F) << name;
        }
    }
    // 16-bit samples: 44 header bytes and two bytes a sample.
    EXPECT_EQ(fs::file_size(folder / "A.wav"), 44U + 10U);
    EXPECT_EQ(fs::file_size(folder / "B.wav"), 44U + 2U);
}

TEST_F(StemExport, NothingRenderedForAnyTarget) {
    EXPECT_EQ(testing::failed_text(write(job({stem("voice-4", {0.5F})}))),
              "No voice stems available to export");
    EXPECT_TRUE(listing(folder.path()).empty());
}

TEST_F(StemExport, TargetOutsideTheFolderIsRefused) {
    WriteStemExport outside = job(three_stems());
    const fs::path elsewhere = folder / "sub" / "B.wav";
    // The path lies below the export folder but not directly in it, and that is enough to refuse
    // it. The targets of the other two stems are fine, yet they aren't written either.
    outside.plan.entries[1].target = elsewhere;
    EXPECT_EQ(testing::failed_text(write(std::move(outside))),
              fmt::format("Stem target {} is not in the export folder {}", elsewhere.string(),
                          folder.path().string()));
    EXPECT_TRUE(listing(folder.path()).empty());
}

TEST_F(StemExport, EveryFailureLeavesTheFolderAsItWas) {
    struct Case {
        std::string name;
        std::vector<std::string> existing;
        std::function<void(StemExport&)> arrange;
        std::string failure;  // "" for a cancellation
    };
    // A temporary's name is a dot, the target's name, the task id, the tag as eight hex digits and
    // ".part".
    const std::string part_b = (folder / ".B.wav.7.00000abc.part").string();
    // The cases stop the job at later and later steps: writing temporaries, cancelling after them,
    // backing up, committing. Failing the second of three leaves one finished step to undo. In the
    // commit case A.wav already holds the new stem, so its backup has to come back; with no
    // earlier files, the new A.wav has to disappear.
    const std::vector<Case> cases{
        {"NaN sample",
         {"A.wav"},
         [](StemExport& t) {
             t.stems[1] = stem("voice-2", {0.0F, std::numeric_limits<float>::quiet_NaN()});
         },
         "Write mono stem " + part_b + ": invalid project data: WAV contains non-finite sample"},
        {"cancel after the temporaries",
         {"A.wav", "C.wav"},
         [](StemExport& t) { t.harness.cancel = 1; },
         ""},
        {"second of three backups",
         {"A.wav", "B.wav", "C.wav"},
         [](StemExport& t) { t.ops.backup = failing_at(t.ops.backup, 2); },
         "Backup " + (folder / "B.wav").string() + ": Permission denied"},
        {"second of three commits",
         {"A.wav", "C.wav"},
         [](StemExport& t) { t.ops.replace = failing_at(t.ops.replace, 2); },
         "Commit " + (folder / "B.wav").string() + ": Permission denied"},
        {"second of three commits, none existing",
         {},
         [](StemExport& t) { t.ops.replace = failing_at(t.ops.replace, 2); },
         "Commit " + (folder / "B.wav").string() + ": Permission denied"},
    };
    for (const Case& c : cases) {
        // The cases share one scratch folder, so it is emptied before each case puts its own files
        // there.
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            fs::remove(entry.path());
        }
        for (const std::string& name : c.existing) {
            (void)folder.file(name, "before " + name);
        }
        const auto before = listing(folder.path());
        // The case before may have left a failing rename or a set cancel flag, so both are reset
        // before `arrange` changes them again.
        ops = jobs::StemFileOps::system();
        ops.tag = [] { return std::uint32_t{0xabc}; };
        harness.cancel = 0;
        stems = three_stems();
        // Has to come after the stems are filled in, because the NaN case overwrites one of them.
        c.arrange(*this);

        const IoResult result = write(job(stems));
        if (c.failure.empty()) {
            EXPECT_TRUE(std::holds_alternative<Cancelled>(result)) << c.name;
        } else {
            EXPECT_EQ(testing::failed_text(result), c.failure) << c.name;
        }
        // Names and contents both have to match, so a forgotten temporary shows up as well as a
        // target that wasn't restored.
        EXPECT_EQ(listing(folder.path()), before) << c.name;
    }
}

TEST_F(StemExport, BackupThatCannotBeRenamedBackStaysInPlace) {
    (void)folder.file("A.wav", "before A");
    // Copied first, because ops.replace is overwritten next and the new callable still needs the
    // real rename.
    const auto replace = ops.replace;
    ops.replace = [replace](int dir, const std::string& from, const std::string& to) {
        // Two renames fail: the commit of B, which starts the undoing, and then the return of A's
        // backup to its place.
        if (from.ends_with(".backup") || from == ".B.wav.7.00000abc.part") {
            return std::make_error_code(std::errc::io_error);
        }
        return replace(dir, from, to);
    };
    const IoResult result = write(job(three_stems()));
    EXPECT_EQ(testing::failed_text(result),
              "Commit " + (folder / "B.wav").string() + ": Input/output error");
    // The new A.wav has been taken away again, and the old content survives under its backup name
    // instead of being deleted with the temporaries. The failure reported above is that of the
    // commit, not of the restore.
    EXPECT_EQ(listing(folder.path()),
              (std::map<std::string, std::string>{{".A.wav.7.00000abc.backup", "before A"}}));
}

TEST_F(StemExport, StaleBackupOfAnEarlierSessionSurvives) {
    (void)folder.file("A.wav", "before A");
    (void)folder.file(".A.wav.7.00000abc.backup", "the only copy of an earlier A");
    // Brings back the system's own tag in place of the fixed one, so this run's backup of A.wav
    // gets a different name from the stale file.
    ops = jobs::StemFileOps::system();
    const IoResult result = write(job(three_stems()));
    ASSERT_TRUE(std::holds_alternative<StemsExported>(result)) << testing::failed_text(result);
    auto after = listing(folder.path());
    EXPECT_EQ(after.at(".A.wav.7.00000abc.backup"), "the only copy of an earlier A");
    EXPECT_EQ(dot_files(folder.path()), std::vector<std::string>{".A.wav.7.00000abc.backup"});
    EXPECT_NE(after.at("A.wav"), "before A");

    // Even with the same name tag, the backup never replaces it.
    (void)folder.file("A.wav", "before A");
    // Now the backup's name is exactly that of the stale file. A plain POSIX rename would silently
    // replace it, so the backup has to fail with "File exists" and leave both files alone.
    ops.tag = [] { return std::uint32_t{0xabc}; };
    const auto before = listing(folder.path());
    EXPECT_EQ(testing::failed_text(write(job(three_stems()))),
              "Backup " + (folder / "A.wav").string() + ": File exists");
    EXPECT_EQ(listing(folder.path()), before);
}

TEST_F(StemExport, NamesCarryTheTaskAndAFreshTagEachRun) {
    std::vector<std::string> seen;
    ops = jobs::StemFileOps::system();
    // Records the temporary's name and then refuses the commit. B.wav didn't exist before, so
    // there is no backup to put back, and each run adds exactly one name.
    ops.replace = [&seen](int, const std::string& from, const std::string&) {
        seen.push_back(from);
        return std::make_error_code(std::errc::io_error);
    };
    harness.task_id = 42;
    (void)write(job({stem("voice-2", {0.5F})}));
    (void)write(job({stem("voice-2", {0.5F})}));
    ASSERT_EQ(seen.size(), 2U);
    for (const std::string& name : seen) {
        EXPECT_TRUE(name.starts_with(".B.wav.42.") && name.ends_with(".part")) << name;
        // ".B.wav.42." is 10 characters long and ".part" is 5, so a name of 23 characters leaves
        // the 8 hex digits of the tag.
        const std::string tag = name.substr(10, name.size() - 10 - 5);
        EXPECT_EQ(tag.size(), 8U) << name;
        EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    }
    // The task id and target are the same in both runs, so the tag alone keeps the names apart.
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_TRUE(listing(folder.path()).empty());
}

}  // namespace
}  // namespace velmora::workers
