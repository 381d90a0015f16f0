// The plugin host's probe over lang.vi.test: what its language, compile and
// labels commands print, and how it fails.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::testlang {
namespace {

// Carries one finished run from probe() to the tests, which compare the exit status and the whole
// standard output exactly, so a changed space or newline in the probe's output fails them.
struct ProbeRun {
    // Stays -1 unless the command exits normally, so a run that could not start or was ended by a
    // signal never matches the 0, 1 or 2 the tests expect.
    int status = -1;
    std::string out;
};

// Runs the probe with `words` (no word holds a single quote) and keeps its
// standard output.
ProbeRun probe(const std::vector<std::string>& words) {
    // popen hands this string to a shell. The single quotes keep spaces and shell characters in
    // paths literal, and a quote inside a word would end its quoting early.
    std::string command = std::string("'") + VELMORA_PLUGIN_HOST_PROBE + "'";
    for (const std::string& word : words) {
        command += " '" + word + "'";
    }
    // Standard error is dropped, so messages the tests expect in `out` must arrive on standard
    // output.
    command += " 2>/dev/null";
    ProbeRun run;
    // A null pipe means that the shell could not be started. A missing probe program still gives a
    // pipe, and shows up later as the shell's exit status 127.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // ADD_FAILURE records the failure and carries on. The fatal gtest macros return without a
        // value, so they cannot be used in a function that returns a ProbeRun.
        ADD_FAILURE() << "cannot run " << command;
        return run;
    }
    std::array<char, 4096> chunk{};
    // fread gives 0 at end of output, which ends the loop. A last short chunk is still appended,
    // because exactly n bytes are taken.
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
        run.out.append(chunk.data(), n);
    }
    // pclose waits for the command and returns a wait status, not an exit code, hence the macros
    // below. Closing before all output is read could end the probe with a broken pipe.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The full label of the first row, `r`, in the score's labels output. The neighbours show in
// `-r+a=pau`: the current phone, then the next two. In the later rows the same window slides on,
// to `r-a+pau` and then `a-pau+xx`, with `xx` where no phone follows.
const std::string kGolden =
    "xx@xx^xx-r+a=pau_xx%xx^xx_xx~xx-1!2[xx$xx]xx/A:xx-xx-xx@xx~xx/B:2_0_xx@xx|xx/"
    "C:xx+xx+xx@xx&xx/D:xx!xx#xx$xx%xx|xx&xx;xx-xx/"
    "E:C4]xx^xx=xx~xx!xx@xx#xx+xx]xx$xx|xx[xx&xx]xx=xx^xx~xx#xx_xx;xx$xx&xx%xx[xx|xx]xx-xx^xx+"
    "xx~xx=xx@xx$xx!xx%xx#xx|@VIE|0|xx-xx&xx&xx+xx[xx;xx]xx;xx~xx~xx^xx^xx@xx[xx#xx=xx!xx~xx+"
    "xx!0^xx/F:xx#xx#xx-xx$xx$xx+xx%xx;xx/G:xx_xx/H:xx_xx/I:xx_xx/J:xx~xx@xx";

TEST(plugin_host_probe, LanguageShowsTheModuleAndItsControls) {
    const ProbeRun run = probe({"language", plugins_dir().string(), "--language", "vi"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "Language module \u00b7 lang.vi.test \u00b7 lang.vi.test v0.1.0\n"
              "consonantMs: Consonant length (number, default 60)\n"
              "codaMs: Final consonant length (number, default 80)\n"
              "showPhoneSplits: Show tone splits (boolean, default true)\n"
              "phone splits: Show tone splits \u2014 Show the two or three segments of a toned "
              "vowel as separate phones. (on)\n");
    // Choosing the module by its id must print the same text as choosing it by language, so the
    // first run serves as the expected value.
    const ProbeRun by_id = probe({"language", plugins_dir().string(), "--plugin", "lang.vi.test"});
    EXPECT_EQ(by_id.status, 0);
    EXPECT_EQ(by_id.out, run.out);
}

// The output holds two blocks over the same three time spans: first the plain rows with bare phone
// names, then the rows with full labels.
TEST(plugin_host_probe, LabelsPrintsBothTexts) {
    const ProbeRun run = probe({"labels", plugins_dir().string(), VELMORA_LA_SCORE});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "0 600000 r\n600000 5000000 a\n5000000 10000000 pau\n"
              "0 600000 " +
                  kGolden +
                  "\n600000 5000000 "
                  "xx@xx^r-a+pau=xx_xx%xx^xx_xx~xx-2!1[xx$xx]xx/A:xx-xx-xx@xx~xx/"
                  "B:2_0_xx@xx|xx/C:xx+xx+xx@xx&xx/D:xx!xx#xx$xx%xx|xx&xx;xx-xx/"
                  "E:C4]xx^xx=xx~xx!xx@xx#xx+xx]xx$xx|xx[xx&xx]xx=xx^xx~xx#xx_xx;xx$xx&xx%xx["
                  "xx|xx]xx-xx^xx+xx~xx=xx@xx$xx!xx%xx#xx|@VIE|0|xx-xx&xx&xx+xx[xx;xx]xx;xx~xx~"
                  "xx^xx^xx@xx[xx#xx=xx!xx~xx+xx!0^xx/F:xx#xx#xx-xx$xx$xx+xx%xx;xx/G:xx_xx/"
                  "H:xx_xx/I:xx_xx/J:xx~xx@xx\n"
                  "5000000 10000000 "
                  "xx@r^a-pau+xx=xx_xx%xx^xx_xx~xx-xx!xx[xx$xx]xx/A:xx-xx-xx@xx~xx/"
                  "B:xx_xx_xx@xx|xx/C:xx+xx+xx@xx&xx/D:C4!xx#xx$xx%xx|xx&xx;xx-xx/"
                  "E:xx]xx^xx=xx~xx!xx@xx#xx+xx]xx$xx|xx[xx&xx]xx=xx^xx~xx#xx_xx;xx$xx&xx%xx["
                  "xx|xx]xx-xx^xx+xx~xx=xx@xx$xx!xx%xx#xx|xx|xx-xx&xx&xx+xx[xx;xx]xx;xx~xx~xx^"
                  "xx^xx@xx[xx#xx=xx!xx~xx+xx!xx^xx/F:xx#xx#xx-xx$xx$xx+xx%xx;xx/G:xx_xx/"
                  "H:xx_xx/I:xx_xx/J:xx~xx@xx\n");
}

