/*
 * Checks that inference metric rows are rendered as CSV and appended to a zstd file as whole
 * frames. Rows come from one helper with mostly fixed columns, are appended to a path in a scratch
 * folder, and the raw bytes are then read back and decoded, so that the text and the number of
 * frames can both be compared. The last two tests fork: one to cut a write short, one to have two
 * writers on the same file. Their children report by exit status alone, because a gtest failure in
 * a child does not reach the parent.
 */
#include "velmora/diagnostics/ipm_metrics.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <csignal>

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::diagnostics {
namespace {

namespace fs = std::filesystem;
using studio::InferenceProcess;
using velmora::test_support::ScratchFolder;

std::string read_bytes(const fs::path& path) {
    // Binary mode hands the compressed bytes over unchanged. A file that cannot be opened reads as
    // an empty string, so it shows up as a mismatch in the caller.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Decoded {
    std::string text;
    std::size_t frames = 0;
};

// The file through libzstd's streaming decoder, which reads concatenated
// frames as `zstd -dc` does; counts the frames it finished.
Decoded decode(const std::string& bytes) {
    Decoded out;
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    std::vector<char> chunk(ZSTD_DStreamOutSize());
    while (in.pos < in.size) {
        ZSTD_outBuffer buffer{chunk.data(), chunk.size(), 0};
        // A result of 0 means a frame is complete and flushed, and the next call starts on the
        // following frame with the same context. A frame cut short runs out of input with a
        // non-zero result, so it is not counted.
        const std::size_t rest = ZSTD_decompressStream(context, &buffer, &in);
        if (ZSTD_isError(rest) != 0U) {
            // ASSERT_* cannot be used in a function that returns a value; the break still reaches
            // the call that frees the context.
            ADD_FAILURE() << ZSTD_getErrorName(rest);
            break;
        }
        out.text.append(chunk.data(), buffer.pos);
        if (rest == 0) {
            ++out.frames;
        }
    }
    ZSTD_freeDCtx(context);
    return out;
}

// Only the device, the time and the process vary. The fixed 2, 300 and 9 are the three columns
// between the process letter and the time, and the default process is written as "p".
InferenceMetricRow row(std::string device, std::uint64_t elapsed_us,
                       InferenceProcess process = InferenceProcess::Pitch) {
    return InferenceMetricRow{
        "quorvantel@0.1.0-beta.1", std::move(device), process, 2, 300, 9, elapsed_us};
}

TEST(RenderMetrics, CsvFieldsAndRows) {
    struct Case {
        std::string field;
        std::string written;
    };
    // A comma, a quote, a line feed or a carriage return puts the field in quotes, and inner
    // quotes are doubled. An empty field stays bare.
    const std::vector<Case> cases = {
        {"cpu", "cpu"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
    };
    for (const Case& c : cases) {
        // Starting from "x" shows that the field is appended and that earlier text is kept.
        std::string out = "x";
        write_csv_field(out, c.field);
        EXPECT_EQ(out, "x" + c.written) << c.field;
    }
    struct Line {
        InferenceMetricRow row;
        std::string line;
    };
    // Microseconds are written as milliseconds with three decimals, so 7 becomes 0.007 and 12345
    // becomes 12.345.
    const std::vector<Line> lines = {
        {row("cpu", 999, InferenceProcess::Timing),
         "quorvantel@0.1.0-beta.1,cpu,t,2,300,9,0.999\n"},
        {row("cpu", 1000, InferenceProcess::Pitch),
         "quorvantel@0.1.0-beta.1,cpu,p,2,300,9,1.000\n"},
        {row("gpu,0", 12345, InferenceProcess::Mel),
         "quorvantel@0.1.0-beta.1,\"gpu,0\",m,2,300,9,12.345\n"},
        {row("cpu", 7, InferenceProcess::Vocoder), "quorvantel@0.1.0-beta.1,cpu,v,2,300,9,0.007\n"},
    };
    for (const Line& l : lines) {
        EXPECT_EQ(ipm_row_line(l.row), l.line);
    }
}

TEST(RenderMetrics, AppendsOneFramePerCall) {
    ScratchFolder dir;
    // The test does not make the parent folders, so the first append has to create them.
    const fs::path path = dir / "data/diagnostics/ipm.csv.zst";
    ASSERT_TRUE(append_ipm_metrics(path, std::vector{row("cpu", 999)}).has_value());
    ASSERT_TRUE(append_ipm_metrics(path, std::vector{row("a\"b", 1000)}).has_value());
    const Decoded decoded = decode(read_bytes(path));
    // Two frames but one header: the header shares the first frame with the first row.
    EXPECT_EQ(decoded.frames, 2u);
    EXPECT_EQ(decoded.text, std::string(kIpmHeader) +
                                "quorvantel@0.1.0-beta.1,cpu,p,2,300,9,0.999\n"
                                "quorvantel@0.1.0-beta.1,\"a\"\"b\",p,2,300,9,1.000\n");

    // No rows leave a non-empty file as it is.
    const std::string before = read_bytes(path);
    ASSERT_TRUE(append_ipm_metrics(path, {}).has_value());
    EXPECT_EQ(read_bytes(path), before);
}

TEST(RenderMetrics, NoRowsOnANewFileWriteTheHeader) {
    ScratchFolder dir;
    const fs::path path = dir / "ipm.csv.zst";
    ASSERT_TRUE(append_ipm_metrics(path, {}).has_value());
    const Decoded decoded = decode(read_bytes(path));
    EXPECT_EQ(decoded.frames, 1u);
    EXPECT_EQ(decoded.text, kIpmHeader);
}

TEST(RenderMetrics, FailuresAreReturned) {
    ScratchFolder dir;
    // A plain file stands where the parent folder should be, so the append must return an error
    // and leave that file's text alone.
    const fs::path blocker = dir.file("diagnostics", "a file");
    EXPECT_FALSE(append_ipm_metrics(blocker / "ipm.csv.zst", {}).has_value());
    EXPECT_EQ(read_bytes(blocker), "a file");
    // The target is itself a folder, which cannot be opened for writing.
    EXPECT_FALSE(append_ipm_metrics(dir.path(), std::vector{row("cpu", 1)}).has_value());
}

TEST(RenderMetrics, AWriteCutShortLeavesOnlyWholeFrames) {
    ScratchFolder dir;
    const fs::path path = dir / "ipm.csv.zst";
    ASSERT_TRUE(append_ipm_metrics(path, std::vector{row("cpu", 1), row("cpu", 2)}).has_value());
    ASSERT_TRUE(append_ipm_metrics(path, std::vector{row("cuda", 3)}).has_value());
    const std::string before = read_bytes(path);

    // The child may grow no file more than 16 bytes past its size, so the
    // thousand-row frame is cut part-way.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGXFSZ would end the child by default. With the signal ignored, a write past the limit
    // fails with an error that the append can return.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlim_t cap = static_cast<rlim_t>(before.size()) + 16;
        const rlimit limit{cap, cap};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<InferenceMetricRow> many;
        many.reserve(1000);
        // Differing names and times keep the compressed frame well above the 16 bytes allowed.
        for (int i = 0; i < 1000; ++i) {
            many.push_back(row(fmt::format("device {}", i), static_cast<std::uint64_t>(i) * 7919));
        }
        const auto appended = append_ipm_metrics(path, many);
        // 0 means that the append failed and the file is back at its old size.
        int code = 0;
        if (appended.has_value()) {
            code = 1;
        } else if (fs::file_size(path) != before.size()) {
            code = 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the append succeeded, 2: the frame was left cut";
    // The child compared only the size; this compares the contents.
    EXPECT_EQ(read_bytes(path), before);

    // The file must still take appends after the failure: this adds the third frame and no second
    // header.
    ASSERT_TRUE(append_ipm_metrics(path, std::vector{row("npu", 4)}).has_value());
    const Decoded decoded = decode(read_bytes(path));
    EXPECT_EQ(decoded.frames, 3u);
    EXPECT_EQ(decoded.text, std::string(kIpmHeader) +
                                "quorvantel@0.1.0-beta.1,cpu,p,2,300,9,0.001\n"
                                "quorvantel@0.1.0-beta.1,cpu,p,2,300,9,0.002\n"
                                "quorvantel@0.1.0-beta.1,cuda,p,2,300,9,0.003\n"
                                "quorvantel@0.1.0-beta.1,npu,p,2,300,9,0.004\n");
}

TEST(RenderMetrics, TwoProcessesAppendWithoutInterleaving) {
    ScratchFolder dir;
    const fs::path path = dir / "ipm.csv.zst";
    constexpr int kRowsEach = 100;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        // The file does not exist yet, so both children may race to create it and write its
        // header. Each leaves by _exit, which keeps it out of the parent's checks and the scratch
        // folder's destructor.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kRowsEach; ++i) {
                const InferenceMetricRow one = row(fmt::format("dev{}", child), i);
                // After one failure the remaining appends are skipped and the child exits with 1.
                ok = ok && append_ipm_metrics(path, std::span(&one, 1)).has_value();
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const Decoded decoded = decode(read_bytes(path));
    // 2 x 100 appends give 200 frames, since the header adds no frame of its own.
    EXPECT_EQ(decoded.frames, 2u * kRowsEach);
    std::size_t headers = 0;
    std::size_t rows = 0;
    std::size_t at = 0;
    while (at < decoded.text.size()) {
        const std::size_t end = decoded.text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        // The line keeps its newline, as kIpmHeader ends in one too.
        const std::string line = decoded.text.substr(at, end + 1 - at);
        if (line == kIpmHeader) {
            ++headers;
            EXPECT_EQ(rows, 0u);
        } else {
            // Either child's row may come next, so only the common prefix is checked.
            EXPECT_TRUE(line.starts_with("quorvantel@0.1.0-beta.1,dev")) << line;
            ++rows;
        }
        at = end + 1;
    }
    EXPECT_EQ(headers, 1u);
    EXPECT_EQ(rows, 2u * kRowsEach);
}

}  // namespace
}  // namespace velmora::diagnostics
