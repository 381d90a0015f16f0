/*
 * Checks what writing a pitch study leaves on disk, using small hand-made studies so that no voice
 * model runs. Each test writes into its own scratch folder and reads the results back: two label
 * files, one raw F0 file per observation, a table and a chart. The failure tests rely on the order
 * of those writes, with labels and tracks before the table and the chart last, so whatever
 * precedes the failing step must still exist.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "observations.hpp"
#include "quorvantel/study/pitch_study.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace quorvantel::study {
namespace {

namespace fs = std::filesystem;
using score::Label;
using score::Note;
using score::Score;
using velmora::test_support::ScratchFolder;

// A score of a noteless label over 0 to 100000 followed by an A4 (MIDI 69) label up to `last_end`,
// which must therefore lie above 100000.
Score two_labels(std::int64_t last_end) {
    return Score::from_plain_labels({
        {Note::unspecified(), "xx^xx-pau+a=xx/E:xx]xx", 0, 100000, 0, 0},
        {Note::midi(69), "xx^pau-a+xx=xx/E:A4]xx", 100000, last_end, 0, 0},
    });
}

using testing_support::observation;

// One trial per condition; timed tracks `timed_frames` long, untimed ones 4.
PitchStudy study(std::size_t timed_frames = 4) {
    const std::vector<float> timed(timed_frames, 220.0f);
    // Differs from the constant 220 of the timed tracks, so a file holding the wrong condition's
    // values shows up.
    const std::vector<float> untimed = {0.0f, 230.0f, 231.0f, 0.0f};
    return {.score = two_labels(400000),
            .timed = two_labels(400000 + 10000 * static_cast<std::int64_t>(timed_frames - 4)),
            .observations = {
                observation(StudyRandomness::Default, StudyTiming::Timed, 0, timed),
                observation(StudyRandomness::Default, StudyTiming::Untimed, 0, untimed),
                observation(StudyRandomness::Seeded, StudyTiming::Timed, 0, timed),
                observation(StudyRandomness::Seeded, StudyTiming::Untimed, 0, untimed),
            }};
}

// A failed read becomes a marker text, so a comparison with expected contents fails with a
// readable message instead of dereferencing an error.
std::string read(const fs::path& path) {
    auto text = velmora::base::read_file(path);
    return text ? *text : "<missing>";
}

// Copies the floats' in-memory bytes, four per value in the host's byte order: four values give a
// 16-byte string.
std::string f32_bytes(std::vector<float> values) {
    std::string out(values.size() * 4, '\0');
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// Same order as the observations in study(), so kF0Files[i] names the file of observation i; entry
// 3 is the seeded, untimed track.
const std::vector<std::string> kF0Files = {"p-default-timed-00.f0", "p-default-untimed-00.f0",
                                           "p-seeded-timed-00.f0", "p-seeded-untimed-00.f0"};

TEST(pitch_study_outputs, WritesEveryFileInPlace) {
    const ScratchFolder temp;
    const fs::path folder = temp.path() / "a" / "pitch-study";
    fs::create_directories(folder);
    // An old, long table is already in place; any x left over from it would break the comparison
    // with tsv_text below.
    ASSERT_TRUE(velmora::base::write_file(folder / "pitch-study.tsv", std::string(100000, 'x'))
                    .has_value());
    // A file the study does not own, which has to survive the write.
    ASSERT_TRUE(velmora::base::write_file(folder / "other.txt", "kept").has_value());

    const PitchStudy s = study();
    ASSERT_TRUE(s.write(folder, std::nullopt, std::nullopt).has_value());

    EXPECT_EQ(read(folder / "score.lab"),
              "0 100000 xx^xx-pau+a=xx/E:xx]xx\n100000 400000 xx^pau-a+xx=xx/E:A4]xx\n");
    // Four timed frames add nothing to the label end, so both scores end at 400000 and their files
    // match. The check above pins the text, so two missing files cannot pass as equal.
    EXPECT_EQ(read(folder / "timed.lab"), read(folder / "score.lab"));
    EXPECT_EQ(read(folder / kF0Files[0]), f32_bytes({220.0f, 220.0f, 220.0f, 220.0f}));
    EXPECT_EQ(read(folder / kF0Files[3]), f32_bytes({0.0f, 230.0f, 231.0f, 0.0f}));
    // Table and chart are compared with what the library's own formatters return, so this covers
    // the writing and not the formats.
    EXPECT_EQ(read(folder / "pitch-study.tsv"), tsv_text(s.observations).value());
    EXPECT_EQ(read(folder / "pitch-study.svg"),
              PitchStudy::to_svg(s.observations, std::nullopt, std::nullopt).value());
    EXPECT_EQ(read(folder / "other.txt"), "kept");
    // No partial file may remain once the write has succeeded.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().extension() == ".part", false) << entry.path();
    }
}

// A timed label half a second longer than the score label: the timed
// tracks, listed first, run 50 frames past the untimed ones.
TEST(pitch_study_outputs, LongerTimedTracksChartTheFramesAllTracksHold) {
    const ScratchFolder temp;
    // Timed tracks get 54 values while the untimed ones keep 4, so the chart has to cope with
    // unequal lengths.
    const PitchStudy s = study(54);
    ASSERT_TRUE(s.write(temp.path(), std::nullopt, std::nullopt).has_value());
    const std::string chart = read(temp.path() / "pitch-study.svg");
    EXPECT_TRUE(chart.starts_with("<svg ") && chart.ends_with("</svg>"));
    // Four frames over the plot's width.
    EXPECT_NE(chart.find("d=\"M90.00,"), std::string::npos);
    EXPECT_NE(chart.find("L1250.00,"), std::string::npos);
}

TEST(pitch_study_outputs, WindowPastTheEndWritesNoChart) {
    const ScratchFolder temp;
    // The window is 1920 to 2400 and starts just after the tracks' four frames, 0 to 3, so it
    // holds nothing to plot.
    const auto written = study().write(temp.path(), 4 * 480, 5 * 480);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().display(),
              "invalid timing: pitch-study plot window contains no acoustic frames");
    // Tracks and table do not depend on the window and are written before the chart fails, so they
    // stay.
    for (const std::string& name : kF0Files) {
        EXPECT_TRUE(fs::exists(temp.path() / name)) << name;
    }
    EXPECT_TRUE(fs::exists(temp.path() / "pitch-study.tsv"));
    EXPECT_FALSE(fs::exists(temp.path() / "pitch-study.svg"));
}

TEST(pitch_study_outputs, WriteFailuresNameTheFileAndKeepEarlierFiles) {
    const ScratchFolder temp;
    const fs::path file = temp.path() / "file";
    ASSERT_TRUE(velmora::base::write_file(file, "").has_value());
    // The parent of `out` is a regular file, so the output directory cannot be created and the
    // error names that directory.
    const auto no_folder = study().write(file / "out", std::nullopt, std::nullopt);
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error().display(),
              "failed to write pitch-study directory output " + (file / "out").string());

    // A directory with the table's name blocks that one write, while the label and track files
    // before it still succeed.
    fs::create_directories(temp.path() / "pitch-study.tsv");
    const auto no_table = study().write(temp.path(), std::nullopt, std::nullopt);
    ASSERT_FALSE(no_table.has_value());
    EXPECT_EQ(no_table.error().display(), "failed to write pitch-study TSV output " +
                                              (temp.path() / "pitch-study.tsv").string());
    EXPECT_TRUE(fs::exists(temp.path() / "timed.lab"));
    EXPECT_TRUE(fs::exists(temp.path() / kF0Files[3]));
    // The chart comes after the table, so the failure ends the write before it is made.
    EXPECT_FALSE(fs::exists(temp.path() / "pitch-study.svg"));
}

}  // namespace
}  // namespace quorvantel::study
