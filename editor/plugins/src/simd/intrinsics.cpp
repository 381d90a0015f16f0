/*
 * Gives guest scripts a set of float array operations that share one call path driven by a
 * constant table. A row states the parameter kinds, how the result is sized and returned, and the
 * function that does the work. The trampoline finds the row by its magic number, and call_member
 * then converts the arguments, takes the views, checks sizes, runs the work and hands back a new
 * array, the written array or a number. Arguments are converted before a view is taken, and views
 * are taken again once a result array has been allocated. Registration installs the console, fills
 * one object from the table and publishes it under two global names.
 */
#include "velmora/plugins/simd/intrinsics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "simd/console.hpp"
#include "velmora/base/try.hpp"
#include "velmora/plugins/class_probes.hpp"
#include "velmora/plugins/guest_call.hpp"
#include "velmora/plugins/js_value.hpp"
#include "velmora/plugins/simd/float32_view.hpp"
#include "velmora/plugins/simd/kernels.hpp"

namespace velmora::plugins::simd {

namespace {

// Sizes the per-parameter arrays in Call and Member; a row's count must stay within it, because
// the loops index those arrays up to count.
constexpr int max_params = 4;

enum class Param : std::uint8_t {
    // Being zero, this fills the slots a table row leaves out of its parameter list.
    None,
    Array,        // a Float32Array
    Number,       // a number, rounded to single precision
    MaybeNumber,  // also undefined or null for absent
    MaybeArray,   // also undefined or null for absent
};

// How a member sizes, checks and returns its result. `written` in the member
// row names the parameter the member writes and returns.
enum class Form : std::uint8_t {
    Plain,      // a new array of the inputs' count; its optional out, when
                // given, is written unchecked and returned instead
    StrictOne,  // into, one input: out needs n(x)
    StrictTwo,  // into, two inputs: out needs min(n(a), n(b))
    Lenient,    // into: the kernel writes what fits
    InPlace,    // in place by an in-place kernel
    Computed,   // in place, computed by the member: the into kernel's input
                // and output are both `written`
    Reduction,  // a number
};

// A call's arguments after conversion and the view checks, by parameter
// index, and the view the member writes.
struct Call {
    std::array<std::span<float>, max_params> arrays{};
    std::array<float, max_params> numbers{};
    // False for an optional parameter passed as undefined or null; its span then stays empty and
    // its number 0, so test this before relying on either.
    std::array<bool, max_params> given{};
    // Set by call_member just before the work runs. It may be the same memory as an input, and it
    // stays empty for a reduction.
    std::span<float> out;

