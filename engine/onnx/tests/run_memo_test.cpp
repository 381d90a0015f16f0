/*
 * Checks a store that keeps the outputs of model runs under a digest of the request, first through
 * a real session and then on its own. A session given an identity and a memo looks up each run
 * before the runtime is reached, so a hook that counts real runs, the memo's own counters and a
 * per-thread answer count must agree. The later tests leave sessions out: they compute keys
 * directly, then insert and find made-up entries to pin down eviction order, byte accounting and
 * use from several threads. Capacities there are derived from a measured entry, so they follow the
 * real cost of an entry rather than a fixed number.
 */
#include "quorvantel/onnx/run_memo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/tensors.hpp"
#include "support.hpp"

namespace quorvantel::onnx {
namespace {

namespace fs = std::filesystem;
using velmora::base::Digest32;

// The bytes of a run's float output.
std::vector<float> floats(const RunOutputs& outputs) {
    // A refused view is recorded as a failure and yields an empty vector. EXPECT is used because
    // ASSERT cannot return out of a function that has a result, so callers have to check the size
    // themselves.
    auto view = view_finite("vocoder", outputs, "output");
    EXPECT_TRUE(view.has_value());
    return view ? std::vector<float>(view->values.begin(), view->values.end())
                : std::vector<float>{};
}

void count_run(void* context, std::string_view, const Session&, std::span<const char* const>,
               std::span<const Value>, std::uint64_t) {
    // The context is the int whose address was given to set_run_hook. A run answered from the memo
    // does not get here, which is what lets the count tell the two apart.
    ++*static_cast<int*>(context);
}

// The basic voice's vocoder: one input [1, F, 101], one output of F x 480
// samples.
struct Vocoder {
    Session session;
    std::vector<float> frames;
    std::array<std::int64_t, 3> shape = {1, 3, 101};

    Vocoder() {
        auto loaded = load_session_with_options("vocoder",
                                                fs::path(VELMORA_TESTVOICE_DIR) / "basic" / "v.bin",
                                                1, ComputeProvider::Cpu, std::nullopt);
        // The streamed text is evaluated only if the check fails, so error() is not called on a
        // session that did load.
        EXPECT_TRUE(loaded.has_value()) << loaded.error().display();
        if (loaded) {
            session = std::move(*loaded);
        }
        // Three frames of 101 values make 303 floats, matching the shape [1, 3, 101]. Changing the
        // frame count means changing shape and this buffer together.
        frames.assign(std::size_t{3} * 101, -3.0F);
        for (std::size_t f = 0; f < 3; ++f) {
            // Only the last value of each frame differs from -3: indices 100, 201 and 302 get 220,
            // 330 and 440.
            frames[f * 101 + 100] = 220.0F + 110.0F * static_cast<float>(f);
        }
    }

