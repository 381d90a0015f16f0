/*
 * Checks the icon code points from three sides: their UTF-8 bytes and styled text, the panics
 * raised for a code point out of range or a context without a toolkit, and the icon of each edit
 * tool. The panic cases each run on a named thread, because the record file is found again by that
 * thread's name.
 */
#include "velmora/foundation/ph_icon.hpp"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "velmora/base/thread.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/diagnostics/thread_diagnostic.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/tools.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::foundation {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(PhIcon, Utf8IsThreeBytesStartingEE) {
    struct Case {
        char32_t code_point;
        std::vector<std::uint8_t> utf8;
    };
    // Three-byte UTF-8 splits the 16 bits 4 + 6 + 6. U+E1DC gives 0xE0 | 0xE = 0xEE, 0x80 | 0x07 =
    // 0x87 and 0x80 | 0x1C = 0x9C, and the shared top digit E keeps the first byte the same for
    // the whole range.
    const Case cases[] = {
        {0xE000, {0xEE, 0x80, 0x80}},
        {0xE1DC, {0xEE, 0x87, 0x9C}},
        {0xEFFF, {0xEE, 0xBF, 0xBF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytes_of(PhIcon(c.code_point).utf8()), c.utf8)
            << std::hex << static_cast<unsigned>(c.code_point);
    }
}

TEST(PhIcon, IconSizeIsTheGlyphInThePhosphorFamily) {
    const StyledText t = kIconPlay.icon_size(15.0f);
    EXPECT_EQ(t.text, std::string(kIconPlay.utf8()));
    EXPECT_EQ(t.style, (TextStyle{FontFamily::Phosphor, 15.0f}));
}

// The icon check and the toolkit check are programming faults: each ends in
// a panic whose record holds the text, with nothing on standard error.
TEST(FoundationFaults, AreRecordedPanics) {
    const test_support::ScratchFolder data;
    // The folder must be set before the first fault, as the records are read back from under it.
    diagnostics::set_panic_data_dir(data.path());
    struct Case {
        std::string thread;
        std::function<void()> fault;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"velmora-icon", [] { (void)PhIcon(char32_t{0xF000}); },
         "panic: icon code point U+F000 lies outside U+E000..U+EFFF\n"},
        {"velmora-toolkit",
         [] {
             ImGuiContext* ctx = ImGui::CreateContext();
             // The fault leaves this lambda by an exception, so the context is destroyed by a
             // guard that also runs during unwinding.
             const auto destroy = std::unique_ptr<ImGuiContext, void (*)(ImGuiContext*)>(
                 ctx, [](ImGuiContext* c) { ImGui::DestroyContext(c); });
             (void)toolkit();
         },
         "panic: the ImGui context has no toolkit: call set_up_context\n"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> unwound;
        ::testing::internal::CaptureStderr();
        std::thread t = base::spawn_named_thread(c.thread, [&] {
            // An exception that escaped the thread's function would end the whole test program, so
            // the unwind is caught here and its message kept for the check after the join.
            try {
                c.fault();
            } catch (const diagnostics::PanicUnwind& unwind) {
                unwound = unwind.message();
            }
        });
        // Joining first makes it sound to read unwound, which the thread writes by reference, and
        // ensures that the fault has finished before the capture ends.
        t.join();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.thread;
        EXPECT_TRUE(unwound) << c.thread;
        std::ifstream in(
            diagnostics::panics_folder(data.path()) /
            diagnostics::diagnostic_file_name(c.thread, std::chrono::system_clock::now()));
        // A file that could not be opened reads as an empty string, so a missing record fails the
        // search below.
        const std::string record{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
        EXPECT_NE(record.find(c.text), std::string::npos) << c.thread << ": " << record;
    }
}

TEST(EditTool, IconsInButtonOrder) {
    // The loop runs to kEditTools.size(), so this list needs an entry for each tool, in the same
    // order.
    const char32_t expected[] = {0xE1DC, 0xE3B4, 0xE21E, 0xEAE0, 0xEB00};
    for (std::size_t i = 0; i < kEditTools.size(); ++i) {
        EXPECT_EQ(edit_tool_icon(kEditTools[i]).code_point(), expected[i]) << i;
    }
}

}  // namespace
}  // namespace velmora::foundation
