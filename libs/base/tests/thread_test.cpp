#include <gtest/gtest.h>

#include <pthread.h>

#include <string>

#include "velmora/base/thread.hpp"

namespace vb = velmora::base;

namespace {

std::string os_name_of_this_thread() {
    char buffer[64] = {};
    ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
    return buffer;
}

}  // namespace

TEST(ThreadName, OsNameIsCutToFifteenBytes) {
    EXPECT_EQ(vb::os_thread_name("velmora-fs"), "velmora-fs");
    EXPECT_EQ(vb::os_thread_name("quorvantel-studio-stdin"), "quorvantel-stud");
    EXPECT_EQ(vb::os_thread_name("velmora-preview"), "velmora-preview");
    // A three-byte "ử" that would straddle the limit is left out whole.
    EXPECT_EQ(vb::os_thread_name("velmora-th\xe1\xbb\xad-xyz"), "velmora-th\xe1\xbb\xad-x");
    EXPECT_EQ(vb::os_thread_name("velmora-thuuu\xe1\xbb\xad"), "velmora-thuuu");
}

TEST(ThreadName, NamedThreadKeepsItsFullName) {
    std::string os_name;
    std::string full_name;
    std::string fixed_name;
    std::thread t = vb::spawn_named_thread("quorvantel-studio-stdin", [&] {
        os_name = os_name_of_this_thread();
        full_name = std::string(vb::current_thread_name());
        fixed_name = vb::current_thread_name_signal_safe();
    });
    t.join();
    EXPECT_EQ(os_name, "quorvantel-stud");
    EXPECT_EQ(full_name, "quorvantel-studio-stdin");
    EXPECT_EQ(fixed_name, "quorvantel-studio-stdin");

    std::string unnamed = "?";
    std::string unnamed_fixed = "?";
    std::thread plain([&] {
        unnamed = std::string(vb::current_thread_name());
        unnamed_fixed = vb::current_thread_name_signal_safe();
    });
    plain.join();
    EXPECT_EQ(unnamed, "");
    EXPECT_EQ(unnamed_fixed, "");
}

TEST(ThreadName, FixedCopyIsCutBetweenCharacters) {
    // 126 ASCII bytes and a three-byte "ử": the character would end past the
    // 127 bytes the copy keeps, so it is left out whole.
    const std::string name = std::string(126, 'a') + "\xe1\xbb\xad";
    std::string fixed_name;
    std::thread t =
        vb::spawn_named_thread(name, [&] { fixed_name = vb::current_thread_name_signal_safe(); });
    t.join();
    EXPECT_EQ(fixed_name, std::string(126, 'a'));
}
