/*
 * Holds the SIMD kernels to exact float results in two ways. Tables of hand-picked inputs go
 * through run_cases, which runs a kernel on a copy of the starting output and compares the whole
 * buffer, so stray writes show as well as wrong values. A randomised test then draws inputs and
 * lengths and sets every kernel in the elementwise table, the in-place kernels and the two
 * reductions against plain scalar formulas. Nearly all comparisons end in same() or in raw bit
 * patterns, so the order of rounding steps in a kernel is part of what is tested.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "velmora/plugins/simd/kernels.hpp"

namespace velmora::plugins::simd {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float denorm_min = std::numeric_limits<float>::denorm_min();

// Tells +0 from −0 and one NaN payload from another, which == on floats cannot do.
std::uint32_t bits(float x) {
    return std::bit_cast<std::uint32_t>(x);
}

// Bit-identical, except that any NaN equals any NaN.
bool same(float a, float b) {
    // Plain == would accept −0 for +0 and would reject NaN against NaN; both are the wrong way
    // round here.
    return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b);
}

std::string show(std::span<const float> values) {
    std::string text;
    for (const float v : values) {
        text += std::to_string(v) + " (0x" + std::to_string(bits(v)) + ") ";
    }
    return text;
}

// The size check returns from this helper before any out-of-range read, but the caller carries on.
// Elements use EXPECT, so every differing index is reported.
void expect_same(std::span<const float> got, std::span<const float> want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(same(got[i], want[i]))
            << "index " << i << "\n got  " << show(got) << "\n want " << show(want);
    }
}

using Floats = std::vector<float>;

// One table row. An in-place case uses dst as its input too, so the same field then holds both the
// operand and the space for the result.
struct Case {
    const char* what;
    std::function<void(std::span<float> dst)> run;
    Floats dst;   // the output's contents before the call
    Floats want;  // and after it
};

void run_cases(std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row is const and the kernel writes, so it works on a copy; the full copy, not just
        // the written part, is compared with want.
        Floats dst = c.dst;
        c.run(dst);
        expect_same(dst, c.want);
    }
}

// The message after << is evaluated only when the assertion fails, so error() is read only when
// there is an error.
void must(std::expected<void, ClampBoundsError> done) {
    ASSERT_TRUE(done) << done.error().display();
}

TEST(simd_kernels, SignAndRectifierEdgeCases) {
    // A NaN with its sign bit set and a payload of 1. Clearing just the sign turns 0xffc00001 into
    // 0x7fc00001, so the payload must survive.
    const float negative_nan = std::bit_cast<float>(0xffc0'0001u);
    const Floats abs_in = {-0.0f, -inf, negative_nan, 3.0f, -2.5f};
    const Floats relu_in = {-3.0f, -0.0f, nan, 2.0f, -inf, inf};
    const Case cases[] = {
        {"abs clears only the sign bit",
         [&](std::span<float> d) { simd_abs_into(abs_in, d); },
         Floats(5, 9.0f),
         {0.0f, inf, std::bit_cast<float>(0x7fc0'0001u), 3.0f, 2.5f}},
        {"abs writes only as many as its input has",
         [&](std::span<float> d) { simd_abs_into(abs_in, d); },
         Floats(7, 9.0f),
         {0.0f, inf, std::bit_cast<float>(0x7fc0'0001u), 3.0f, 2.5f, 9.0f, 9.0f}},
        {"relu: NaN and both zeros give +0",
         [&](std::span<float> d) { simd_relu_into(relu_in, d); },
         Floats(6, 9.0f),
         {0.0f, 0.0f, 0.0f, 2.0f, 0.0f, inf}},
    };
    run_cases(cases);
    // Bit patterns, since same() lets any NaN pass.
    Floats out(5);
    simd_abs_into(abs_in, out);
    EXPECT_EQ(bits(out[0]), 0u);
    EXPECT_EQ(bits(out[2]), 0x7fc0'0001u);
    // out has five elements against six inputs, so the final infinity is not processed. out[1]
    // comes from −0 and out[2] from NaN, and both must be +0.
    simd_relu_into(relu_in, out);
    EXPECT_EQ(bits(out[1]), 0u);
    EXPECT_EQ(bits(out[2]), 0u);
}

TEST(simd_kernels, ArithmeticEdgeCases) {
    const Floats three = {1.0f, 2.0f, 3.0f};
    const Floats five = {10.0f, 20.0f, 30.0f, 40.0f, 50.0f};
    // A product that an unrounded (fused) multiply-add would keep: x × alpha
    // rounds to 1 + 2^-11, which y cancels exactly.
    const float near_one = 1.0f + 0x1p-12f;
    // The exact square is 1 + 2^-11 + 2^-24. The last term is half a unit in the last place, a tie
    // that rounds to even and vanishes, so the sum is 0; a fused multiply-add would leave 2^-24.
    const Floats x_fma = {near_one};
    const Floats y_fma = {-(1.0f + 0x1p-11f)};
    // With t = 0 each result is a × 1 + b × 0. The second term is NaN for infinity and NaN, +0 for
    // 0 and 2, and −0 for −1, so only the last pair adds −0 to −0 and keeps the minus sign.
    const Floats mix_a = {1.0f, -0.0f, -0.0f, 5.0f, -0.0f};
    const Floats mix_b = {inf, 0.0f, 2.0f, nan, -1.0f};
    // Outputs prefilled with 7 show what a kernel left alone: add gets three and five elements,
    // writes three, and the other seven of the ten must still be 7.
    const Case cases[] = {
        {"add writes min(n) and leaves the rest",
         [&](std::span<float> d) { simd_add_into(three, five, d); },
         Floats(10, 7.0f),
         {11.0f, 22.0f, 33.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f}},
        {"sub",
         [&](std::span<float> d) { simd_sub_into(five, three, d); },
         Floats(3),
         {9.0f, 18.0f, 27.0f}},
        {"mul",
         [&](std::span<float> d) { simd_mul_into(three, five, d); },
         Floats(4, 7.0f),
         {10.0f, 40.0f, 90.0f, 7.0f}},
        {"scale",
         [&](std::span<float> d) { simd_scale_into(three, -0.5f, d); },
         Floats(3),
         {-0.5f, -1.0f, -1.5f}},
        {"axpy rounds the product before it adds",
         [&](std::span<float> d) { simd_axpy_into(near_one, x_fma, y_fma, d); },
         Floats(1, 7.0f),
         {0.0f}},
        {"mix with t = 0: infinity × 0 is NaN, −0 + +0 is +0",
         [&](std::span<float> d) { simd_mix_into(mix_a, mix_b, 0.0f, d); },
         Floats(5),
         {nan, 0.0f, 0.0f, nan, -0.0f}},
        {"mix with t = 0.3 weighs a by the binary32 nearest 0.7",
         [&](std::span<float> d) {
             // A zero b makes the second product 0, so the result is a times the weight alone. The
             // temporary vector lives until the call ends, which keeps the view of it valid.
             simd_mix_into(three, Floats{0, 0, 0}, 0.3f, d);
         },
         Floats(3),
         {0.699999988f, 2 * 0.699999988f, 3 * 0.699999988f}},
        {"add into its own first input",
         [&](std::span<float> d) { simd_add_into(d, five, d); },
         {1.0f, 2.0f, 3.0f},
         {11.0f, 22.0f, 33.0f}},
        {"in place: add",
         [&](std::span<float> d) { simd_add_in_place(d, five); },
         {1.0f, 2.0f},
         {11.0f, 22.0f}},
        {"in place: sub",
         [&](std::span<float> d) { simd_sub_in_place(d, three); },
         {1.0f, 1.0f, 1.0f, 1.0f},
         {0.0f, -1.0f, -2.0f, 1.0f}},
        {"in place: mul",
         [&](std::span<float> d) { simd_mul_in_place(d, three); },
         {2.0f, 2.0f},
         {2.0f, 4.0f}},
        {"in place: scale",
         [&](std::span<float> d) { simd_scale_in_place(d, 4.0f); },
         {1.0f, -2.0f},
         {4.0f, -8.0f}},
        {"in place: axpy writes y",
         [&](std::span<float> d) { simd_axpy_in_place(2.0f, three, d); },
         {1.0f, 1.0f},
         {3.0f, 5.0f}},
    };
    run_cases(cases);
    // Ties the literal used in the mix case to the weight the scalar formula computes, 1 − t in
    // float arithmetic.
    EXPECT_EQ(bits(1.0f - 0.3f), bits(0.699999988f));
}

TEST(simd_kernels, ClampEdgeCases) {
    // −0 compares equal to a bound of 0, so it is neither below nor above and keeps its sign. NaN
    // compares false with both bounds and passes through.
    const Floats special = {nan, -inf, 5.0f, -0.0f, 0.5f, inf};
    const Case cases[] = {
        {"below, above, NaN, a bound's other zero",
         [&](std::span<float> d) { must(simd_clamp_into(special, 0.0f, 1.0f, d)); },
         Floats(6),
         {nan, 0.0f, 1.0f, -0.0f, 0.5f, 1.0f}},
        {"lo = hi maps every non-NaN element to lo",
         [&](std::span<float> d) { must(simd_clamp_into(special, 2.0f, 2.0f, d)); },
         Floats(6),
         {nan, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f}},
        {"in place",
         [&](std::span<float> d) { must(simd_clamp_in_place(d, -1.0f, 1.0f)); },
         {-3.0f, 0.25f, 3.0f},
         {-1.0f, 0.25f, 1.0f}},
        {"lo > hi over no elements is no error",
         [&](std::span<float> d) { must(simd_clamp_into(special, 1.0f, 0.0f, d.first(0))); },
         {7.0f},
         {7.0f}},
    };
    run_cases(cases);
    Floats out(6);
    ASSERT_TRUE(simd_clamp_into(special, 0.0f, 1.0f, out));
    EXPECT_EQ(bits(out[3]), bits(-0.0f));
}

// Rejected bounds must leave the output as it was. All the views here have three elements, because
// with no elements to clamp even lo > hi counts as success.
TEST(simd_kernels, BrokenClampBoundsWriteNothing) {
    struct Bounds {
        float lo;
        float hi;
    };
    const Bounds broken[] = {{1.0f, 0.0f}, {nan, 1.0f}, {0.0f, nan}, {nan, nan}, {inf, -inf}};
    const Floats src = {0.5f, 2.0f, -2.0f};
    for (const Bounds& b : broken) {
        SCOPED_TRACE(std::to_string(b.lo) + " " + std::to_string(b.hi));
        // Every source value differs from 7, so even one element written before the bounds are
        // checked would show.
        Floats dst(3, 7.0f);
        auto into = simd_clamp_into(src, b.lo, b.hi, dst);
        ASSERT_FALSE(into);
        EXPECT_EQ(into.error().display(),
                  fmt::format("clamp bounds {} and {} are not ordered lo <= hi, neither NaN", b.lo,
                              b.hi));
        expect_same(dst, Floats(3, 7.0f));
        // In place the output is also the input, so an untouched buffer means it still equals src.
        Floats in_place = src;
        ASSERT_FALSE(simd_clamp_in_place(in_place, b.lo, b.hi));
        expect_same(in_place, src);
    }
}

TEST(simd_kernels, TranscendentalEdgeCases) {
    const float subnormal = 1e-40f;
    // The last two inputs pin down subnormal handling. 1e-40 / 440 is still a nonzero subnormal
    // and gives a finite result, while denorm_min / 440 rounds to 0, whose logarithm is −infinity.
    // A kernel that flushed subnormals to zero would fail on the first.
    const Floats hertz = {440.0f, 880.0f, 0.0f, -0.0f,     -440.0f,
                          inf,    -inf,   nan,  subnormal, denorm_min};
    const Floats gains = {1.0f, 0.0f, -1.0f, nan, 1e-20f, inf, -0.0f, gain_floor};
    const float floor_db = 20.0f * ::log10f(gain_floor);
    const float db = -29.63f;  // x / 20 and x × 0.05 round differently here
    // Guards the dB case below: if both forms gave the same float for this input, that case could
    // not tell division by 20 from multiplication by 0.05.
    ASSERT_NE(::powf(10.0f, db / 20.0f), ::powf(10.0f, db * 0.05f));
    const Case cases[] = {
        {"hertz to cent against 440",
         [&](std::span<float> d) { simd_hertz_to_cent_into(hertz, 440.0f, d); },
         Floats(10),
         {0.0f, 1200.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, ::log2f(subnormal / 440.0f) * 1200.0f,
          -inf}},
        {"hertz to cent against 0 and against a negative reference",
         [&](std::span<float> d) {
             // Only the input is guarded, not the reference. 440 / 0 is infinity and stays so
             // through the logarithm, 440 / −440 is −1 and gives NaN, and an input of 0 gives 0
             // with either reference.
             simd_hertz_to_cent_into(Floats{440.0f, 0.0f}, 0.0f, d.first(2));
             simd_hertz_to_cent_into(Floats{440.0f, 0.0f}, -440.0f, d.subspan(2));
         },
         Floats(4),
         {inf, 0.0f, nan, 0.0f}},
        {"cent to hertz",
         [&](std::span<float> d) {
             // One octave is 1200 cents, so 1200 doubles 440 to 880. Minus infinity gives 2^−inf =
             // 0, and 0 × 440 stays 0.
             simd_cent_to_hertz_into(Floats{0.0f, 1200.0f, nan, -inf}, 440.0f, d);
         },
         Floats(4),
         {440.0f, 880.0f, nan, 0.0f}},
        {"gain to dB floors zero, negatives, NaN and tiny gains",
         [&](std::span<float> d) { simd_gain_to_db_into(gains, d); },
         Floats(8),
         {0.0f, floor_db, floor_db, floor_db, floor_db, inf, floor_db, floor_db}},
        {"dB to gain divides by 20",
         [&](std::span<float> d) {
             simd_db_to_gain_into(Floats{0.0f, -inf, db}, d);
         },
         Floats(3),
         {1.0f, 0.0f, ::powf(10.0f, db / 20.0f)}},
        {"sigmoid with k = 1 and c = 0",
         [&](std::span<float> d) {
             // Both ends must saturate without becoming NaN: exp(−1000) underflows to 0 and gives
             // 1 / 1, while exp(1000) overflows to infinity and gives 1 / infinity = 0.
             simd_sigmoid_into(Floats{0.0f, 1000.0f, -1000.0f}, 1, 0, d);
         },
         Floats(3),
         {0.5f, 1.0f, 0.0f}},
        {"sigmoid at its centre, steepness and centre applied in order",
         [&](std::span<float> d) {
             // At x = c the exponent is zero, so the answer is 1 / (1 + 1) = 0.5 whatever the
             // steepness. At x = 4 the distance 1 times the steepness 2 gives an exponent of −2.
             simd_sigmoid_into(Floats{3.0f, 4.0f}, 2.0f, 3.0f, d);
         },
         Floats(2),
         {0.5f, 1.0f / (::expf(-1.0f * 2.0f) + 1.0f)}},
        {"sine of radians",
         [&](std::span<float> d) {
             simd_sine_into(Floats{0.0f, 1.0f, -0.0f, inf}, d);
         },
         Floats(4),
         {0.0f, ::sinf(1.0f), -0.0f, nan}},
    };
    run_cases(cases);
    // Fixes the floor itself; the table above only compares against a value derived from
    // gain_floor.
    EXPECT_EQ(floor_db, -240.0f);
    Floats cents(10);
    simd_hertz_to_cent_into(hertz, 440.0f, cents);
    // An independent figure for the subnormal input: log2(1e-40 / 440) is about −141.66, times
    // 1200. The tolerance allows for the coarse rounding of a subnormal quotient.
    EXPECT_NEAR(cents[8], -169992.0f, 1.0f);
    // These indices hold both zeros, −440, both infinities and NaN, none of which has a pitch;
    // each must give +0, not −0.
    for (const int i : {2, 3, 4, 5, 6, 7}) {
        EXPECT_EQ(bits(cents[i]), 0u) << i;
    }
}

TEST(simd_kernels, ReductionEdgeCases) {
    struct Reduction {
        const char* what;
        float got;
        float want;
    };
    // The first row depends on summing in order: 1 + 1e8 rounds back to 1e8, and subtracting 1e8
    // leaves 0. Separate partial sums could keep the 1 and answer 1 instead.
    const Reduction cases[] = {
        {"dot keeps one accumulator", simd_dot(Floats{1.0f, 1e8f, -1e8f}, Floats{1.0f, 1.0f, 1.0f}),
         0.0f},
        {"dot over the shorter view", simd_dot(Floats{1.0f, 2.0f, 3.0f}, Floats{4.0f, 5.0f}),
         14.0f},
        {"dot of nothing", simd_dot(Floats{}, Floats{1.0f}), 0.0f},
        {"peak skips NaN", simd_peak(Floats{-3.0f, 2.0f, nan}), 3.0f},
        {"peak of NaN only", simd_peak(Floats{nan}), 0.0f},
        {"peak of an infinity", simd_peak(Floats{-inf, 1.0f}), inf},
        {"peak of nothing", simd_peak(Floats{}), 0.0f},
        {"peak across blocks and tail",
         simd_peak(Floats{1, nan, 2, 3, -9, 4, 5, 6, 7, nan, -8, 1, 2}), 9.0f},
    };
    for (const Reduction& c : cases) {
        SCOPED_TRACE(c.what);
        // None of the expected values is NaN, so raw bits can be compared without the allowance
        // same() makes.
        EXPECT_EQ(bits(c.got), bits(c.want));
    }
}

// ---- the randomised comparison against plain scalar loops ----

Floats random_values(std::mt19937& rng, std::size_t n) {
    // Values at which float formulas tend to change course: zeros, infinities, NaNs, subnormals
    // and the largest finite numbers. 440 equals the reference used below and 1200 is one octave
    // in cents, so exact ratios turn up too.
    static const Floats special = {0.0f,
                                   -0.0f,
                                   inf,
                                   -inf,
                                   nan,
                                   -nan,
                                   denorm_min,
                                   -denorm_min,
                                   1e-40f,
                                   -3e-39f,
                                   std::numeric_limits<float>::max(),
                                   -std::numeric_limits<float>::max(),
                                   3e37f,
                                   1.0f,
                                   440.0f,
                                   1200.0f};
    // Four equally likely picks: 0 takes a special value, 1 takes any bit pattern, and 2 and 3
    // fall to the default, so about half the values are ordinary.
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<std::size_t> which(0, special.size() - 1);
    std::uniform_real_distribution<float> ordinary(-2000.0f, 2000.0f);
    std::uniform_int_distribution<std::uint32_t> any_bits;
    Floats values(n);
    for (float& v : values) {
        switch (pick(rng)) {
            case 0:
                v = special[which(rng)];
                break;
            case 1:
                // Any 32-bit pattern is a valid float object, so this reaches every exponent and
                // NaN payload, which a uniform range of reals would hardly touch.
                v = std::bit_cast<float>(any_bits(rng));
                break;
            default:
                v = ordinary(rng);
        }
    }
    return values;
}

using Element = std::function<float(float a, float b)>;
using Kernel =
    std::function<void(std::span<const float> a, std::span<const float> b, std::span<float> dst)>;

// Pairs a kernel with the scalar formula it must match at each index. binary says whether the
// length of b limits the number of elements written; with false, both sides ignore b.
struct Elementwise {
    const char* name;
    bool binary;
    Kernel kernel;
    Element element;
};

// The scalars of one round.
struct Scalars {
    float t, alpha, k, c, ref, lo, hi;
};

// The closures capture the scalars by value, so the returned table does not depend on the argument
// staying alive. Kernel and formula in a row must use the same scalars.
std::vector<Elementwise> elementwise(const Scalars& s) {
    // Gives a kernel with one input the three-view shape of the table by dropping the second view.
    auto unary = [](auto kernel) {
        return [kernel](std::span<const float> a, std::span<const float>, std::span<float> d) {
            kernel(a, d);
        };
    };
    return {
        {"abs", false, unary([](auto a, auto d) { simd_abs_into(a, d); }),
         [](float a, float) { return std::bit_cast<float>(bits(a) & 0x7fff'ffffu); }},
        {"add", true, [](auto a, auto b, auto d) { simd_add_into(a, b, d); },
         [](float a, float b) { return a + b; }},
        {"sub", true, [](auto a, auto b, auto d) { simd_sub_into(a, b, d); },
         [](float a, float b) { return a - b; }},
        {"mul", true, [](auto a, auto b, auto d) { simd_mul_into(a, b, d); },
         [](float a, float b) { return a * b; }},
        {"mix", true, [s](auto a, auto b, auto d) { simd_mix_into(a, b, s.t, d); },
         [s](float a, float b) {
             // Each product is a float of its own, spelling out that both are rounded before the
             // sum, as in the axpy formula below.
             const float w = 1.0f - s.t;
             const float p = a * w;
             const float q = b * s.t;
             return p + q;
         }},
        {"axpy", true, [s](auto a, auto b, auto d) { simd_axpy_into(s.alpha, a, b, d); },
         [s](float a, float b) {
             const float p = a * s.alpha;
             return p + b;
         }},
        {"scale", false, unary([s](auto a, auto d) { simd_scale_into(a, s.k, d); }),
         [s](float a, float) { return a * s.k; }},
        {"relu", false, unary([](auto a, auto d) { simd_relu_into(a, d); }),
         [](float a, float) { return a > 0.0f ? a : 0.0f; }},
        {"clamp", false,
         unary([s](auto a, auto d) { ASSERT_TRUE(simd_clamp_into(a, s.lo, s.hi, d)); }),
         [s](float a, float) {
             // Two strict comparisons in this order: NaN fails both and is kept, and a value equal
             // to a bound keeps its own bits.
             float v = a;
             if (v < s.lo) {
                 v = s.lo;
             }
             if (v > s.hi) {
                 v = s.hi;
             }
             return v;
         }},
        {"sine", false, unary([](auto a, auto d) { simd_sine_into(a, d); }),
         [](float a, float) { return ::sinf(a); }},
        {"sigmoid", false, unary([s](auto a, auto d) { simd_sigmoid_into(a, s.k, s.c, d); }),
         [s](float a, float) {
             const float d = a - s.c;
             const float p = -d * s.k;
             const float e = ::expf(p);
             return 1.0f / (e + 1.0f);
         }},
        {"db_to_gain", false, unary([](auto a, auto d) { simd_db_to_gain_into(a, d); }),
         [](float a, float) { return ::powf(10.0f, a / 20.0f); }},
        {"gain_to_db", false, unary([](auto a, auto d) { simd_gain_to_db_into(a, d); }),
         [](float a, float) {
             // NaN needs its own test, since a < gain_floor is false for it and it would reach the
             // logarithm.
             const float x = std::isnan(a) || a < gain_floor ? gain_floor : a;
             return 20.0f * ::log10f(x);
         }},
        {"cent_to_hertz", false,
         unary([s](auto a, auto d) { simd_cent_to_hertz_into(a, s.ref, d); }),
         [s](float a, float) { return ::exp2f(a / 1200.0f) * s.ref; }},
        {"hertz_to_cent", false,
         unary([s](auto a, auto d) { simd_hertz_to_cent_into(a, s.ref, d); }),
         [s](float a, float) {
             // Written as !(a > 0) so that NaN is caught along with zeros and negatives; a <= 0
             // would let it through. Positive infinity passes that test and needs the second one.
             if (!(a > 0.0f) || std::isinf(a)) {
                 return 0.0f;
             }
             const float q = a / s.ref;
             return ::log2f(q) * 1200.0f;
         }},
    };
}

// One round: draws scalars and inputs, then runs each kernel beside its scalar loop. The three
// lengths may differ, and zero is allowed for each.
void compare_with_scalar_loops(std::mt19937& rng, std::size_t na, std::size_t nb, std::size_t nd) {
    std::uniform_real_distribution<float> scalar(-3.0f, 3.0f);
    // Braced initialisers are evaluated left to right, so the four draws always land in the same
    // fields. The bounds are filled in next.
    Scalars s{scalar(rng), scalar(rng), scalar(rng), scalar(rng), 440.0f, 0, 0};
    // Taking the smaller and the larger of two finite draws keeps lo <= hi, which the clamp
    // assertions need: t = 1.5 and k = −2 give the range −2 to 1.5.
    s.lo = std::min(s.t, s.k);
    s.hi = std::max(s.t, s.k);
    const Floats a = random_values(rng, na);
    const Floats b = random_values(rng, nb);
    const Floats before = random_values(rng, nd);
    for (const Elementwise& e : elementwise(s)) {
        SCOPED_TRACE(std::string(e.name) + " lengths " + std::to_string(na) + " " +
                     std::to_string(nb) + " " + std::to_string(nd));
        // For a unary kernel na stands in for nb, so b does not limit the count. With lengths 5, 2
        // and 9, add writes two elements and abs writes five.
        const std::size_t n = std::min({na, e.binary ? nb : na, nd});
        // Starting from the same earlier contents makes elements past n part of the comparison.
        Floats want = before;
        for (std::size_t i = 0; i < n; ++i) {
            // A unary kernel may run past the end of b; the 0 then passed is ignored by its
            // formula.
            want[i] = e.element(a[i], i < nb ? b[i] : 0.0f);
        }
        Floats dst = before;
        e.kernel(a, b, dst);
        expect_same(dst, want);

        // The output is the memory of the first input.
        Floats same_memory = a;
        const std::size_t m = std::min(na, e.binary ? nb : na);
        Floats want_same = a;
        for (std::size_t i = 0; i < m; ++i) {
            want_same[i] = e.element(a[i], i < nb ? b[i] : 0.0f);
        }
        // Input and output are the same memory, so a kernel must load a block before it stores
        // over it. nd plays no part, as the output is as long as a.
        e.kernel(same_memory, b, same_memory);
        expect_same(same_memory, want_same);
    }

    // The in-place kernels write their first view (axpy its second).
    const std::size_t n = std::min(na, nb);
    // Elements from n on must keep the values of a. The formula gets the old output element first
    // and the element of b second.
    auto in_place = [&](const char* name, auto kernel, auto element) {
        SCOPED_TRACE(std::string(name) + " in place");
        Floats dst = a;
        Floats want = a;
        for (std::size_t i = 0; i < n; ++i) {
            want[i] = element(a[i], b[i]);
        }
        // The views are made explicitly because the kernels arrive as generic lambdas taking auto
        // by value: passing the vector itself would copy it and the writes would be lost.
        kernel(std::span<float>(dst), std::span<const float>(b));
        expect_same(dst, want);
    };
    in_place(
        "add", [](auto d, auto x) { simd_add_in_place(d, x); },
        [](float x, float y) { return x + y; });
    in_place(
        "sub", [](auto d, auto x) { simd_sub_in_place(d, x); },
        [](float x, float y) { return x - y; });
    in_place(
        "mul", [](auto d, auto x) { simd_mul_in_place(d, x); },
        [](float x, float y) { return x * y; });
    // The roles swap here: the buffer written is y and b supplies x.
    in_place(
        "axpy", [&](auto y, auto x) { simd_axpy_in_place(s.alpha, x, y); },
        [&](float y, float x) {
            const float p = x * s.alpha;
            return p + y;
        });
    {
        // Scale and clamp have no second view, so they cover all of a, not just the first n
        // elements.
        Floats dst = a;
        Floats want = a;
        for (float& v : want) {
            v = v * s.k;
        }
        simd_scale_in_place(dst, s.k);
        expect_same(dst, want);
        dst = a;
        want = a;
        for (float& v : want) {
            v = v < s.lo ? s.lo : (v > s.hi ? s.hi : v);
        }
        ASSERT_TRUE(simd_clamp_in_place(dst, s.lo, s.hi));
        expect_same(dst, want);
    }

    // A single running sum in index order, because float addition is not associative and the
    // kernel is held to this exact order.
    float dot = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float p = a[i] * b[i];
        dot = dot + p;
    }
    EXPECT_TRUE(same(simd_dot(a, b), dot)) << simd_dot(a, b) << " " << dot;
    float peak = 0.0f;
    for (const float v : a) {
        if (!std::isnan(v) && std::fabs(v) > peak) {
            peak = std::fabs(v);
        }
    }
    // The peak starts at 0 and skips NaN, so it cannot be NaN itself and the bits can be compared
    // directly.
    EXPECT_EQ(bits(simd_peak(a)), bits(peak));
}

TEST(simd_kernels, RandomisedAgainstScalarLoops) {
    // On a fresh thread: nothing a test framework set on the main thread's
    // floating-point state reaches it.
    std::thread worker([] {
        // A fixed seed repeats the same engine sequence on every run, so a failure can be
        // reproduced.
        std::mt19937 rng(20261217);
        // Equal lengths from 0 to 40 cover empty input, inputs shorter than a vector block and
        // many tail lengths after whole blocks.
        for (std::size_t length = 0; length <= 40; ++length) {
            for (int round = 0; round < 4; ++round) {
                compare_with_scalar_loops(rng, length, length, length);
            }
        }
        std::uniform_int_distribution<std::size_t> any_length(0, 40);
        for (int round = 0; round < 300; ++round) {
            // The lengths are drawn independently, so any of the three views may be the shortest
            // or empty.
            compare_with_scalar_loops(rng, any_length(rng), any_length(rng), any_length(rng));
        }
    });
    // Joining keeps every report inside this test, and destroying a thread that is still joinable
    // would end the process.
    worker.join();
}

}  // namespace
}  // namespace velmora::plugins::simd
