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
#include "velmora/plugins/class_probes.hpp"
#include "velmora/plugins/guest_call.hpp"
#include "velmora/plugins/js_value.hpp"
#include "velmora/plugins/simd/float32_view.hpp"
#include "velmora/plugins/simd/kernels.hpp"

namespace velmora::plugins::simd {

namespace {

constexpr int max_params = 4;

enum class Param : std::uint8_t {
    None,
    Array,           // a Float32Array
    Number,          // a number, rounded to single precision
    OptionalNumber,  // also undefined or null for absent
    OptionalArray,   // also undefined or null for absent
};

// How a member sizes, checks and returns its result. `written` in the member
// row names the parameter the member writes and returns.
enum class Form : std::uint8_t {
    Plain,            // a new array of the inputs' count; its optional out, when
                      // given, is written unchecked and returned instead
    StrictIntoOne,    // out needs n(x)
    StrictIntoTwo,    // out needs min(n(a), n(b))
    LenientInto,      // the kernel writes what fits
    InPlaceKernel,    // an in-place kernel changes `written`
    InPlaceComputed,  // the into kernel, `written` being its input and output
    Reduction,        // a number
};

// A call's arguments after conversion and the view checks, by parameter
// index, and the view the member writes.
struct Call {
    std::array<std::span<float>, max_params> arrays{};
    std::array<float, max_params> numbers{};
    std::array<bool, max_params> given{};
    std::span<float> out;

