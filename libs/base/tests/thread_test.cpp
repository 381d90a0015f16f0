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
    std::thread t = vb::spawn_named_thread("quorvantel-studio-stdin", [&] {
        os_name = os_name_of_this_thread();
        full_name = std::string(vb::current_thread_name());
    });
    t.join();
    EXPECT_EQ(os_name, "quorvantel-stud");
    EXPECT_EQ(full_name, "quorvantel-studio-stdin");

    std::string unnamed = "?";
    std::thread plain([&] { unnamed = std::string(vb::current_thread_name()); });
    plain.join();
    EXPECT_EQ(unnamed, "");
}
