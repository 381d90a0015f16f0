/*
 * Checks that three views of the supported phones agree: the list written out here, the engine's
 * own list, and the set that validation uses. The later tests cover single lookups, the order of
 * rejected phones, and validation called from several threads.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velmora/language/validation.hpp"
#include "velmora/phoneme/validate.hpp"

namespace velmora::phoneme {
namespace {

TEST(sinsy_phone_set, HoldsTheFortyEnginePhonemes) {
    // The phone names as the editor lists them, in its own order.
    const std::set<std::string_view> listed{
        "a",  "i",  "u",  "e",  "o", "k",  "g",  "s", "z",  "sh", "j",   "t",  "d",  "ch",
        "ts", "n",  "h",  "f",  "b", "p",  "m",  "y", "r",  "w",  "ky",  "gy", "ny", "hy",
        "my", "ry", "by", "py", "v", "dy", "ty", "N", "cl", "br", "pau", "sil"};
    // A `std::set` drops duplicates, so a name typed twice above would leave 39 and fail here.
    ASSERT_EQ(listed.size(), 40u);
    const std::set<std::string_view> engine(language::kEnginePhonemes.begin(),
                                            language::kEnginePhonemes.end());
    EXPECT_EQ(listed, engine);
    // Going through ordered sets compares membership only; the order in which either source lists
    // its phones does not matter.
    const std::set<std::string_view> set(SINSY_PHONE_SET().begin(), SINSY_PHONE_SET().end());
    EXPECT_EQ(set, engine);
}

TEST(sinsy_phone_set, AgreesWithTheEngineCheck) {
    // Near misses of real phones: wrong case, an added space, the empty text and a longer name.
    // Only agreement is tested here; the list above settles which texts belong.
    for (std::string_view text :
         {"a", "N", "n", "A", "pau", "Pau", "sil", "br", "", " a", "a ", "kya", "xx", "cl"}) {
        EXPECT_EQ(SINSY_PHONE_SET().contains(text), language::is_engine_phoneme(text)) << text;
    }
}

TEST(sinsy_phone_set, ValidationKeepsRepeatsInOrder) {
    const std::vector<std::string> phones{"x", "k", "A", "x", "a", "A"};
    // "k" and "a" are dropped, and the second "x" and "A" are kept rather than merged.
    EXPECT_EQ(validate_sinsy_phones(phones), (std::vector<std::string>{"x", "A", "x", "A"}));
    EXPECT_TRUE(validate_sinsy_phones(std::vector<std::string>{"k", "a", "N"}).empty());
    EXPECT_TRUE(validate_sinsy_phones({}).empty());
}

// The set is built by whichever thread touches it first; eight do at once.
TEST(sinsy_phone_set, FirstUseFromEightThreads) {
    std::vector<std::vector<std::string>> results(8);
    {
        // Leaving this scope joins every `std::jthread`, so `results` is complete before it is
        // read below.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < results.size(); ++t) {
            threads.emplace_back([&results, t] {
                // Each thread writes only its own element and the vector is never resized
                // meanwhile, so no lock is needed.
                results[t] = validate_sinsy_phones(std::vector<std::string>{"k", "q", "a"});
            });
        }
    }
    for (const auto& r : results) {
        EXPECT_EQ(r, std::vector<std::string>{"q"});
    }
    EXPECT_EQ(SINSY_PHONE_SET().size(), 40u);
}

}  // namespace
}  // namespace velmora::phoneme