    // The inputs are built anew from frames on each call, so a test can edit frames between two
    // runs and have the edit count.
    std::expected<RunOutputs, error::Error> run() {
        std::vector<Value> inputs;
        inputs.push_back(*tensor_ref("vocoder", std::span<const float>(frames), shape));
        static constexpr std::array<const char*, 1> kInputs = {"input"};
        static constexpr std::array<const char*, 1> kOutputs = {"output"};
        return run_session("vocoder", session, kInputs, inputs, kOutputs);
    }
};

// A session with a memo answers the same run again from it, with the bytes
// the run gave, without reaching the runtime; a changed input runs again;
// a session without an identity never uses the memo.
TEST(RunMemo, TheSameRunIsAnsweredWithTheSameBytes) {
    ASSERT_TRUE(test::initialize_real_runtime());
    Vocoder vocoder;
    auto memo = std::make_shared<RunMemo>();
    vocoder.session.use_run_memo("vocoder v1", memo);
    int runs = 0;
    detail::set_run_hook(count_run, &runs);

    // The counter belongs to the thread and may already be above zero, so the test compares with
    // this starting value instead of with 1.
    const std::uint64_t answered = memo_answers_on_this_thread();
    auto first = vocoder.run();
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_TRUE(first->inference_start.has_value());
    auto second = vocoder.run();
    ASSERT_TRUE(second.has_value()) << second.error().display();
    // No start time means no inference took place; the first run, which did reach the runtime, has
    // one.
    EXPECT_FALSE(second->inference_start.has_value());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(memo_answers_on_this_thread(), answered + 1);
    EXPECT_EQ(second->names, first->names);
    const std::vector<float> ran = floats(*first);
    // Three frames of 480 samples give 1440 floats. The size is asserted first so that memcmp
    // below does not compare an empty or short result.
    ASSERT_EQ(ran.size(), 3U * 480U);
    // Comparing memory is stricter than comparing floats: 0.0 and -0.0 would be equal as numbers
    // but differ here.
    EXPECT_EQ(std::memcmp(floats(*second).data(), ran.data(), ran.size() * sizeof(float)), 0);
    // The first run looked and missed, the second looked and hit, and one entry was stored in
    // between.
    EXPECT_EQ(memo->stats().hits, 1U);
    EXPECT_EQ(memo->stats().misses, 1U);
    EXPECT_EQ(memo->stats().entries, 1U);

    vocoder.frames[100] = 230.0F;  // one input value changed: the model runs
    auto changed = vocoder.run();
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(runs, 2);
    EXPECT_NE(floats(*changed), ran);

    vocoder.session.use_run_memo("", memo);  // memo off
    // This restores the input the memo has already answered, so a lookup would hit. The run count
    // going to 3 and the hit count staying at 1 show that no lookup was used.
    vocoder.frames[100] = 220.0F;
    ASSERT_TRUE(vocoder.run().has_value());
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(memo->stats().hits, 1U);
    // The hook's context is the address of the local variable runs, which ends with this test.
    detail::set_run_hook(nullptr, nullptr);
}

// Every part of a run's key decides it: a byte, the shape over the same
// bytes, the element type over the same bytes, an input's name, an output's
// name, the model identity.
TEST(RunMemo, EveryPartOfTheRunChangesItsKey) {
    ASSERT_TRUE(test::initialize_real_runtime());
    const std::vector<float> values = {1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F};
    std::vector<float> one_byte = values;
    // Flipping the lowest bit of 5.0F is the smallest change a value can have, 0x40A00000 to
    // 0x40A00001, so a key built from rounded or printed values would miss it.
    std::uint32_t bits = std::bit_cast<std::uint32_t>(one_byte[4]) ^ 1U;
    one_byte[4] = std::bit_cast<float>(bits);
    // Each integer takes the bits of two neighbouring floats, so three 8-byte integers hold the
    // same 24 bytes as the six 4-byte floats in values.
    const std::vector<std::int64_t> as_integers = {
        std::bit_cast<std::int64_t>(std::array<float, 2>{1.0F, 2.0F}),
        std::bit_cast<std::int64_t>(std::array<float, 2>{3.0F, 4.0F}),
        std::bit_cast<std::int64_t>(std::array<float, 2>{5.0F, 6.0F})};
    const std::array<std::int64_t, 2> rows = {2, 3};
    const std::array<std::int64_t, 2> columns = {3, 2};
    const std::array<std::int64_t, 1> three = {3};
    const std::array<std::int64_t, 1> two = {2};

    // Builds the key of a request with one input and one output, so that each case below can vary
    // a single argument against the same base.
    auto key = [](std::string_view model, const char* input, Value value, const char* output) {
        std::vector<Value> inputs;
        inputs.push_back(std::move(value));
        const std::array<const char*, 1> in = {input};
        const std::array<const char*, 1> out = {output};
        return run_memo_key(model, in, inputs, out);
    };
    auto f32 = [](std::span<const float> data, std::span<const std::int64_t> shape) {
        return *tensor_ref("test", data, shape);
    };
    const auto base = key("model", "x", f32(values, rows), "y");
    // Must come before the comparison below, since two empty optionals would also be equal.
    ASSERT_TRUE(base.has_value());
    // The tensor is built a second time, so equality shows the key follows the contents and not
    // the Value object that carries them.
    EXPECT_EQ(key("model", "x", f32(values, rows), "y"), base);

    struct Case {
        const char* name;
        std::optional<Digest32> key;
    };
    // The shape case keeps all six values and turns [2, 3] into [3, 2]. The case with fewer values
    // passes only 1 and 2, with the shape [2] to match.
    const std::vector<Case> cases = {
        {"one bit of one value", key("model", "x", f32(one_byte, rows), "y")},
        {"the shape", key("model", "x", f32(values, columns), "y")},
        {"the element type",
         key("model", "x", *tensor_ref("test", std::span<const std::int64_t>(as_integers), three),
             "y")},
        {"fewer values", key("model", "x", f32(std::span(values).first(2), two), "y")},
        {"the input name", key("model", "z", f32(values, rows), "y")},
        {"the output name", key("model", "x", f32(values, rows), "w")},
        {"the model", key("model 2", "x", f32(values, rows), "y")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.key.has_value());
        EXPECT_NE(*c.key, *base);
    }
}

// One tensor of count bytes, all equal to fill, so a test can tell from any byte which insert an
// entry came from.
MemoOutputs bytes_of(std::size_t count, std::byte fill) {
    return {MemoTensor{ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8,
                       {static_cast<std::int64_t>(count)},
                       std::vector<std::byte>(count, fill)}};
}

// Only the last byte varies, so different n give different keys and equal n give the same one.
Digest32 digest(std::uint8_t n) {
    Digest32 d{};
    d[31] = n;
    return d;
}

// Bounded by bytes: the least recently used entries go first, a found entry
// counts as used, a replaced entry is counted once, and an entry larger
// than the whole memo is not kept.
TEST(RunMemo, TheLeastRecentlyUsedEntriesGoFirst) {
    // Measures what one entry of 1000 bytes is charged, bookkeeping included. The probe is far
    // larger than the entry, so nothing is evicted while measuring.
    RunMemo probe(1 << 20);
    probe.insert(digest(0), bytes_of(1000, std::byte{0}));
    const std::size_t entry = probe.stats().bytes;
    ASSERT_GT(entry, 1000U);

    // Room for exactly three such entries: the third insert fills the memo and the fourth has to
    // push one out.
    RunMemo memo(3 * entry);
    memo.insert(digest(1), bytes_of(1000, std::byte{1}));
    memo.insert(digest(2), bytes_of(1000, std::byte{2}));
    memo.insert(digest(3), bytes_of(1000, std::byte{3}));
    EXPECT_EQ(memo.stats().entries, 3U);
    EXPECT_EQ(memo.stats().bytes, 3 * entry);
    ASSERT_NE(memo.find(digest(1)), nullptr);  // 1 now the most recently used
    // From least to most recently used the order is now 2, 3, 1, so entry 2 makes room although
    // entry 1 was inserted first.
    memo.insert(digest(4), bytes_of(1000, std::byte{4}));
    EXPECT_EQ(memo.find(digest(2)), nullptr);  // the least recently used went
    ASSERT_NE(memo.find(digest(1)), nullptr);
    EXPECT_EQ((*memo.find(digest(1)))[0].bytes[0], std::byte{1});
    EXPECT_NE(memo.find(digest(3)), nullptr);
    EXPECT_NE(memo.find(digest(4)), nullptr);
    EXPECT_EQ(memo.stats().entries, 3U);

    // If the old entry's bytes were not subtracted on replacement, the total would become four
    // entries and something would be evicted.
    memo.insert(digest(4), bytes_of(1000, std::byte{5}));  // replaced, not added
    EXPECT_EQ(memo.stats().entries, 3U);
    EXPECT_EQ(memo.stats().bytes, 3 * entry);
    EXPECT_EQ((*memo.find(digest(4)))[0].bytes[0], std::byte{5});

    // An entry that can never fit is turned away before anything is evicted; otherwise it would
    // empty the memo for nothing.
    memo.insert(digest(6), bytes_of(4 * entry, std::byte{6}));  // larger than the memo
    EXPECT_EQ(memo.find(digest(6)), nullptr);
    EXPECT_EQ(memo.stats().entries, 3U);

    // The payload alone equals two whole entries and its own bookkeeping spills into the third, so
    // all three older entries have to go and one remains.
    memo.insert(digest(7), bytes_of(2 * entry, std::byte{7}));  // needs two places
    EXPECT_LE(memo.stats().bytes, memo.capacity_bytes());
    EXPECT_NE(memo.find(digest(7)), nullptr);
    EXPECT_EQ(memo.stats().entries, 1U);
}

// Several threads finding and keeping runs at once leave the memo within
// its bound, every found entry whole.
TEST(RunMemo, ThreadsShareOneMemo) {
    RunMemo probe(1 << 20);
    probe.insert(digest(0), bytes_of(100, std::byte{0}));
    // Room for 8 entries against the 16 keys used below, so the threads keep evicting each other's
    // entries for the whole test.
    RunMemo memo(8 * probe.stats().bytes);
    std::vector<std::thread> threads;
    threads.reserve(4);
    std::atomic<int> torn{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&memo, &torn, t] {
            for (int i = 0; i < 500; ++i) {
                // 7 and 16 share no factor, so each thread steps through all 16 keys (thread 0
                // takes 0, 7, 14, 5 and so on), while t shifts the threads against each other.
                const auto n = static_cast<std::uint8_t>((i * 7 + t) % 16);
                if (const auto kept = memo.find(digest(n))) {
                    // The bytes are read after find has returned, when another thread may already
                    // have evicted the entry, so the result has to stay whole for as long as kept
                    // is held.
                    const std::vector<std::byte>& bytes = (*kept)[0].bytes;
                    if (bytes.size() != 100 ||
                        std::any_of(bytes.begin(), bytes.end(),
                                    [n](std::byte b) { return b != std::byte{n}; })) {
                        ++torn;
                    }
                } else {
                    // Two threads may miss the same key and both insert it. The fill depends only
                    // on the key, so it does not matter which insert wins.
                    memo.insert(digest(n), bytes_of(100, std::byte{n}));
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(torn.load(), 0);
    EXPECT_LE(memo.stats().bytes, memo.capacity_bytes());
    // Each of the 2000 iterations calls find once, and insert counts as neither hit nor miss, so a
    // lost update to either counter would show here.
    EXPECT_EQ(memo.stats().hits + memo.stats().misses, 4U * 500U);
}

}  // namespace
}  // namespace quorvantel::onnx
