/*
 * Checks the BLAKE3, SHA-256 and file hashing helpers by comparing digests as hex text. Expected
 * values come from a JSON file of official vectors, fixed strings, the sha256sum command, or a
 * second route through the same helpers, such as one call against many updates. The generated
 * inputs are deterministic, so a failing length can be reproduced. The streaming tests also keep
 * using a hasher after it has given a digest, which the hasher must allow.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace vb = velmora::base;

namespace {

// Standard output of a shell command.
std::string run_and_read(const std::string& command) {
    // Stays empty if the pipe cannot be opened, so a caller comparing it with a digest gets a
    // failed expectation.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    std::size_t n;
    // The count from fread sets how much is appended, because the last block is usually shorter
    // than the buffer.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// The official vectors hash the bytes 0, 1, ..., 250, 0, 1, ... of each length.
std::string vector_input(std::size_t length) {
    std::string input(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // Length 252 ends with the bytes 250, 0. Values above 127 keep their bit pattern through
        // the cast, whether or not char is signed.
        input[i] = static_cast<char>(i % 251);
    }
    return input;
}

struct Blake3Case {
    std::size_t input_len;
    std::string hash;  // the first 32 bytes of the extended output
};

std::vector<Blake3Case> load_vectors() {
    auto text = vb::read_file(VELMORA_BLAKE3_VECTORS);
    if (!text) {
        // A non-fatal failure is used because fatal gtest assertions need a void function. The
        // caller then gets an empty list and the test is already marked as failed.
        ADD_FAILURE() << text.error().display();
        return {};
    }
    std::vector<Blake3Case> cases;
    const nlohmann::json vectors = nlohmann::json::parse(*text);
    for (const auto& entry : vectors.at("cases")) {
        // Two hex digits encode one byte, so 64 characters keep the first 32 bytes.
        cases.push_back({entry.at("input_len").get<std::size_t>(),
                         entry.at("hash").get<std::string>().substr(0, 64)});
    }
    return cases;
}

}  // namespace

TEST(Blake3Hash, MatchesTheOfficialVectorsInOneUpdate) {
    auto cases = load_vectors();
    // Without this floor, an empty or badly truncated list would let the loop below pass without
    // comparing much.
    ASSERT_GE(cases.size(), 20u);
    for (const auto& c : cases) {
        EXPECT_EQ(vb::blake3_hex(vector_input(c.input_len)), c.hash) << "length " << c.input_len;
    }
}

TEST(Blake3Hash, MatchesTheOfficialVectorsFedInOddPieces) {
    // Piece sizes that straddle block (64), chunk (1024) and SIMD batch
    // boundaries at varying offsets.
    const std::vector<std::size_t> pieces = {1, 63, 65, 7, 1023, 1025, 3, 2048, 4097, 129};
    for (const auto& c : load_vectors()) {
        std::string input = vector_input(c.input_len);
        vb::Blake3Hasher hasher;
        std::size_t at = 0;
        // The sizes repeat in turn and the last piece is cut to what remains. For length 1024 the
        // pieces are 1, 63, 65, 7 and then 888 of the 1023. Length 0 makes no update at all.
        for (std::size_t i = 0; at < input.size(); ++i) {
            std::size_t n = std::min(pieces[i % pieces.size()], input.size() - at);
            hasher.update(std::string_view(input).substr(at, n));
            at += n;
        }
        EXPECT_EQ(hasher.finish_hex(), c.hash) << "length " << c.input_len;
    }
}

TEST(Blake3Hash, FinishingLeavesTheStateUsable) {
    std::string input = vector_input(5000);
    vb::Blake3Hasher hasher;
    hasher.update(std::string_view(input).substr(0, 2500));
    const std::string half = hasher.finish_hex();
    // The copy is taken after a digest was made, and must stay at 2500 bytes while the original
    // goes on to 5000.
    vb::Blake3Hasher fork = hasher;
    hasher.update(std::string_view(input).substr(2500));
    EXPECT_EQ(half, vb::blake3_hex(input.substr(0, 2500)));
    EXPECT_EQ(hasher.finish_hex(), vb::blake3_hex(input));
    EXPECT_EQ(fork.finish_hex(), half);
    hasher.reset();
    EXPECT_EQ(hasher.finish_hex(), vb::blake3_hex(""));
}

// The first digests of a process, made on several threads at once, agree
// and race on nothing (each test case runs in a process of its own).
TEST(Blake3Hash, FirstDigestsOnSeveralThreadsAtOnce) {
    const std::string input = vector_input(5000);
    constexpr std::size_t kThreads = 4;
    std::barrier start(kThreads);
    std::vector<std::string> digests(kThreads);
    {
        // Each thread writes its own element, and the jthreads join when this block ends, so the
        // digests are complete before they are compared.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                digests[t] = vb::blake3_hex(input);
            });
        }
    }
    EXPECT_EQ(digests, std::vector<std::string>(kThreads, digests.front()));
}

TEST(Blake3Hash, Framings) {
    using namespace std::string_literals;
    EXPECT_EQ(vb::blake3_hex(""),
              "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    EXPECT_EQ(vb::blake3_hex_concat({"track", "stem", "key"}), vb::blake3_hex("trackstemkey"));
    EXPECT_EQ(vb::blake3_hex_concat({}), vb::blake3_hex(""));
    // Each part gets its own NUL, even the empty one: a, NUL, NUL, b, c, NUL. The s suffix keeps
    // those NULs in the expected string, which a plain C string would cut at the first.
    EXPECT_EQ(vb::blake3_hex_nul_terminated({"a", "", "bc"}), vb::blake3_hex("a\0\0bc\0"s));
    EXPECT_EQ(vb::blake3_hex_nul_terminated({}), vb::blake3_hex(""));
    vb::Blake3Hasher mixed;
    mixed.update_nul_terminated("selected_f0").update("\x01\x02"s);
    EXPECT_EQ(mixed.finish_hex(), vb::blake3_hex("selected_f0\0\x01\x02"s));
}

TEST(Sha256Hash, KnownDigests) {
    EXPECT_EQ(vb::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(vb::sha256_hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    vb::Sha256Hasher hasher;
    // An empty update must leave the digest unchanged, and asking for the digest of "a" must not
    // stop "bc" from extending it to "abc".
    hasher.update("a").update("");
    EXPECT_EQ(hasher.finish_hex(), vb::sha256_hex("a"));
    hasher.update("bc");
    EXPECT_EQ(hasher.finish_hex(), vb::sha256_hex("abc"));
}

TEST(FileHash, StreamedFileMatchesTheSystemTools) {
    velmora::test_support::ScratchFolder dir;
    const auto path = dir.path() / "three-mib.bin";
    // The extra 17 bytes keep the size off any power-of-two buffer boundary, so the last read is a
    // partial one.
    std::string contents(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) {
        // Keeps the low byte of the shifted product: i = 1 gives 324027, which becomes 0xBB.
        contents[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is hashed.
    std::ofstream(path, std::ios::binary)
        .write(contents.data(), static_cast<std::streamsize>(contents.size()));

    auto sha = vb::hash_file_hex(path, vb::HashAlgorithm::Sha256);
    ASSERT_TRUE(sha) << sha.error().display();
    // The tool prints the digest followed by the file name, so just the first 64 characters are
    // compared.
    EXPECT_EQ(*sha, run_and_read("sha256sum '" + path.string() + "'").substr(0, 64));
    EXPECT_EQ(*sha, vb::sha256_hex(contents));

    auto b3 = vb::hash_file_hex(path, vb::HashAlgorithm::Blake3);
    ASSERT_TRUE(b3) << b3.error().display();
    EXPECT_EQ(*b3, vb::blake3_hex(contents));
}

TEST(FileHash, MissingFileIsAnOpenError) {
    velmora::test_support::ScratchFolder dir;
    auto result = vb::hash_file_hex(dir.path() / "absent", vb::HashAlgorithm::Blake3);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().op, vb::FsOp::Open);
    EXPECT_EQ(result.error().cause, std::errc::no_such_file_or_directory);
}
