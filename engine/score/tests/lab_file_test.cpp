/*
 * Reads label files from disk through Score::from_lab_file and checks which ones load and which
 * error the others give. Each case names a kind of content; the test creates that at a path in a
 * scratch folder, reads it, and expects a parsed score, a parse error that names the path and
 * line, or a LabelRead error that holds the path and a system error code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>

#include "quorvantel/score/score.hpp"
#include "velmora/base/fd_write.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using quorvantel::error::LabelRead;
using quorvantel::score::Score;

// Decides both what is put at the path and which result is expected: Text must load, BadText must
// fail in the parser, and the rest must fail as reads.
enum class Content { Missing, Text, BadText, InvalidUtf8, OverLimit, Folder };

struct FileCase {
    const char* name;
    Content content;
    std::string text;
    std::error_code failure;  // meaningful when the read fails
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class LabelFile : public testing::TestWithParam<FileCase> {
  protected:
    // GoogleTest builds a new fixture object for each case, so no case sees a file made through
    // another one's folder object.
    const velmora::test_support::ScratchFolder dir_;
};

TEST_P(LabelFile, ReadsWholeUtf8FilesAndRefusesOthers) {
    const FileCase& c = GetParam();
    const fs::path path = dir_ / "song.lab";
    switch (c.content) {
        case Content::Missing:
            break;
        case Content::Text:
        case Content::BadText:
        case Content::InvalidUtf8:
            // Binary mode keeps "\r\n" and the 0xFF byte as written. The temporary stream closes
            // at the end of the statement, so the text is on disk before the read.
            std::ofstream(path, std::ios::binary) << c.text;
            break;
        case Content::OverLimit:
            // Sparse: nothing of it is ever read.
            std::ofstream(path, std::ios::binary) << "0 1 xx-a+xx/E:C4]\n";
            // One byte over 256 MiB. The file begins with a valid label line, so the size is what
            // must cause the refusal.
            fs::resize_file(path, 256ULL * 1024 * 1024 + 1);
            break;
        case Content::Folder:
            fs::create_directories(path);
            break;
    }
    const auto score = Score::from_lab_file(path);
    if (c.content == Content::Text) {
        ASSERT_TRUE(score.has_value()) << score.error().display();
        EXPECT_EQ(score->labels.size(), 2U);
        return;
    }
    ASSERT_FALSE(score.has_value());
    if (c.content == Content::BadText) {
        EXPECT_EQ(score.error().display(),
                  "invalid label at " + path.string() + ":2: label duration must be positive");
        return;
    }
    // Read failures are told apart from parse failures by type, so the code is compared as a value
    // and not through message text.
    const auto* read = score.error().get_if<LabelRead>();
    ASSERT_NE(read, nullptr) << score.error().display();
    EXPECT_EQ(read->path, path);
    EXPECT_EQ(read->source, c.failure) << read->source.message();
    EXPECT_EQ(score.error().display(), "failed to read label file " + path.string());
}

// Only the Readable and ParseFailureNamesThePath cases leave the error code empty, since neither
// ends in a read error. The 0xFF byte in NotUtf8 can never occur in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    engine_labels, LabelFile,
    testing::Values(
        FileCase{"Readable", Content::Text, "0 1 xx-a+xx/E:C4]\r\n1 2 xx-i+xx/E:C4]", {}},
        FileCase{"ParseFailureNamesThePath", Content::BadText, "0 1 xx-a+xx/E:C4]\n1 1 x\n", {}},
        FileCase{"Missing", Content::Missing, "",
                 std::make_error_code(std::errc::no_such_file_or_directory)},
        FileCase{"NotUtf8", Content::InvalidUtf8, "0 1 xx-a+xx/E:C4]\xff\n",
                 std::make_error_code(std::errc::illegal_byte_sequence)},
        FileCase{"LargerThan256MiB", Content::OverLimit, "",
                 std::make_error_code(std::errc::file_too_large)},
        FileCase{"Folder", Content::Folder, "",
                 make_error_code(velmora::base::IoErrc::NotRegularFile)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