    // Tells an absent number from a real 0: a reference passed as null gives the fallback, while
    // one passed as 0 is used as 0.
    float number_or(int index, float fallback) const {
        return given[index] ? numbers[index] : fallback;
    }
};

// The member's work: a reduction's value, or 0.
using Work = std::expected<float, ClampBoundsError> (*)(const Call&);

struct Member {
    const char* name;
    // Both the function's reported length and the least number of arguments accepted. Optional
    // parameters count too: hertzToCent(x) is refused, while hertzToCent(x, null, null) is
    // accepted.
    int count;
    std::array<Param, max_params> params;
    Form form;
    // Index into params; it decides which array is left out of the input count, which one becomes
    // the output and which one is returned.
    int written;  // -1: none
    Work work;
};

constexpr float default_reference_hz = 440.0f;

using enum Param;
using Outcome = std::expected<float, ClampBoundsError>;

// For kernels that cannot fail. The 0 is a filler that call_member reads only for a reduction.
Outcome done() {
    return 0.0f;
}

// For the clamp kernels, whose bounds error must reach call_member to become a RangeError.
Outcome done(std::expected<void, ClampBoundsError> written) {
    if (!written) {
        return std::unexpected(written.error());
    }
    return 0.0f;
}

// The work of each member. An in-place member computed by the member runs the
// into kernel with its array as input and output; an into form always has its
// reference, so the defaults apply only where the number is optional.
Outcome add(const Call& c) {
    simd_add_into(c.arrays[0], c.arrays[1], c.out);
    return done();
}
// The first array is the written one, so out already holds the left operand.
Outcome add_in_place(const Call& c) {
    simd_add_in_place(c.out, c.arrays[1]);
    return done();
}
Outcome sub(const Call& c) {
    simd_sub_into(c.arrays[0], c.arrays[1], c.out);
    return done();
}
Outcome sub_in_place(const Call& c) {
    simd_sub_in_place(c.out, c.arrays[1]);
    return done();
}
Outcome mul(const Call& c) {
    simd_mul_into(c.arrays[0], c.arrays[1], c.out);
    return done();
}
Outcome mul_in_place(const Call& c) {
    simd_mul_in_place(c.out, c.arrays[1]);
    return done();
}
Outcome scale(const Call& c) {
    simd_scale_into(c.arrays[0], c.numbers[1], c.out);
    return done();
}
Outcome scale_in_place(const Call& c) {
    simd_scale_in_place(c.out, c.numbers[1]);
    return done();
}
// Numbers and arrays share the parameter index, so with the factor at 0 the arrays start at 1.
// Each element is x * alpha + y.
Outcome axpy(const Call& c) {
    simd_axpy_into(c.numbers[0], c.arrays[1], c.arrays[2], c.out);
    return done();
}
// Here the last parameter is written: y receives x * alpha + y.
Outcome axpy_in_place(const Call& c) {
    simd_axpy_in_place(c.numbers[0], c.arrays[1], c.out);
    return done();
}
// Weights the arrays by 1 - t and t: 4 and 8 at t = 0.25 give 3 + 2 = 5.
Outcome mix(const Call& c) {
    simd_mix_into(c.arrays[0], c.arrays[1], c.numbers[2], c.out);
    return done();
}
Outcome relu(const Call& c) {
    simd_relu_into(c.arrays[0], c.out);
    return done();
}
Outcome abs(const Call& c) {
    simd_abs_into(c.arrays[0], c.out);
    return done();
}
Outcome sine(const Call& c) {
    simd_sine_into(c.arrays[0], c.out);
    return done();
}
Outcome sigmoid(const Call& c) {
    simd_sigmoid_into(c.arrays[0], c.numbers[1], c.numbers[2], c.out);
    return done();
}
// Bounds that are out of order or NaN come back as an error before anything is written, but the
// kernel skips that check when there are no elements to write.
Outcome clamp(const Call& c) {
    return done(simd_clamp_into(c.arrays[0], c.numbers[1], c.numbers[2], c.out));
}
Outcome clamp_in_place(const Call& c) {
    return done(simd_clamp_in_place(c.out, c.numbers[1], c.numbers[2]));
}
// The kernel raises inputs below gain_floor, and NaN, to gain_floor before taking the logarithm.
Outcome gain_to_db(const Call& c) {
    simd_gain_to_db_into(c.arrays[0], c.out);
    return done();
}
Outcome db_to_gain(const Call& c) {
    simd_db_to_gain_into(c.arrays[0], c.out);
    return done();
}
// Gives 1200 cents per octave above the reference: 880 against 440 is a ratio of 2, so 1200.
// Inputs that are zero, negative, infinite or NaN give 0.
Outcome hertz_to_cent(const Call& c) {
    simd_hertz_to_cent_into(c.arrays[0], c.number_or(1, default_reference_hz), c.out);
    return done();
}
// The inverse step: 1200 cents at a reference of 440 gives 2 * 440 = 880.
Outcome cent_to_hertz(const Call& c) {
    simd_cent_to_hertz_into(c.arrays[0], c.number_or(1, default_reference_hz), c.out);
    return done();
}
Outcome copy(const Call& c) {
    // Views of one buffer may overlap: as if the source were copied first.
    if (!c.arrays[0].empty()) {
        // Copies the full source size with no bound of its own, so it depends on copyInto being a
        // StrictOne row: call_member has by then refused an output shorter than the source.
        std::memmove(c.out.data(), c.arrays[0].data(), c.arrays[0].size_bytes());
    }
    return done();
}
// Scales the array so that its largest absolute value becomes the target: a peak of 0.5 with the
// default target 1 gives a factor of 2.
Outcome normalize(const Call& c) {
    const float target = c.number_or(1, 1.0f);
    const float peak = simd_peak(c.out);
    // An array whose peak does not exceed gain_floor is left unchanged.
    if (peak > gain_floor) {
        const float factor = target / peak;
        simd_scale_in_place(c.out, factor);
    }
    return done();
}
// Stops at the shorter array; with no common elements the result is 0.
Outcome dot(const Call& c) {
    return simd_dot(c.arrays[0], c.arrays[1]);
}
// The largest absolute value; NaN elements are skipped and an empty array gives 0.
Outcome peak(const Call& c) {
    return simd_peak(c.arrays[0]);
}
Outcome sum(const Call& c) {
    float total = +0.0f;
    // Adds in index order in single precision. Splitting this into partial sums would change the
    // rounding and so the value the guest sees.
    for (const float v : c.arrays[0]) {
        total = total + v;
    }
    return total;
}
// The square root of the mean square: 3 and 4 give 25 / 2 = 12.5, so about 3.54.
Outcome rms(const Call& c) {
    const std::span<const float> x = c.arrays[0];
    // Without this an empty array would divide 0 by 0 and return NaN.
    if (x.empty()) {
        return 0.0f;
    }
    float total = +0.0f;
    for (const float v : x) {
        const float square = v * v;
        total = total + square;
    }
    const float mean = total / static_cast<float>(x.size());
    return std::sqrt(mean);
}

using enum Form;

// The 50 members in their enumeration order.
// clang-format off
constexpr std::array<Member, 50> members = {{
    {"add",                2, {Array, Array},                        Plain,     -1, add},
    {"addInto",            3, {Array, Array, Array},                 StrictTwo,  2, add},
    {"addInPlace",         2, {Array, Array},                        InPlace,    0, add_in_place},
    {"mul",                2, {Array, Array},                        Plain,     -1, mul},
    {"mulInto",            3, {Array, Array, Array},                 StrictTwo,  2, mul},
    {"mulInPlace",         2, {Array, Array},                        InPlace,    0, mul_in_place},
    {"dot",                2, {Array, Array},                        Reduction, -1, dot},
    {"sum",                1, {Array},                               Reduction, -1, sum},
    {"scale",              2, {Array, Number},                       Plain,     -1, scale},
    {"scaleInto",          3, {Array, Number, Array},                StrictOne,  2, scale},
    {"scaleInPlace",       2, {Array, Number},                       InPlace,    0, scale_in_place},
    {"axpy",               3, {Number, Array, Array},                Plain,     -1, axpy},
    {"axpyInto",           4, {Number, Array, Array, Array},         StrictTwo,  3, axpy},
    {"axpyInPlace",        3, {Number, Array, Array},                InPlace,    2, axpy_in_place},
    {"relu",               1, {Array},                               Plain,     -1, relu},
    {"reluInto",           2, {Array, Array},                        StrictOne,  1, relu},
    {"reluInPlace",        1, {Array},                               Computed,   0, relu},
    {"hertzToCent",        3, {Array, MaybeNumber, MaybeArray},      Plain,      2, hertz_to_cent},
    {"hertzToCentInto",    3, {Array, Number, Array},                Lenient,    2, hertz_to_cent},
    {"hertzToCentInPlace", 2, {Array, MaybeNumber},                  Computed,   0, hertz_to_cent},
    {"centToHertz",        3, {Array, MaybeNumber, MaybeArray},      Plain,      2, cent_to_hertz},
    {"centToHertzInto",    3, {Array, Number, Array},                Lenient,    2, cent_to_hertz},
    {"centToHertzInPlace", 2, {Array, MaybeNumber},                  Computed,   0, cent_to_hertz},
    {"gainToDb",           2, {Array, MaybeArray},                   Plain,      1, gain_to_db},
    {"gainToDbInto",       2, {Array, Array},                        Lenient,    1, gain_to_db},
    {"gainToDbInPlace",    1, {Array},                               Computed,   0, gain_to_db},
    {"dbToGain",           2, {Array, MaybeArray},                   Plain,      1, db_to_gain},
    {"dbToGainInto",       2, {Array, Array},                        Lenient,    1, db_to_gain},
    {"dbToGainInPlace",    1, {Array},                               Computed,   0, db_to_gain},
    {"clamp",              4, {Array, Number, Number, MaybeArray},   Plain,      3, clamp},
    {"clampInto",          4, {Array, Number, Number, Array},        Lenient,    3, clamp},
    {"clampInPlace",       3, {Array, Number, Number},               InPlace,    0, clamp_in_place},
    {"mix",                4, {Array, Array, Number, MaybeArray},    Plain,      3, mix},
    {"mixInto",            4, {Array, Array, Number, Array},         Lenient,    3, mix},
    {"rms",                1, {Array},                               Reduction, -1, rms},
    {"peak",               1, {Array},                               Reduction, -1, peak},
    {"normalizeInPlace",   2, {Array, MaybeNumber},                  Computed,   0, normalize},
    {"abs",                2, {Array, MaybeArray},                   Plain,      1, abs},
    {"absInto",            2, {Array, Array},                        StrictOne,  1, abs},
    {"absInPlace",         1, {Array},                               Computed,   0, abs},
    {"sub",                3, {Array, Array, MaybeArray},            Plain,      2, sub},
    {"subInto",            3, {Array, Array, Array},                 Lenient,    2, sub},
    {"subInPlace",         2, {Array, Array},                        InPlace,    0, sub_in_place},
    {"copyInto",           2, {Array, Array},                        StrictOne,  1, copy},
    {"sine",               2, {Array, MaybeArray},                   Plain,      1, sine},
    {"sineInto",           2, {Array, Array},                        Lenient,    1, sine},
    {"sineInPlace",        1, {Array},                               Computed,   0, sine},
    {"sigmoid",            4, {Array, Number, Number, MaybeArray},   Plain,      3, sigmoid},
    {"sigmoidInto",        4, {Array, Number, Number, Array},        Lenient,    3, sigmoid},
    {"sigmoidInPlace",     3, {Array, Number, Number},               Computed,   0, sigmoid},
}};
// clang-format on

bool is_absent(JSValueConst value) {
    return JS_IsUndefined(value) || JS_IsNull(value);
}

bool is_array_param(Param param) {
    return param == Array || param == MaybeArray;
}

// Leaves the matching exception pending. Detached also stands for a view that reaches past its
// buffer, so both share one message.
JSValue throw_view_fault(JSContext* ctx, ViewFault fault) {
    switch (fault) {
        case ViewFault::Misaligned:
            return throw_conversion(ctx, "AlignmentError",
                                    "Float32Array buffer is misaligned for f32");
        case ViewFault::Detached:
            break;
    }
    return throw_conversion(ctx, "TypedArray", "Invalid or detached ArrayBuffer");
}

// Takes the views of every array in hand; false when one is refused (the
// refusal is then pending).
bool take_views(JSContext* ctx, const Member& member, JSValueConst* argv, Call& call) {
    // Writes only the spans, from the guest values themselves, so call_member can run it a second
    // time to replace pointers taken earlier.
    for (int i = 0; i < member.count; ++i) {
        if (!is_array_param(member.params[i]) || !call.given[i]) {
            continue;
        }
        auto view = float32_view(ctx, argv[i]);
        if (!view) {
            throw_view_fault(ctx, view.error());
            return false;
        }
        call.arrays[i] = *view;
    }
    return true;
}

// The shortest input: every array in hand but the written one.
std::size_t input_count(const Member& member, const Call& call) {
    // The starting maximum survives when the written array is the only one, as in scaleInPlace.
    // The forms that use the count, Plain and the strict ones, have at least one other array in
    // every row.
    std::size_t n = std::numeric_limits<std::size_t>::max();
    for (int i = 0; i < member.count; ++i) {
        if (is_array_param(member.params[i]) && call.given[i] && i != member.written) {
            n = std::min(n, call.arrays[i].size());
        }
    }
    return n;
}

// Returns a value the caller owns, or an exception that is already pending. The steps are ordered
// so that every refusal, apart from bad clamp bounds, comes before the work starts.
JSValue call_member(JSContext* ctx, int argc, JSValueConst* argv, const Member& member) {
    // Too few arguments must be refused before the loop below reads argv up to count; extra ones
    // are ignored.
    if (argc < member.count) {
        return throw_argument_count(ctx, argc, member.count);
    }
    Call call;
    for (int i = 0; i < member.count; ++i) {
        const Param param = member.params[i];
        JSValueConst value = argv[i];
        // Skipping leaves given false, which later selects a default number or a newly allocated
        // output.
        if ((param == MaybeArray || param == MaybeNumber) && is_absent(value)) {
            continue;
        }
        if (is_array_param(param)) {
            // Tested before the class so that a primitive is reported by its own kind and other
            // objects as "object".
            if (!JS_IsObject(value)) {
                return throw_conversion(ctx, kind_name(ctx, value), "object");
            }
            if (!is_float32_array(ctx, value)) {
                return throw_conversion(ctx, "object", "Float32Array");
            }
        } else {
            // No coercion takes place: the string "2" is refused instead of being read as 2.
            if (!JS_IsNumber(value)) {
                return throw_conversion(ctx, kind_name(ctx, value), "f64");
            }
            // The engine stores a number either as a tagged integer or as a double, and each must
            // be read through its own accessor.
            const double number = JS_VALUE_GET_TAG(value) == JS_TAG_INT
                                      ? JS_VALUE_GET_INT(value)
                                      : JS_VALUE_GET_FLOAT64(value);
            call.numbers[i] = static_cast<float>(number);
        }
        call.given[i] = true;
    }
    // Runs after all conversions, so a wrong argument kind is reported ahead of a detached or
    // misaligned buffer.
    if (!take_views(ctx, member, argv, call)) {
        return JS_EXCEPTION;
    }
    const std::size_t n = input_count(member, call);
    if (member.form == Form::StrictOne || member.form == Form::StrictTwo) {
        // Inputs of 8 and 6 elements give n = 6, so an output of 5 is refused with nothing written
        // and one of 10 keeps its last 4 elements.
        if (call.arrays[member.written].size() < n) {
            return throw_conversion(ctx, "RangeError",
                                    member.form == Form::StrictOne
                                        ? "Output buffer is smaller than input array"
                                        : "Output buffer is smaller than input arrays");
        }
    }

    // A plain form without an out gets a new array from the engine.
    const bool allocates =
        member.form == Form::Plain && (member.written < 0 || !call.given[member.written]);
    // Stays empty unless a new array is made; the other paths return a number or an argument.
    JsValue result;
    if (allocates) {
        // A number holds no counted reference, so this value needs no release.
        JSValue length = JS_NewInt64(ctx, static_cast<std::int64_t>(n));
        // One argument, the length, makes an array of n elements: add on arrays of 5 and 3
        // allocates 3.
        result = JsValue(ctx, JS_NewTypedArray(ctx, 1, &length, JS_TYPED_ARRAY_FLOAT32));
        if (result.is_exception()) {
            return result.release();
        }
        // The raw pointers are taken after the call's last allocation.
        if (!take_views(ctx, member, argv, call)) {
            return JS_EXCEPTION;
        }
        // The new array goes through the same checks as the guest's own before the work may write
        // to it.
        auto view = float32_view(ctx, result.get());
        if (!view) {
            return throw_view_fault(ctx, view.error());
        }
        call.out = *view;
    } else if (member.written >= 0) {
        // For in-place forms this is also one of the input spans, so the work reads and writes the
        // same memory.
        call.out = call.arrays[member.written];
    }

    const Outcome outcome = member.work(call);
    if (!outcome) {
        // Only the clamp members can fail here. Their kernel checks the bounds before its first
        // store, so a given output keeps its contents.
        return throw_conversion(ctx, "RangeError", ClampBoundsError::requirement);
    }
    if (member.form == Form::Reduction) {
        // Widening to double is exact, so the guest sees the single precision value: a sum over
        // one element 0.1 reads as about 0.100000001.
        return JS_NewFloat64(ctx, static_cast<double>(*outcome));
    }
    if (allocates) {
        return result.release();
    }
    // The arguments are borrowed while a return value must be owned, hence the extra reference.
    // The guest gets back the very array object it passed in.
    return JS_DupValue(ctx, argv[member.written]);
}

// One C function serves every member; magic is the row index that registration stored with the
// function object.
JSValue trampoline(JSContext* ctx, JSValueConst /*this_value*/, int argc, JSValueConst* argv,
                   int magic) {
    return guarded(ctx, [&] { return call_member(ctx, argc, argv, members[magic]); });
}

}  // namespace

// Needs a live context. An error while the object is being filled returns before either global is
// assigned.
std::expected<void, GuestError> register_simd_intrinsics(JSContext* ctx) {
    VELMORA_TRY_VOID(install_console(ctx));
    JsValue object(ctx, JS_NewObject(ctx));
    if (object.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& member = members[i];
        // The index stored here is what trampoline uses to find the row again, so both must refer
        // to the same table.
        JSValue function = JS_NewCFunctionMagic(ctx, trampoline, member.name, member.count,
                                                JS_CFUNC_generic_magic, static_cast<int>(i));
        // Setting a property takes over the function's reference even when it fails, so there is
        // nothing to free on either path.
        if (JS_IsException(function) ||
            JS_SetPropertyStr(ctx, object.get(), member.name, function) < 0) {
            return std::unexpected(take_exception(ctx));
        }
    }
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    // Both names refer to the same object, so a change made through one shows through the other.
    // Each call consumes a reference: the first gets a duplicate, the second the one held by
    // object, which is why release comes last.
    if (JS_SetPropertyStr(ctx, global.get(), "tslib", JS_DupValue(ctx, object.get())) < 0 ||
        JS_SetPropertyStr(ctx, global.get(), "__native_simd", object.release()) < 0) {
        return std::unexpected(take_exception(ctx));
    }
    return {};
}

}  // namespace velmora::plugins::simd