TEST(plugin_host_probe, CompilePrintsRowsThenDiagnostics) {
    const ProbeRun run = probe({"compile", plugins_dir().string(), VELMORA_LA_SCORE});
    EXPECT_EQ(run.status, 0);
    // The `r` ends at 600000, which is the default consonant length of 60 ms in units of 100 ns.
    // The vowel takes the rest of the note, up to 5000000.
    EXPECT_EQ(run.out,
              "n1.0/0 0 600000 r\nn1.1/0 600000 5000000 a\ntail-rest.0/0 5000000 10000000 pau\n");

    const test_support::ScratchFolder folder;
    auto la = base::read_file(VELMORA_LA_SCORE);
    // Stops the test here if the score cannot be read, since the next line dereferences the
    // result.
    ASSERT_TRUE(la);
    std::string xyz = *la;
    // 13 is the length of the text being replaced, quotes and space included. The score must spell
    // the pair exactly so: if find misses, replace throws std::out_of_range.
    xyz.replace(xyz.find("\"lyric\": \"la\""), 13, "\"lyric\": \"xyz\"");
    const ProbeRun unreadable =
        probe({"compile", plugins_dir().string(), folder.file("xyz.json", xyz).string()});
    // An unreadable lyric is only a warning, so the exit status stays 0. The note is sung as a
    // lone `a` from 0 to 5000000, with no consonant in front, and the warning follows the rows.
    EXPECT_EQ(unreadable.status, 0);
    EXPECT_EQ(unreadable.out,
              "n1.0/0 0 5000000 a\ntail-rest.0/0 5000000 10000000 pau\n"
              "warning vi.unreadable: `xyz` is not a Vietnamese syllable; singing it as a\n");
}

TEST(plugin_host_probe, FailuresNameWhatFailed) {
    // Serves twice: as a plugins folder with no modules in it, and as the parent of a score path
    // that is never created.
    const test_support::ScratchFolder empty;
    const std::string missing = (empty / "none.json").string();
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out;
    };
    // Status 1 goes with an `error:` line on standard output, for a score or module that cannot be
    // found. Status 2 goes with empty standard output, for a wrong command line: an unknown
    // `--tag` option, or `labels` without its score.
    const Case cases[] = {
        {{"compile", plugins_dir().string(), missing},
         1,
         "error: read score " + missing + ": No such file or directory\n"},
        {{"labels", plugins_dir().string(), missing},
         1,
         "error: read score " + missing + ": No such file or directory\n"},
        {{"labels", empty.path().string(), VELMORA_LA_SCORE},
         1,
         "error: no installed language module for vi\n"},
        {{"compile", empty.path().string(), VELMORA_LA_SCORE},
         1,
         "error: no installed language module for vi\n"},
        {{"language", plugins_dir().string(), "--plugin", "lang.vi.x"},
         1,
         "error: language module missing: lang.vi.x\n"},
        {{"language", plugins_dir().string(), "--tag", "vi"}, 2, ""},
        {{"labels", plugins_dir().string()}, 2, ""},
    };
    for (const Case& c : cases) {
        const ProbeRun run = probe(c.words);
        // The command word is added to the message because the cases share this one line. EXPECT
        // lets the remaining cases run after a mismatch.
        EXPECT_EQ(run.status, c.status) << c.words.front();
        EXPECT_EQ(run.out, c.out) << c.words.front();
    }
}

}  // namespace
}  // namespace velmora::testlang
