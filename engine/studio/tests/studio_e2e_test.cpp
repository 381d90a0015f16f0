// The engine as a process: studio_fixture writes a one-track project,
// studio_client drives `quorvantel studio` over pipes through its whole
// scenario, and the exported mix sings the score's pitch.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace quorvantel::studio {
namespace {

namespace fs = std::filesystem;
using velmora::test_support::ScratchFolder;

// A status of -1 means that the command could not be started or did not exit normally, so it
// differs from each real exit code, 0 to 255.
struct Finished {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs a command line of plain words (no quoting needed) and keeps its
// standard output by line.
Finished run(const std::string& command) {
    Finished out;
    // popen hands the command to a shell, so a redirection or a quoted word in it works, while a
    // path with a blank in it would fall apart into two words.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::string current;
    // The character is kept as an int so that EOF stays distinct from the byte 0xFF. Reading to
    // the end before pclose also keeps the child from blocking on a full pipe.
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c == '\n') {
            out.lines.push_back(std::move(current));
            // A moved-from string holds an unspecified value, so it is cleared before the next
            // line is collected.
            current.clear();
        } else {
            current.push_back(static_cast<char>(c));
        }
    }
    // pclose waits for the child and returns a wait status, not an exit code, so it has to be
    // unpacked first.
    const int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Picks the lines of one request, in order and without the request's name. The blank added to the
// prefix keeps "request-1" from also matching "request-10 Completed".
std::vector<std::string> lines_of(const Finished& run, std::string_view request) {
    std::vector<std::string> out;
    const std::string prefix = std::string(request) + " ";
    for (const std::string& line : run.lines) {
        if (line.starts_with(prefix)) {
            out.push_back(line.substr(prefix.size()));
        }
    }
    return out;
}

// "PREFIX<64 hex digits>SUFFIX".
bool names_artifact(std::string_view line, std::string_view prefix, std::string_view suffix = "") {
    // The exact length keeps prefix and suffix from overlapping and makes the 64-character cut
    // below stay in range.
    if (!line.starts_with(prefix) || !line.ends_with(suffix) ||
        line.size() != prefix.size() + 64 + suffix.size()) {
        return false;
    }
    return std::ranges::all_of(line.substr(prefix.size(), 64), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// "StageProgress track=lead stage=S fraction=F" and the like: the words
// before and after the stage name.
bool stage_line(std::string_view line, std::string_view head, std::string_view tail) {
    constexpr std::string_view kStage = " stage=";
    if (!line.starts_with(head) || !line.substr(head.size()).starts_with(kStage)) {
        return false;
    }
    // For "Timing fraction=0" the blank is at 6, and the tail, which brings its own leading blank,
    // is compared from there. It need only be a beginning, so " hit=true key=" accepts whatever
    // key follows. A blank at 0 would mean an empty stage name.
    const std::string_view rest = line.substr(head.size() + kStage.size());
    const std::size_t blank = rest.find(' ');
    return blank != std::string_view::npos && blank > 0 && rest.substr(blank).starts_with(tail);
}

TEST(studio_e2e, ClientRendersAStemAndExportsTheMix) {
    ScratchFolder folder;
    const fs::path project = folder.path() / "p.velmora";
    const fs::path mix = folder.path() / "mix.wav";

    const Finished made =
        run(std::string(VELMORA_STUDIO_FIXTURE) + " make-project " + project.string() +
            " --voice " + testing::basic_voice().string() + " --track lead");
    ASSERT_EQ(made.status, 0);

    // The words after the lone "--" are the engine's own command line, which the client is given
    // to start.
    const Finished session =
        run(std::string(VELMORA_STUDIO_CLIENT) + " --track lead --export " + mix.string() + " -- " +
            QUORVANTEL_PROGRAM + " --log-format json studio --stdio --project " + project.string());
    std::string transcript;
    for (const std::string& line : session.lines) {
        transcript += line + "\n";
    }
    ASSERT_EQ(session.status, 0) << transcript;

    // The cold stem renders; the warm one finds every stage stored: nothing
    // but hit triples before its ArtifactReady.
    const std::vector<std::string> cold = lines_of(session, "request-3");
    // At least one miss is required here, otherwise the hits of the next request would not show
    // that this one stored anything.
    EXPECT_NE(std::ranges::find_if(cold,
                                   [](const std::string& l) {
                                       return l.starts_with("Cache") &&
                                              l.find("hit=false") != std::string::npos;
                                   }),
              cold.end())
        << transcript;
    const std::vector<std::string> warm = lines_of(session, "request-4");
    // This bound keeps the index arithmetic below from wrapping under zero. The shortest answer
    // that passes all checks has 6 lines: Accepted, one triple, ArtifactReady and Completed.
    ASSERT_GE(warm.size(), 5u) << transcript;
    EXPECT_EQ(warm.front(), "Accepted");
    const std::size_t ready = warm.size() - 2;
    ASSERT_TRUE(names_artifact(warm[ready],
                               "ArtifactReady track=lead stage=Stem artifact=", " stale=false"))
        << transcript;
    // Whole triples must lie between Accepted and ArtifactReady, or i + 2 in the loop would run
    // into the line at ready. With two stages there are 9 lines, ready is 7, and i takes the
    // values 1 and 4.
    ASSERT_EQ((ready - 1) % 3, 0u) << transcript;
    for (std::size_t i = 1; i < ready; i += 3) {
        EXPECT_TRUE(stage_line(warm[i], "StageProgress track=lead", " fraction=0")) << warm[i];
        EXPECT_TRUE(stage_line(warm[i + 1], "Cache track=lead", " hit=true key=")) << warm[i + 1];
        EXPECT_TRUE(stage_line(warm[i + 2], "StageProgress track=lead", " fraction=1"))
            << warm[i + 2];
    }
    EXPECT_TRUE(names_artifact(warm.back(), "Completed artifact="));

    const std::vector<std::string> exported = lines_of(session, "request-5");
    ASSERT_FALSE(exported.empty());
    EXPECT_TRUE(names_artifact(exported.back(), "Completed artifact=")) << transcript;
    EXPECT_EQ(session.lines.back(), "request-6 Completed");

    // 2 channels, 48 kHz, 16-bit, 2.8 s; 440 Hz over 0.6 to 1.2 s.
    std::ifstream file(mix, std::ios::binary);
    std::string header(44, '\0');
    file.read(header.data(), 44);
    // In a plain 44-byte WAV header the bits per sample stand at bytes 34 and 35, low byte first.
    // They are read raw because the decoded clip is only asked for channels, rate and samples.
    EXPECT_EQ(static_cast<unsigned char>(header[34]), 16);
    auto decoded = velmora::store::decode_wav(mix);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    EXPECT_EQ(decoded->channels, 2);
    EXPECT_EQ(decoded->sample_rate, 48000u);
    // 2.8 s at 48000 Hz is 134400 frames, with two interleaved samples each.
    EXPECT_EQ(decoded->samples.size(), 2u * 134400u);
    std::uint64_t crossings = 0;
    // 0.6 s and 1.2 s are frames 28800 and 57600. The loop starts one later because each step also
    // reads the frame before, and the factor 2 selects the first channel.
    for (std::size_t frame = 28800 + 1; frame < 57600; ++frame) {
        const float before = decoded->samples[2 * (frame - 1)];
        const float now = decoded->samples[2 * frame];
        // Zero counts as not negative, so a run such as -0.1, 0, 0.1 is one crossing and not two.
        if ((before < 0.0F) != (now < 0.0F)) {
            ++crossings;
        }
    }
    // A tone crosses zero twice per period: 528 crossings in 0.6 s give 528 / 2 / 0.6 = 440 Hz.
    // The tolerance of 4.4 Hz is one percent, or about 5 crossings.
    const double hertz = static_cast<double>(crossings) / 2.0 / 0.6;
    EXPECT_NEAR(hertz, 440.0, 4.4);

    // SQLite keeps committed pages in the -wal file until a checkpoint. If it is gone or empty,
    // the project file alone holds everything after the session.
    const fs::path wal = project.string() + "-wal";
    EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
}

std::string transcript_of(const Finished& run) {
    std::string transcript;
    for (const std::string& line : run.lines) {
        transcript += line + "\n";
    }
    return transcript;
}

std::string session_command(const fs::path& project, const fs::path& destination) {
    return std::string(VELMORA_STUDIO_CLIENT) + " --track lead --export " + destination.string() +
           " -- " + QUORVANTEL_PROGRAM + " studio --stdio --project " + project.string() +
           " 2>/dev/null";
}

TEST(studio_e2e, ExportsNeverReplaceTheProjectAndNeverBlend) {
    ScratchFolder folder;
    const fs::path project = folder.path() / "p.velmora";
    const fs::path mix = folder.path() / "mix.wav";
    ASSERT_EQ(run(std::string(VELMORA_STUDIO_FIXTURE) + " make-project " + project.string() +
                  " --voice " + testing::basic_voice().string() + " --track lead")
                  .status,
              0);

    // The export to the project's own file fails; the session goes on to its
    // Shutdown and the project stays a sound database.
    for (const fs::path& own : {project, fs::path(project.string() + "-wal")}) {
        const Finished refused = run(session_command(project, own));
        // The client reports the failed export through its exit status even though the session ran
        // to its end.
        EXPECT_EQ(refused.status, 1);
        const std::vector<std::string> exported = lines_of(refused, "request-5");
        ASSERT_FALSE(exported.empty()) << transcript_of(refused);
        EXPECT_EQ(
            exported.back(),
            "Failed code=Io retryable=false message=\"project I/O error: export destination " +
                own.string() + " is the open project's own file\"");
        EXPECT_EQ(refused.lines.back(), "request-6 Completed");
        // A sound database answers with the single line "ok". The check needs the sqlite3 shell on
        // the path; without it there is no output and the comparison fails.
        const Finished integrity = run("sqlite3 " + project.string() + " 'PRAGMA integrity_check'");
        EXPECT_EQ(integrity.lines, std::vector<std::string>{"ok"});
    }

    // Two engines exporting to one path at once leave one whole file and no
    // temporary sibling.
    FILE* first = ::popen(session_command(project, mix).c_str(), "r");
    ASSERT_NE(first, nullptr);
    const Finished second = run(session_command(project, mix));
    std::string ignored(4096, '\0');
    // The output is drained before pclose, since closing the pipe early could kill the client in
    // the middle of a write.
    while (std::fread(ignored.data(), 1, ignored.size(), first) > 0) {
    }
    const int first_status = ::pclose(first);
    EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0);
    EXPECT_EQ(second.status, 0) << transcript_of(second);
    auto decoded = velmora::store::decode_wav(mix);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    // Both engines export the same project, so the length is the same whichever file ends up at
    // the path.
    EXPECT_EQ(decoded->samples.size(), 2u * 134400u);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
        EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
    }
}

}  // namespace
}  // namespace quorvantel::studio
