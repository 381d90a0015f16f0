/*
 * Checks an error's message, cause, quoting, copying and debug dump with tables of named rows,
 * each run as its own test. Every table pairs an error, or the text put into one, with the exact
 * strings expected from it, so a changed wording must be changed here too. The chain tests follow
 * causes from the outermost error down and repeat the walk on a copy after its original is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "quorvantel/error/error.hpp"

namespace {

using namespace quorvantel::error;

// Which alternative of Cause a row expects; the test checks the value behind it separately.
enum class CauseKind { None, Io, Inner };

struct DisplayCase {
    const char* name;
    Error error;
    std::string display;
    CauseKind cause;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of the raw bytes of the struct. The other case types have one for the same reason.
void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name;
}

// An errc always maps to the generic category, which the debug rows rely on.
std::error_code io(std::errc code) {
    return std::make_error_code(code);
}

// The shared inner error: every Inner row of display_cases() must wrap this one, because the test
// compares the cause found with it.
const Error kTiming = InvalidTiming{"labels produce no acoustic frames"};

// One row for each alternative of Error::Kind, in the same order. The compiler does not enforce
// this, so a new variant needs its row added by hand.
std::vector<DisplayCase> display_cases() {
    return {
        {"LabelRead", LabelRead{"songs/a.lab", io(std::errc::no_such_file_or_directory)},
         "failed to read label file songs/a.lab", CauseKind::Io},
        {"OutputWrite", OutputWrite{"wav", "out/a.wav", io(std::errc::permission_denied)},
         "failed to write wav output out/a.wav", CauseKind::Io},
        {"LabelParse", LabelParse{"input:3", "timestamps must be integers"},
         "invalid label at input:3: timestamps must be integers", CauseKind::None},
        {"UnsupportedPhoneme", UnsupportedPhoneme{"input:1", "a\"b"},
         R"(unsupported phoneme "a\"b" at input:1)", CauseKind::None},
        {"UnsupportedNote", UnsupportedNote{"velmora.language/v2:row:3", "H4"},
         R"(unsupported Sinsy note "H4" at velmora.language/v2:row:3)", CauseKind::None},
        {"InvalidTiming", InvalidTiming{"cached timing is not continuous at row 1"},
         "invalid timing: cached timing is not continuous at row 1", CauseKind::None},
        {"TimingModelUnavailable", TimingModelUnavailable{},
         "timing model is unavailable; reload without timing only supports TimingMode::UseScore",
         CauseKind::None},
        {"SingerMetadata", SingerMetadata{"bottom_key is missing"},
         "invalid singer metadata: bottom_key is missing", CauseKind::None},
        {"NativeRuntimeLoad", NativeRuntimeLoad{"/opt/ort/libonnxruntime.so.1", "not found"},
         "failed to load ONNX Runtime from /opt/ort/libonnxruntime.so.1: not found",
         CauseKind::None},
        {"ModelLoad", ModelLoad{"pitch", "voice/p.bin", "bad header"},
         "failed to load pitch model voice/p.bin: bad header", CauseKind::None},
        {"ModelContract", ModelContract{"timing", "missing input"},
         "timing model contract violation: missing input", CauseKind::None},
        {"Inference", Inference{"vocoder", "runtime says no"},
         "vocoder inference failed: runtime says no", CauseKind::None},
        {"OutputShape", OutputShape{"melspec", "[1, 100]", "[1, 99]"},
         "melspec output shape mismatch: expected [1, 100], got [1, 99]", CauseKind::None},
        {"NonFiniteOutput", NonFiniteOutput{"pitch"}, "non-finite output from pitch",
         CauseKind::None},
        {"Cancelled", Cancelled{}, "render cancelled", CauseKind::None},
        {"PhraseRender", PhraseRender{3, 120, 245, kTiming}, "failed to render phrase 3 (120..245)",
         CauseKind::Inner},
        {"TimingApplication", TimingApplication{kTiming},
         "failed to apply song-wide timing corrections", CauseKind::Inner},
        {"ArithmeticOverflow", ArithmeticOverflow{"rounding frame ticks"},
         "arithmetic overflow while rounding frame ticks", CauseKind::None},
    };
}

class ErrorDisplay : public testing::TestWithParam<DisplayCase> {};

TEST_P(ErrorDisplay, ShowsItsTextAndCause) {
    const DisplayCase& c = GetParam();
    EXPECT_EQ(c.error.display(), c.display);
    // The fmt formatter is a separate path to the same text, so it is checked as well.
    EXPECT_EQ(fmt::format("{}", c.error), c.display);
    // Held by value, but an inner cause still points into c.error, which the test parameter keeps
    // alive.
    const Cause cause = c.error.source();
    switch (c.cause) {
        case CauseKind::None:
            EXPECT_TRUE(std::holds_alternative<std::monostate>(cause));
            break;
        case CauseKind::Io:
            // ASSERT and not EXPECT: going on with the wrong alternative would make std::get throw
            // on the next line.
            ASSERT_TRUE(std::holds_alternative<std::error_code>(cause));
            // An error_code converts to true only when its value is nonzero, so this rejects an
            // empty "no error" code.
            EXPECT_TRUE(std::get<std::error_code>(cause));
            break;
        case CauseKind::Inner:
            ASSERT_TRUE(std::holds_alternative<const Error*>(cause));
            // Compared by value, since the box holds its own copy and its address differs from
            // that of kTiming.
            EXPECT_EQ(*std::get<const Error*>(cause), kTiming);
            break;
    }
}

// The generator turns row names into test names, so they must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(engine_error, ErrorDisplay, testing::ValuesIn(display_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Phonemes and notes come from files and modules: their quoted form must not
// let control characters through to logs and terminals.
struct QuotedCase {
    const char* name;
    std::string phoneme;
    // The expected quoted form including its outer quotes; the test adds only the text around it.
    std::string shown;
};

void PrintTo(const QuotedCase& c, std::ostream* os) {
    *os << c.name;
}

class ErrorQuotedForm : public testing::TestWithParam<QuotedCase> {};

TEST_P(ErrorQuotedForm, EscapesQuotesBackslashesAndControls) {
    const Error e = UnsupportedPhoneme{"input:7", GetParam().phoneme};
    EXPECT_EQ(e.display(), "unsupported phoneme " + GetParam().shown + " at input:7");
}

// The raw strings hold the backslashes literally. The Nul row gives the length 3 because a plain C
// string would end at the zero byte and test only "a".
INSTANTIATE_TEST_SUITE_P(engine_error, ErrorQuotedForm,
                         testing::Values(QuotedCase{"Quote", "a\"b", R"("a\"b")"},
                                         QuotedCase{"Backslash", "a\\b", R"("a\\b")"},
                                         QuotedCase{"Tab", "a\tb", R"("a\tb")"},
                                         QuotedCase{"LineFeedFakingALine", "a\nERROR forged line",
                                                    R"("a\nERROR forged line")"},
                                         QuotedCase{"CarriageReturn", "a\rb", R"("a\rb")"},
                                         QuotedCase{"Escape", "a\x1b[31mred",
                                                    R"("a\u{1b}[31mred")"},
                                         QuotedCase{"Nul", std::string("a\0b", 3), R"("a\u{0}b")"},
                                         QuotedCase{"Mixed", "\"\t\x1b\n", R"("\"\t\u{1b}\n")"},
                                         QuotedCase{"Letters", "ệ", "\"ệ\""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cause chains: each wrapped error leads to the next; a copy owns its own
// chain and outlives the original.
struct ChainCase {
    const char* name;
    Error error;
    std::vector<std::string> chain;  // display texts, outermost first
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

// The last text of a chain may be no engine error at all: PhraseOverRead ends with the system's
// message, taken from io() so that the row does not depend on the platform's wording.
std::vector<ChainCase> chain_cases() {
    // Local on purpose without harm: the PhraseRender row boxes a copy, so the returned table does
    // not refer to it.
    const Error read = LabelRead{"a.lab", io(std::errc::no_such_file_or_directory)};
    return {
        {"PhraseOverTimingOverInvalid",
         PhraseRender{3, 120, 245, TimingApplication{kTiming}},
         {"failed to render phrase 3 (120..245)", "failed to apply song-wide timing corrections",
          "invalid timing: labels produce no acoustic frames"}},
        {"PhraseOverRead",
         PhraseRender{0, 0, 1, read},
         {"failed to render phrase 0 (0..1)", "failed to read label file a.lab",
          io(std::errc::no_such_file_or_directory).message()}},
        {"Cancelled", Cancelled{}, {"render cancelled"}},
    };
}

// Returns the display texts from the outside in. For a phrase error over a label read error it
// adds the phrase text, then the read text, then the message of the error code, and stops.
std::vector<std::string> walk_chain(const Error& error) {
    std::vector<std::string> texts;
    const Error* current = &error;
    while (current != nullptr) {
        texts.push_back(current->display());
        const Cause cause = current->source();
        // Cleared first, so that the loop ends unless an inner error is found below.
        current = nullptr;
        if (const auto* inner = std::get_if<const Error*>(&cause)) {
            // The pointer leads into the error being walked and not into the local cause, so it
            // stays valid in the next round.
            current = *inner;
        } else if (const auto* code = std::get_if<std::error_code>(&cause)) {
            // An error code has no cause of its own, so its message closes the chain.
            texts.push_back(code->message());
        }
    }
    return texts;
}

class ErrorCauseChain : public testing::TestWithParam<ChainCase> {};

TEST_P(ErrorCauseChain, WalksToTheInnermostCause) {
    EXPECT_EQ(walk_chain(GetParam().error), GetParam().chain);

    // Held on the heap so that the original can be destroyed in the middle of the test.
    auto original = std::make_unique<Error>(GetParam().error);
    const Error copy = *original;
    EXPECT_EQ(copy, *original);
    // Equal values would not reveal a shared inner error, so the addresses are compared. Rows that
    // are not a PhraseRender, such as Cancelled, skip this step.
    if (const auto* phrase = copy.get_if<PhraseRender>()) {
        EXPECT_NE(&phrase->source.get(), &original->get_if<PhraseRender>()->source.get());
    }
    // With the original gone, the second walk passes only if the copy owns every error in its
    // chain.
    original.reset();
    EXPECT_EQ(walk_chain(copy), GetParam().chain);
}

INSTANTIATE_TEST_SUITE_P(engine_error, ErrorCauseChain, testing::ValuesIn(chain_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct DebugCase {
    const char* name;
    Error error;
    std::string debug;
};

void PrintTo(const DebugCase& c, std::ostream* os) {
    *os << c.name;
}

class ErrorDebugForm : public testing::TestWithParam<DebugCase> {};

// The four rows cover the shapes of the dump: no fields, quoted texts, a nested error code, and
// numbers with a nested error.
TEST_P(ErrorDebugForm, NamesTheVariantAndItsFields) {
    EXPECT_EQ(GetParam().error.debug(), GetParam().debug);
}

// The LabelRead row spells out the code and message for a missing file, so unlike chain_cases() it
// depends on the platform's own values. Adjacent raw strings are joined, so each long dump is one
// line of text.
INSTANTIATE_TEST_SUITE_P(
    engine_error, ErrorDebugForm,
    testing::Values(DebugCase{"Cancelled", Cancelled{}, "Cancelled"},
                    DebugCase{"UnsupportedPhoneme", UnsupportedPhoneme{"input:1", "a\"b"},
                              R"(UnsupportedPhoneme { location: "input:1", phoneme: "a\"b" })"},
                    DebugCase{
                        "LabelRead", LabelRead{"a.lab", io(std::errc::no_such_file_or_directory)},
                        R"(LabelRead { path: "a.lab", source: Os { category: "generic", code: 2, )"
                        R"(message: "No such file or directory" } })"},
                    DebugCase{"PhraseRender",
                              PhraseRender{3, 120, 245, ArithmeticOverflow{"rounding frame ticks"}},
                              R"(PhraseRender { phrase_index: 3, start: 120, end: 245, source: )"
                              R"(ArithmeticOverflow { operation: "rounding frame ticks" } })"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
