#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The Sinsy phone set: the phone names a note's phones may use.
namespace velmora::phoneme {

// The 40 engine phonemes as a set, built on first use (once, safely from
// any thread) and read-only afterwards. Membership is exact, case-sensitive
// byte equality.
const std::unordered_set<std::string_view>& SINSY_PHONE_SET();

// Copies of the phones that are not in the set, in input order, repeats
// kept; empty when every phone is valid.
std::vector<std::string> validate_sinsy_phones(std::span<const std::string> phones);

}  // namespace velmora::phoneme