    float number_or(int index, float fallback) const {
        return given[index] ? numbers[index] : fallback;
    }
};

// The member's work: a reduction's value, or 0.
using Work = std::expected<float, ClampBoundsError> (*)(const Call&);

struct Member {
    const char* name;
    int count;
    std::array<Param, max_params> params;
    Form form;
    int written;  // -1: none
    Work work;
};

constexpr float default_reference_hz = 440.0f;

using enum Param;
using Outcome = std::expected<float, ClampBoundsError>;

float sum_of(std::span<const float> x) {
    float sum = +0.0f;
    for (const float v : x) {
        sum = sum + v;
    }
    return sum;
}

float rms_of(std::span<const float> x) {
    if (x.empty()) {
        return 0.0f;
    }
    float sum = +0.0f;
    for (const float v : x) {
        const float square = v * v;
        sum = sum + square;
    }
    const float mean = sum / static_cast<float>(x.size());
    return std::sqrt(mean);
}

void normalize(std::span<float> x, float target) {
    const float peak = simd_peak(x);
    if (peak > gain_floor) {
        const float factor = target / peak;
        simd_scale_in_place(x, factor);
    }
}

Outcome done(std::expected<void, ClampBoundsError> written) {
    if (!written) {
        return std::unexpected(written.error());
    }
    return 0.0f;
}

// The 50 members in their enumeration order.
constexpr std::array<Member, 50>
    members =
        {
            {
                {"add",
                 2,
                 {Array, Array},
                 Form::Plain,
                 -1,
                 [](const Call& c) -> Outcome {
                     return simd_add_into(c.arrays[0], c.arrays[1], c.out), 0.0f;
                 }},
                {"addInto",
                 3,
                 {Array, Array, Array},
                 Form::StrictIntoTwo,
                 2,
                 [](const Call& c) -> Outcome {
                     return simd_add_into(c.arrays[0], c.arrays[1], c.out), 0.0f;
                 }},
                {"addInPlace",
                 2,
                 {Array, Array},
                 Form::InPlaceKernel,
                 0,
                 [](const Call& c) -> Outcome {
                     return simd_add_in_place(c.out, c.arrays[1]), 0.0f;
                 }},
                {"mul",
                 2,
                 {Array, Array},
                 Form::Plain,
                 -1,
                 [](const Call& c) -> Outcome {
                     return simd_mul_into(c.arrays[0], c.arrays[1], c.out), 0.0f;
                 }},
                {"mulInto",
                 3,
                 {Array, Array, Array},
                 Form::StrictIntoTwo,
                 2,
                 [](const Call& c) -> Outcome {
                     return simd_mul_into(c.arrays[0], c.arrays[1], c.out), 0.0f;
                 }},
                {"mulInPlace",
                 2,
                 {Array, Array},
                 Form::InPlaceKernel,
                 0,
                 [](const Call& c) -> Outcome {
                     return simd_mul_in_place(c.out, c.arrays[1]), 0.0f;
                 }},
                {"dot",
                 2,
                 {Array, Array},
                 Form::Reduction,
                 -1,
                 [](const Call& c) -> Outcome { return simd_dot(c.arrays[0], c.arrays[1]); }},
                {"sum",
                 1,
                 {Array},
                 Form::Reduction,
                 -1,
                 [](const Call& c) -> Outcome { return sum_of(c.arrays[0]); }},
                {"scale",
                 2,
                 {Array, Number},
                 Form::Plain,
                 -1,
                 [](const Call& c) -> Outcome {
                     return simd_scale_into(c.arrays[0], c.numbers[1], c.out), 0.0f;
                 }},
                {"scaleInto",
                 3,
                 {Array, Number, Array},
                 Form::StrictIntoOne,
                 2,
                 [](const Call& c) -> Outcome {
                     return simd_scale_into(c.arrays[0], c.numbers[1], c.out), 0.0f;
                 }},
                {"scaleInPlace",
                 2,
                 {Array, Number},
                 Form::InPlaceKernel,
                 0,
                 [](const Call& c) -> Outcome {
                     return simd_scale_in_place(c.out, c.numbers[1]), 0.0f;
                 }},
                {"axpy",
                 3,
                 {Number, Array, Array},
                 Form::Plain,
                 -1,
                 [](const Call& c) -> Outcome {
                     return simd_axpy_into(c.numbers[0], c.arrays[1], c.arrays[2], c.out), 0.0f;
                 }},
                {"axpyInto",
                 4,
                 {Number, Array, Array, Array},
                 Form::StrictIntoTwo,
                 3,
                 [](const Call& c) -> Outcome {
                     return simd_axpy_into(c.numbers[0], c.arrays[1], c.arrays[2], c.out), 0.0f;
                 }},
                {"axpyInPlace",
                 3,
                 {Number, Array, Array},
                 Form::InPlaceKernel,
                 2,
                 [](const Call& c) -> Outcome {
                     return simd_axpy_in_place(c.numbers[0], c.arrays[1], c.out), 0.0f;
                 }},
                {"relu",
                 1,
                 {Array},
                 Form::Plain,
                 -1,
                 [](const Call& c) -> Outcome { return simd_relu_into(c.arrays[0], c.out), 0.0f; }},
                {"reluInto",
                 2,
                 {Array, Array},
                 Form::StrictIntoOne,
                 1,
                 [](const Call& c) -> Outcome { return simd_relu_into(c.arrays[0], c.out), 0.0f; }},
                {"reluInPlace",
                 1,
                 {Array},
                 Form::InPlaceComputed,
                 0,
                 [](const Call& c) -> Outcome { return simd_relu_into(c.arrays[0], c.out), 0.0f; }},
                {"hertzToCent",
                 3,
                 {Array, OptionalNumber, OptionalArray},
                 Form::Plain,
                 2,
                 [](const Call& c) -> Outcome {
                     return simd_hertz_to_cent_into(c.arrays[0],
                                                    c.number_or(1, default_reference_hz), c.out),
                            0.0f;
                 }},
                {"hertzToCentInto",
                 3,
                 {Array, Number, Array},
                 Form::LenientInto,
                 2,
                 [](const Call& c) -> Outcome {
                     return simd_hertz_to_cent_into(c.arrays[0], c.numbers[1], c.out), 0.0f;
                 }},
                {"hertzToCentInPlace",
                 2,
                 {Array, OptionalNumber},
                 Form::InPlaceComputed,
                 0,
                 [](const Call& c) -> Outcome {
                     return simd_hertz_to_cent_into(c.arrays[0],
                                                    c.number_or(1, default_reference_hz), c.out),
                            0.0f;
                 }},
                {"centToHertz",
                 3,
                 {Array, OptionalNumber, OptionalArray},
                 Form::Plain,
                 2,
                 [](const Call& c) -> Outcome {
                     return simd_cent_to_hertz_into(c.arrays[0],
                                                    c.number_or(1, default_reference_hz), c.out),
                            0.0f;
                 }},
                {"centToHertzInto",
                 3,
                 {Array, Number, Array},
                 Form::LenientInto,
                 2,
                 [](const Call& c) -> Outcome {
                     return simd_cent_to_hertz_into(c.arrays[0], c.numbers[1], c.out), 0.0f;
                 }},
                {"centToHertzInPlace",
                 2,
                 {Array, OptionalNumber},
                 Form::InPlaceComputed,
                 0,
                 [](const Call& c) -> Outcome {
                     return simd_cent_to_hertz_into(c.arrays[0],
                                                    c.number_or(1, default_reference_hz), c.out),
                            0.0f;
                 }},
                {"gainToDb",
                 2,
                 {Array, OptionalArray},
                 Form::Plain,
                 1,
                 [](const Call& c) -> Outcome {
                     return simd_gain_to_db_into(c.arrays[0], c.out), 0.0f;
                 }},
                {"gainToDbInto",
                 2,
                 {Array, Array},
                 Form::LenientInto,
                 1,
                 [](const Call& c) -> Outcome {
                     return simd_gain_to_db_into(c.arrays[0], c.out), 0.0f;
                 }},
                {"gainToDbInPlace",
                 1,
                 {Array},
                 Form::InPlaceComputed,
                 0,
                 [](const Call& c) -> Outcome {
                     return simd_gain_to_db_into(c.arrays[0], c.out), 0.0f;
                 }},
                {"dbToGain",
                 2,
                 {Array, OptionalArray},
                 Form::Plain,
                 1,
                 [](const Call& c) -> Outcome {
                     return simd_db_to_gain_into(c.arrays[0], c.out), 0.0f;
                 }},
                {"dbToGainInto",
                 2,
                 {Array, Array},
                 Form::LenientInto,
                 1,
                 [](const Call& c) -> Outcome {
                     return simd_db_to_gain_into(c.arrays[0], c.out), 0.0f;
                 }},
                {"dbToGainInPlace",
                 1,
                 {Array},
                 Form::InPlaceComputed,
                 0,
                 [](const Call& c) -> Outcome {
                     return simd_db_to_gain_into(c.arrays[0], c.out), 0.0f;
                 }},
                {"clamp",
                 4,
                 {Array, Number, Number, OptionalArray},
                 Form::Plain,
                 3,
                 [](const Call& c) -> Outcome {
                     return done(simd_clamp_into(c.arrays[0], c.numbers[1], c.numbers[2], c.out));
                 }},
                {"clampInto",
                 4,
                 {Array, Number, Number, Array},
                 Form::LenientInto,
                 3,
                 [](const Call& c) -> Outcome {
                     return done(simd_clamp_into(c.arrays[0], c.numbers[1], c.numbers[2], c.out));
                 }},
                {"clampInPlace",
                 3,
                 {Array, Number, Number},
                 Form::InPlaceKernel,
                 0,
                 [](const Call& c) -> Outcome {
                     return done(simd_clamp_in_place(c.out, c.numbers[1], c.numbers[2]));
                 }},
                {"mix",
                 4,
                 {Array, Array, Number, OptionalArray},
                 Form::Plain,
                 3,
                 [](const Call& c) -> Outcome {
                     return simd_mix_into(c.arrays[0], c.arrays[1], c.numbers[2], c.out), 0.0f;
                 }},
                {"mixInto",
                 4,
                 {Array, Array, Number, Array},
                 Form::LenientInto,
                 3,
                 [](const Call& c) -> Outcome {
                     return simd_mix_into(c.arrays[0], c.arrays[1], c.numbers[2], c.out), 0.0f;
                 }},
                {"rms",
                 1,
                 {Array},
                 Form::Reduction,
                 -1,
                 [](const Call& c) -> Outcome { return rms_of(c.arrays[0]); }},
                {"peak",
                 1,
                 {Array},
                 Form::Reduction,
                 -1,
                 [](const Call& c) -> Outcome { return simd_peak(c.arrays[0]); }},
                {"normalizeInPlace",
                 2,
                 {Array, OptionalNumber},
                 Form::InPlaceComputed,
                 0,
                 [](const Call& c) -> Outcome {
                     return normalize(c.out, c.number_or(1, 1.0f)), 0.0f;
                 }},
                {"abs",
                 2,
                 {Array, OptionalArray},
                 Form::Plain,
                 1,
                 [](const Call& c) -> Outcome { return simd_abs_into(c.arrays[0], c.out), 0.0f; }},
                {"absInto",
                 2,
                 {Array, Array},
                 Form::StrictIntoOne,
                 1,
                 [](const Call& c) -> Outcome { return simd_abs_into(c.arrays[0], c.out), 0.0f; }},
                {"absInPlace",
                 1,
                 {Array},
                 Form::InPlaceComputed,
                 0,
                 [](const Call& c) -> Outcome { return simd_abs_into(c.arrays[0], c.out), 0.0f; }},
                {"sub",
                 3,
                 {Array, Array, OptionalArray},
                 Form::Plain,
                 2,
                 [](const Call& c) -> Outcome {
                     return simd_sub_into(c.arrays[0], c.arrays[1], c.out), 0.0f;
                 }},
                {"subInto",
                 3,
                 {Array, Array, Array},
                 Form::LenientInto,
                 2,
                 [](const Call& c) -> Outcome {
                     return simd_sub_into(c.arrays[0], c.arrays[1], c.out), 0.0f;
                 }},
                {"subInPlace",
                 2,
                 {Array, Array},
                 Form::InPlaceKernel,
                 0,
                 [](const Call& c) -> Outcome {
                     return simd_sub_in_place(c.out, c.arrays[1]), 0.0f;
                 }},
                {"copyInto",
                 2,
                 {Array, Array},
                 Form::StrictIntoOne,
                 1,
                 [](const Call& c) -> Outcome {
                     // Views of one buffer may overlap: as if the source were copied first.
                     if (!c.arrays[0].empty()) {
                         std::memmove(c.out.data(), c.arrays[0].data(), c.arrays[0].size_bytes());
                     }
                     return 0.0f;
                 }},
                {"sine",
                 2,
                 {Array, OptionalArray},
                 Form::Plain,
                 1,
                 [](const Call& c) -> Outcome { return simd_sine_into(c.arrays[0], c.out), 0.0f; }},
                {"sineInto",
                 2,
                 {Array, Array},
                 Form::LenientInto,
                 1,
                 [](const Call& c) -> Outcome { return simd_sine_into(c.arrays[0], c.out), 0.0f; }},
                {"sineInPlace",
                 1,
                 {Array},
                 Form::InPlaceComputed,
                 0,
                 [](const Call& c) -> Outcome { return simd_sine_into(c.arrays[0], c.out), 0.0f; }},
                {"sigmoid",
                 4,
                 {Array, Number, Number, OptionalArray},
                 Form::Plain,
                 3,
                 [](const Call& c) -> Outcome {
                     return simd_sigmoid_into(c.arrays[0], c.numbers[1], c.numbers[2], c.out), 0.0f;
                 }},
                {"sigmoidInto",
                 4,
                 {Array, Number, Number, Array},
                 Form::LenientInto,
                 3,
                 [](const Call& c) -> Outcome {
                     return simd_sigmoid_into(c.arrays[0], c.numbers[1], c.numbers[2], c.out), 0.0f;
                 }},
                {"sigmoidInPlace",
                 3,
                 {Array, Number, Number},
                 Form::InPlaceComputed,
                 0,
                 [](const Call& c) -> Outcome {
                     return simd_sigmoid_into(c.arrays[0], c.numbers[1], c.numbers[2], c.out), 0.0f;
                 }},
            }};

bool is_absent(JSValueConst value) {
    return JS_IsUndefined(value) || JS_IsNull(value);
}

bool is_array_param(Param param) {
    return param == Array || param == OptionalArray;
}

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
    std::size_t n = std::numeric_limits<std::size_t>::max();
    for (int i = 0; i < member.count; ++i) {
        if (is_array_param(member.params[i]) && call.given[i] && i != member.written) {
            n = std::min(n, call.arrays[i].size());
        }
    }
    return n;
}

JSValue call_member(JSContext* ctx, int argc, JSValueConst* argv, const Member& member) {
    if (argc < member.count) {
        return throw_argument_count(ctx, argc, member.count);
    }
    Call call;
    for (int i = 0; i < member.count; ++i) {
        const Param param = member.params[i];
        JSValueConst value = argv[i];
        if ((param == OptionalArray || param == OptionalNumber) && is_absent(value)) {
            continue;
        }
        if (is_array_param(param)) {
            if (!JS_IsObject(value)) {
                return throw_conversion(ctx, kind_name(ctx, value), "object");
            }
            if (!is_float32_array(ctx, value)) {
                return throw_conversion(ctx, "object", "Float32Array");
            }
        } else {
            if (!JS_IsNumber(value)) {
                return throw_conversion(ctx, kind_name(ctx, value), "f64");
            }
            const double number = JS_VALUE_GET_TAG(value) == JS_TAG_INT
                                      ? JS_VALUE_GET_INT(value)
                                      : JS_VALUE_GET_FLOAT64(value);
            call.numbers[i] = static_cast<float>(number);
        }
        call.given[i] = true;
    }
    if (!take_views(ctx, member, argv, call)) {
        return JS_EXCEPTION;
    }
    const std::size_t n = input_count(member, call);
    if (member.form == Form::StrictIntoOne || member.form == Form::StrictIntoTwo) {
        if (call.arrays[member.written].size() < n) {
            return throw_conversion(ctx, "RangeError",
                                    member.form == Form::StrictIntoOne
                                        ? "Output buffer is smaller than input array"
                                        : "Output buffer is smaller than input arrays");
        }
    }

    // A plain form without an out gets a new array from the engine.
    const bool allocates =
        member.form == Form::Plain && (member.written < 0 || !call.given[member.written]);
    JsValue result;
    std::span<float> result_view;
    if (allocates) {
        JSValue length = JS_NewInt64(ctx, static_cast<std::int64_t>(n));
        result = JsValue(ctx, JS_NewTypedArray(ctx, 1, &length, JS_TYPED_ARRAY_FLOAT32));
        if (result.is_exception()) {
            return result.release();
        }
        // The raw pointers are taken after the call's last allocation.
        if (!take_views(ctx, member, argv, call)) {
            return JS_EXCEPTION;
        }
        auto view = float32_view(ctx, result.get());
        if (!view) {
            return throw_view_fault(ctx, view.error());
        }
        result_view = *view;
    }
    if (allocates) {
        call.out = result_view;
    } else if (member.written >= 0) {
        call.out = call.arrays[member.written];
    }

    const Outcome outcome = member.work(call);
    if (!outcome) {
        return throw_conversion(ctx, "RangeError", ClampBoundsError::requirement);
    }
    if (member.form == Form::Reduction) {
        return JS_NewFloat64(ctx, static_cast<double>(*outcome));
    }
    if (allocates) {
        return result.release();
    }
    return JS_DupValue(ctx, argv[member.written]);
}

JSValue trampoline(JSContext* ctx, JSValueConst /*this_value*/, int argc, JSValueConst* argv,
                   int magic) {
    return guarded(ctx, [&] { return call_member(ctx, argc, argv, members[magic]); });
}

}  // namespace

std::expected<void, GuestError> register_simd_intrinsics(JSContext* ctx) {
    if (auto console = install_console(ctx); !console) {
        return console;
    }
    JsValue object(ctx, JS_NewObject(ctx));
    if (object.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& member = members[i];
        JSValue function = JS_NewCFunctionMagic(ctx, trampoline, member.name, member.count,
                                                JS_CFUNC_generic_magic, static_cast<int>(i));
        if (JS_IsException(function) ||
            JS_SetPropertyStr(ctx, object.get(), member.name, function) < 0) {
            return std::unexpected(take_exception(ctx));
        }
    }
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    if (JS_SetPropertyStr(ctx, global.get(), "tslib", JS_DupValue(ctx, object.get())) < 0 ||
        JS_SetPropertyStr(ctx, global.get(), "__native_simd", object.release()) < 0) {
        return std::unexpected(take_exception(ctx));
    }
    return {};
}

}  // namespace velmora::plugins::simd
