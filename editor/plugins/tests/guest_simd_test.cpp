/*
 * Tests the tslib vector-math object and the console.log that register_simd_intrinsics puts into a
 * QuickJS guest session. Most cases are rows of JavaScript: run_js_cases opens a session, loads
 * the harness script, evaluates each row and compares the resulting text, which carries the result
 * or error and often the arrays as they are afterwards. The view check is also called directly
 * with crafted values. The console tests point the process's standard output at a pipe, so they
 * must put it back before they report anything.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "guest_fixture.hpp"
#include "velmora/base/try.hpp"
#include "velmora/plugins/guest_call.hpp"
#include "velmora/plugins/host/guest_session.hpp"
#include "velmora/plugins/simd/float32_view.hpp"
#include "velmora/plugins/simd/intrinsics.hpp"
#include "velmora/studio/fd_io.hpp"

namespace velmora::plugins {
namespace {

using host::GuestSession;
using host::Profile;
using testing::eval_text;
using testing::test_budget;

// `misaligned(n)`: a Float32Array of n zeros over host memory whose first
// element is one byte off a 4-byte boundary, which no script can make.
std::expected<void, GuestError> register_misaligned(JSContext* ctx) {
    auto make = [](JSContext* c, JSValueConst, int, JSValueConst* argv) -> JSValue {
        int32_t n = 0;
        JS_ToInt32(c, &n, argv[0]);
        const std::size_t bytes = static_cast<std::size_t>(n) * 4;
        // The walk below skips at most 3 bytes, so 4 spare bytes keep the array inside the block.
        // For n = 2 the block has 12 bytes: starting at an address with remainder 2, three steps
        // reach remainder 1 and 8 bytes still fit behind it. The trailing parentheses zero the
        // block.
        auto* block = new std::uint8_t[bytes + 4]();
        // Gets the start of the block as its opaque pointer, because delete[] needs the address
        // that new[] returned and not the shifted first element.
        auto release = [](JSRuntime*, void* opaque, void*) {
            delete[] static_cast<std::uint8_t*>(opaque);
        };
        std::uint8_t* first = block;
        while (reinterpret_cast<std::uintptr_t>(first) % 4 != 1) {
            ++first;
        }
        JsValue buffer(c, JS_NewArrayBuffer(c, first, bytes, release, block, false));
        // Offset 0 passes the language's rule that a Float32Array must start at a multiple of 4
        // within its buffer; the odd address comes from the host memory alone. An undefined length
        // makes the array cover the rest of the buffer, which is n elements. The typed array holds
        // its own reference to the buffer, so the wrapper may drop its one on return.
        JSValue arguments[3] = {buffer.get(), JS_NewInt32(c, 0), JS_UNDEFINED};
        return JS_NewTypedArray(c, 3, arguments, JS_TYPED_ARRAY_FLOAT32);
    };
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    if (JS_SetPropertyStr(ctx, global.get(), "misaligned",
                          JS_NewCFunction(ctx, make, "misaligned", 1)) < 0) {
        return std::unexpected(take_exception(ctx));
    }
    return {};
}

// The vector-math registration followed by the tests' own natives.
std::expected<void, GuestError> register_with_helpers(JSContext* ctx) {
    VELMORA_TRY_VOID(simd::register_simd_intrinsics(ctx));
    VELMORA_TRY_VOID(testing::register_test_helpers(ctx));
    return register_misaligned(ctx);
}

// Opens a session with the given registration, by default the one with the test natives. The
// function returns the session by value and has none to give when opening fails, so it records the
// error and aborts the test program.
GuestSession open_simd_session(Profile profile = Profile::post_pitch(test_budget),
                               host::Registration registration = register_with_helpers) {
    auto session = GuestSession::open(profile, {std::move(registration), "", {}});
    if (!session) {
        ADD_FAILURE() << session.error().display();
        std::abort();
    }
    return std::move(*session);
}

// Test-side helpers: `f32(...)`, `show(value)` (arrays element by element,
// −0 and NaN told apart) and `probe(thunk, ...watched)`: the result or the
// thrown error, then the watched arrays as they are afterwards.
constexpr std::string_view harness = R"(
globalThis.f32 = (...values) => new Float32Array(values);
const num = (v) => Object.is(v, -0) ? "-0" : String(v);
globalThis.show = (v) => {
  if (v instanceof Float32Array) return "[" + Array.from(v, num).join(",") + "]";
  if (typeof v === "number") return num(v);
  return String(v);
};
globalThis.probe = (thunk, ...watched) => {
  let result;
  try { result = show(thunk()); } catch (e) { result = e.name + ": " + e.message; }
  return watched.length ? result + " | " + watched.map(show).join(" ") : result;
};
)";

// Builds the text of a refused conversion. The same sentence also carries other faults, with the
// kind of fault in the first place and its details in the second, as in conversion("RangeError",
// "Output buffer is smaller than input array").
std::string conversion(std::string_view from, std::string_view to) {
    return "TypeError: Error converting from js '" + std::string(from) + "' into type '" +
           std::string(to) + "'";
}

TEST(guest_simd_object, MembersInOrderWithTheirLengths) {
    GuestSession session = open_simd_session();
    // Object.keys lists string keys in the order they were created, so this one text fixes the set
    // of members, their order and each declared length. The length counts optional parameters too:
    // sub/3 includes the output that may be undefined, and it is the number a call with too few
    // arguments is told to reach.
    EXPECT_EQ(
        eval_text(session, "Object.keys(tslib).map((k) => k + '/' + tslib[k].length).join(' ')"),
        "add/2 addInto/3 addInPlace/2 mul/2 mulInto/3 mulInPlace/2 dot/2 sum/1 scale/2 "
        "scaleInto/3 scaleInPlace/2 axpy/3 axpyInto/4 axpyInPlace/3 relu/1 reluInto/2 "
        "reluInPlace/1 hertzToCent/3 hertzToCentInto/3 hertzToCentInPlace/2 centToHertz/3 "
        "centToHertzInto/3 centToHertzInPlace/2 gainToDb/2 gainToDbInto/2 gainToDbInPlace/1 "
        "dbToGain/2 dbToGainInto/2 dbToGainInPlace/1 clamp/4 clampInto/4 clampInPlace/3 "
        "mix/4 mixInto/4 rms/1 peak/1 normalizeInPlace/2 abs/2 absInto/2 absInPlace/1 "
        "sub/3 subInto/3 subInPlace/2 copyInto/2 sine/2 sineInto/2 sineInPlace/1 "
        "sigmoid/4 sigmoidInto/4 sigmoidInPlace/3");
    // The members are plain data properties of an ordinary object, so a script can replace, list
    // or delete them like its own.
    EXPECT_EQ(eval_text(session,
                        "const d = Object.getOwnPropertyDescriptor(tslib, 'peak');"
                        "[typeof d.value, d.writable, d.enumerable, d.configurable,"
                        " Object.getPrototypeOf(tslib) === Object.prototype].join(' ')"),
              "function true true true true");
    // Both global names refer to one object, and tslib is defined first. The check after this one
    // shows the sharing from the other side: a property written through tslib is read back through
    // __native_simd.
    EXPECT_EQ(eval_text(session,
                        "String(tslib === __native_simd && Object.keys(globalThis).indexOf('tslib')"
                        " < Object.keys(globalThis).indexOf('__native_simd'))"),
              "true");
    EXPECT_EQ(eval_text(session, "tslib.extra = 7; String(__native_simd.extra)"), "7");
    // console.log takes however many arguments it is given and so declares length 0. It is the
    // only key of the console that the registration creates.
    EXPECT_EQ(eval_text(session,
                        "typeof console.log + ' ' + console.log.length + ' ' + "
                        "Object.keys(console).join(',')"),
              "function 0 log");
}

// Registration adds a console only when looking the name up on the global object finds none. The
// second case puts it on Object.prototype: the lookup follows the prototype chain and finds it
// there, so the global object gets no console of its own and log stays undefined.
TEST(guest_simd_object, AnExistingConsoleIsKept) {
    struct Case {
        const char* what;
        const char* before;
        const char* check;
    };
    const Case cases[] = {
        {"own", "globalThis.console = {mine: 1};",
         "Object.keys(console).join(',') + ' ' + typeof console.log"},
        {"inherited", "Object.prototype.console = {mine: 1};",
         "String(Object.hasOwn(globalThis, 'console')) + ' ' + typeof console.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = c.before;
        // The script has to run before register_simd_intrinsics, which decides about the console
        // while it runs. The lambda holds a reference to before, which lives until the end of this
        // loop turn, as the session does.
        const host::Registration registration =
            [&before](JSContext* ctx) -> std::expected<void, GuestError> {
            // JS_Eval needs a terminating zero after the given length, which c_str() supplies. The
            // wrapper releases the returned value.
            JsValue done(ctx, JS_Eval(ctx, before.c_str(), before.size(), "eval_script", 0));
            return simd::register_simd_intrinsics(ctx);
        };
        GuestSession session = open_simd_session(Profile::post_pitch(test_budget), registration);
        EXPECT_EQ(eval_text(session, c.check),
                  std::string(c.what) == "own" ? "mine undefined" : "false undefined");
        EXPECT_EQ(eval_text(session, "typeof tslib.add"), "function");
    }
}

TEST(guest_simd_object, ARegistrationFailureIsReturnedAndNothingUndone) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;  // a script reading what stays
        const char* want;
    };
    // The two failures show the order of the steps. In the first, the global object inherits from
    // a proxy whose has trap throws, so the search for a console fails before anything is
    // installed; reading a property has no trap, so the check itself still works. In the second,
    // the console is already in place when writing tslib fails, and it stays, while __native_simd
    // is never reached.
    const Case cases[] = {
        {"the console lookup throws",
         "Object.setPrototypeOf(globalThis, new Proxy({}, {has() { throw new Error('no'); }}));",
         "typeof globalThis.console + ' ' + typeof globalThis.tslib", "undefined undefined"},
        {"tslib is read-only",
         "Object.defineProperty(globalThis, 'tslib', {value: 1, writable: false});",
         "typeof console.log + ' ' + tslib + ' ' + typeof globalThis.__native_simd",
         "function 1 undefined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An import and export session starts without tslib and console, so the script can reshape
        // the global object first and the test can then call the registration itself.
        GuestSession session = open_simd_session(Profile::import_export(test_budget));
        ASSERT_TRUE(session.eval(c.before));
        auto registered = simd::register_simd_intrinsics(session.context());
        ASSERT_FALSE(registered);
        // Both causes give this same general text; the script's own message, such as 'no', does
        // not show in it.
        EXPECT_EQ(registered.error().display(), "Exception generated by QuickJS");
        EXPECT_EQ(eval_text(session, c.after), c.want);
    }
}

TEST(guest_simd_object, SetUpInstallsItWhereTheProfileAsks) {
    struct Case {
        const char* name;
        Profile profile;
        const char* want;
    };
    const Case cases[] = {
        {"post-pitch", Profile::post_pitch(test_budget), "object function"},
        {"language module", Profile::language_module(host::default_memory_limit, test_budget),
         "object function"},
        {"describe", Profile::describe(test_budget), "object function"},
        {"import and export", Profile::import_export(test_budget), "undefined undefined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty registration and empty prelude leave the profile as the only thing that can
        // bring in tslib and console.
        auto session = GuestSession::open(c.profile, {{}, "", {}});
        ASSERT_TRUE(session) << session.error().display();
        // The optional chaining matters for the profile without a console: there console?.log
        // gives undefined, where console.log would throw and spoil the comparison.
        EXPECT_EQ(eval_text(*session,
                            "typeof globalThis.tslib + ' ' + "
                            "typeof globalThis.console?.log"),
                  c.want);
    }
}

// One row of a table. Both members are std::string because many expected texts are put together at
// run time from conversion() and the arrays that follow the bar.
struct JsCase {
    std::string expression;  // a probe(...) call
    std::string want;
};

// All rows of a table share one session, so a change to a global object would reach the rows after
// it. Each row is wrapped in a function of its own, which keeps names such as x and out local; at
// the top level a second const x would be an error.
void run_js_cases(std::span<const JsCase> cases) {
    GuestSession session = open_simd_session();
    ASSERT_TRUE(session.eval(harness));
    for (const JsCase& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(eval_text(session, "(() => { " + c.expression + " })()"), c.want);
    }
}

TEST(guest_simd_calls, ArgumentCountAndOptionalArguments) {
    // The count is checked before any conversion and counts what was passed, so an explicit
    // undefined or null fills an optional place that may not be left out. Extra arguments and the
    // value of this are ignored. The default reference is 440, so 880 gives 1200 cents, while a
    // reference of 880 turns 440 into -1200. Normalizing [2,-4] divides by the peak 4 and
    // multiplies by the target: 1 gives [0.5,-1] and 2 gives [1,-2]. A peak as small as 1e-13
    // leaves the array as it is.
    const JsCase cases[] = {
        {"return probe(() => tslib.sub(f32(1), f32(2)));",
         "TypeError: Error calling function with 2 argument(s) while 3 where expected"},
        {"return probe(() => tslib.add(5));",
         "TypeError: Error calling function with 1 argument(s) while 2 where expected"},
        {"return probe(() => tslib.sub(f32(5, 6, 7), f32(1, 2), undefined));", "[4,4]"},
        {"return probe(() => tslib.sub(f32(5, 6, 7), f32(1, 2), null));", "[4,4]"},
        {"const x = f32(2, -4); return probe(() => tslib.normalizeInPlace(x), x);",
         "TypeError: Error calling function with 1 argument(s) while 2 where expected | [2,-4]"},
        {"const x = f32(2, -4); return probe(() => tslib.normalizeInPlace(x, undefined));",
         "[0.5,-1]"},
        {"const x = f32(2, -4); return probe(() => tslib.normalizeInPlace(x, 2));", "[1,-2]"},
        {"const x = f32(1e-13); tslib.normalizeInPlace(x, 1);"
         "return probe(() => x[0] === Math.fround(1e-13));",
         "true"},
        {"return probe(() => tslib.normalizeInPlace(f32(), 1));", "[]"},
        {"const x = f32(440, 880), out = f32(9, 9);"
         "return probe(() => tslib.hertzToCentInto(x, undefined, out), out);",
         conversion("undefined", "f64") + " | [9,9]"},
        {"return probe(() => tslib.hertzToCent(f32(440, 880), undefined, null));", "[0,1200]"},
        {"return probe(() => tslib.hertzToCent(f32(440, 880), 880, undefined));", "[-1200,0]"},
        {"return probe(() => tslib.centToHertz(f32(0, 1200), null, null));", "[440,880]"},
        {"const x = f32(0, -440, Infinity, -Infinity, NaN, 440, 880);"
         "return probe(() => tslib.hertzToCentInPlace(x, undefined));",
         "[0,0,0,0,0,0,1200]"},
        {"const x = f32(0, 1200); return probe(() => tslib.centToHertzInPlace(x, null));",
         "[440,880]"},
        {"return probe(() => tslib.peak(f32(-3, 2), 1, 2));", "3"},
        {"const peak = tslib.peak; return probe(() => peak(f32(-3, 2)));", "3"},
        {"return probe(() => tslib.peak.call({}, f32(-5)));", "5"},
    };
    run_js_cases(cases);
}

TEST(guest_simd_calls, ConversionByTagAndClassOnly) {
    const std::string refused = conversion("object", "Float32Array");
    // Array arguments are recognised by their class: a plain object with Float32Array.prototype
    // and a proxy around a real array are both refused. A primitive is reported by its own type
    // against 'object', any other object as 'object' against 'Float32Array'. Numbers are never
    // coerced, so valueOf of the sneaky object does not run; if it did, x would begin with 99. A
    // factor such as 1e300 is no error, but the element type cannot hold the result, which becomes
    // Infinity.
    const JsCase cases[] = {
        {"return probe(() => tslib.sum([1, 2]));", refused},
        {"return probe(() => tslib.sum(5));", conversion("int", "object")},
        {"return probe(() => tslib.sum(5.5));", conversion("float", "object")},
        {"return probe(() => tslib.sum('1,2'));", conversion("string", "object")},
        {"return probe(() => tslib.sum(undefined));", conversion("undefined", "object")},
        {"return probe(() => tslib.sum(null));", conversion("null", "object")},
        {"return probe(() => tslib.sum(true));", conversion("bool", "object")},
        {"return probe(() => tslib.sum(Symbol()));", conversion("symbol", "object")},
        {"return probe(() => tslib.sum(1n));", conversion("big_int", "object")},
        {"return probe(() => tslib.sum(new Float64Array(2)));", refused},
        {"return probe(() => tslib.sum(new Uint8Array(8)));", refused},
        {"return probe(() => tslib.sum(new ArrayBuffer(8)));", refused},
        {"return probe(() => tslib.sum(new DataView(new ArrayBuffer(8))));", refused},
        {"return probe(() => tslib.sum({length: 2, 0: 1, 1: 2}));", refused},
        {"return probe(() => tslib.sum(() => 1));", refused},
        {"return probe(() => tslib.sum(Object.setPrototypeOf({}, Float32Array.prototype)));",
         refused},
        {"return probe(() => tslib.sum(new Proxy(f32(1, 2), {})));", refused},
        {"const out = f32(9); return probe(() => tslib.absInto(f32(-1), new Proxy(out, {})), out);",
         refused + " | [9]"},
        {"return probe(() => tslib.scale(f32(1), '2'));", conversion("string", "f64")},
        {"return probe(() => tslib.scale(f32(1), true));", conversion("bool", "f64")},
        {"return probe(() => tslib.scale(f32(1), 2n));", conversion("big_int", "f64")},
        {"return probe(() => tslib.scale(f32(1), f32(2)));", conversion("object", "f64")},
        {"return probe(() => tslib.scale(f32(1), [2]));", conversion("array", "f64")},
        {"return probe(() => tslib.scale(f32(1), undefined));", conversion("undefined", "f64")},
        {"const x = f32(1, 2);"
         "const sneaky = {valueOf() { x[0] = 99; return 2; }};"
         "return probe(() => tslib.scaleInPlace(x, sneaky), x);",
         conversion("object", "f64") + " | [1,2]"},
        {"return probe(() => tslib.scale(f32(1, 2), NaN));", "[NaN,NaN]"},
        {"return probe(() => tslib.scale(f32(1, 2), 1e300));", "[Infinity,Infinity]"},
        {"return probe(() => tslib.scale(f32(3), 0.1));", "[0.30000001192092896]"},
        {"return probe(() => tslib.axpy('2', f32(1), f32(1)));", conversion("string", "f64")},
        // Left to right: the second argument fails before the first's view is looked at.
        {"const x = f32(1); detach(x.buffer); return probe(() => tslib.add(x, 5));",
         conversion("int", "object")},
    };
    run_js_cases(cases);
}

TEST(guest_simd_calls, OutputLengthsByForm) {
    // The wording differs with the number of input arrays: the singular belongs to abs, relu,
    // scale and copy, the plural to add, mul and axpy.
    const std::string one = conversion("RangeError", "Output buffer is smaller than input array");
    const std::string two = conversion("RangeError", "Output buffer is smaller than input arrays");
    // The forms treat a short output in two ways. absInto, reluInto, scaleInto, copyInto, addInto,
    // mulInto and axpyInto refuse it and leave it untouched, while subInto, mixInto, sineInto and
    // abs with an optional output fill what fits. With two inputs the shorter one sets the needed
    // length: inputs of 3 and 5 elements need an output of 3. Elements past the result keep their
    // 9. An output may also be one of the inputs, and axpyInPlace writes to its last argument: 2 *
    // [1,2] + [10,20] gives [12,24].
    const JsCase cases[] = {
        {"const out = f32(9, 9); const r = tslib.abs(f32(-1, -2, -3), out);"
         "return probe(() => r === out, out);",
         "true | [1,2]"},
        {"const out = f32(9, 9); return probe(() => tslib.absInto(f32(-1, -2, -3), out), out);",
         one + " | [9,9]"},
        {"const out = f32(9, 9); return probe(() => tslib.reluInto(f32(-1, 2, 3), out), out);",
         one + " | [9,9]"},
        {"const out = f32(9); return probe(() => tslib.scaleInto(f32(1, 2), 2, out), out);",
         one + " | [9]"},
        {"const out = f32(9); return probe(() => tslib.copyInto(f32(1, 2), out), out);",
         one + " | [9]"},
        {"const out = f32(9, 9); return probe(() => tslib.subInto(f32(5, 6, 7), f32(1, 2, 3), "
         "out), out);",
         "[4,4] | [4,4]"},
        {"const out = f32(9, 9);"
         "return probe(() => tslib.addInto(f32(5, 6, 7), f32(1, 2, 3), out), out);",
         two + " | [9,9]"},
        {"const out = f32(9, 9);"
         "return probe(() => tslib.mulInto(f32(5, 6, 7), f32(1, 2, 3), out), out);",
         two + " | [9,9]"},
        {"const out = f32(9, 9);"
         "return probe(() => tslib.axpyInto(2, f32(5, 6, 7), f32(1, 2, 3), out), out);",
         two + " | [9,9]"},
        {"const out = f32(9, 9, 9, 9);"
         "return probe(() => tslib.subInto(f32(5, 6), f32(1, 2, 3), out), out);",
         "[4,4,9,9] | [4,4,9,9]"},
        {"const out = f32(9, 9, 9);"
         "return probe(() => tslib.addInto(f32(1, 2, 3), f32(1, 1, 1, 1, 1), out) === out, out);",
         "true | [2,3,4]"},
        {"const out = f32(9, 9, 9, 9);"
         "return probe(() => tslib.copyInto(f32(1, 2), out), out);",
         "[1,2,9,9] | [1,2,9,9]"},
        {"const out = f32(9);"
         "return probe(() => tslib.mixInto(f32(1, 2), f32(3, 4), 0.5, out), out);",
         "[2] | [2]"},
        {"const out = f32(9); return probe(() => tslib.sineInto(f32(0, 1), out), out);",
         "[0] | [0]"},
        {"const out = f32(9, 9, 9); return probe(() => tslib.mix(f32(1, 2), f32(3, 4), 0.5, "
         "out), out);",
         "[2,3,9] | [2,3,9]"},
        {"const a = f32(1, 2); return probe(() => tslib.addInto(a, f32(10, 20), a), a);",
         "[11,22] | [11,22]"},
        {"const x = f32(1, 2), y = f32(10, 20);"
         "return probe(() => tslib.axpyInPlace(2, x, y) === y, x, y);",
         "true | [1,2] [12,24]"},
        {"const a = f32(5, 6, 7); return probe(() => tslib.subInPlace(a, f32(1, 2)) === a, a);",
         "true | [4,4,7]"},
        {"const r = tslib.add(f32(1, 2, 3), f32(1, 1));"
         "return probe(() => [r.length, r.buffer.byteLength, r.byteOffset].join(' '));",
         "2 8 0"},
        {"const x = f32(1, 2, 3, 4); return probe(() => tslib.sum(x.subarray(1, 3)));", "5"},
        {"const x = f32(1, 2, 3, 4); tslib.scaleInPlace(x.subarray(2), 10);"
         "return probe(() => x);",
         "[1,2,30,40]"},
    };
    run_js_cases(cases);
}

TEST(guest_simd_calls, ElementResults) {
    // Special values differ by function: relu and peak treat NaN as 0, clamp passes it through,
    // and gainToDb gives its floor of -240 for NaN, zero and negative gains. Sums run in single
    // precision, where 1e8 + 1 rounds back to 1e8, so adding -1e8 leaves 0 and not 1. The third
    // argument of sigmoid is its centre, where the value is 0.5. mix at 0.25 gives 1 + 0.25 * (3 -
    // 1) = 1.5. Empty inputs give 0 or an empty array, and clamp then accepts even the reversed
    // bounds 1 and 0.
    const JsCase cases[] = {
        {"return probe(() => tslib.relu(f32(-0, NaN, -3, 2)));", "[0,0,0,2]"},
        {"const x = f32(-0, NaN, 2); tslib.reluInPlace(x); return probe(() => x);", "[0,0,2]"},
        {"return probe(() => tslib.abs(f32(-0, -Infinity, 3), null));", "[0,Infinity,3]"},
        {"const x = f32(-0, -2); tslib.absInPlace(x); return probe(() => x);", "[0,2]"},
        {"const x = f32(0, 1, -1, NaN); tslib.gainToDbInPlace(x); return probe(() => x);",
         "[-240,0,-240,-240]"},
        {"const x = f32(0, -20); tslib.dbToGainInPlace(x); return probe(() => x);",
         "[1,0.10000000149011612]"},
        {"return probe(() => tslib.gainToDb(f32(1, 0), undefined));", "[0,-240]"},
        {"return probe(() => tslib.dbToGain(f32(0, -Infinity), null));", "[1,0]"},
        {"return probe(() => tslib.clamp(f32(NaN, -Infinity, 5), 0, 1, null));", "[NaN,0,1]"},
        {"const x = f32(-3, 0.5, 3); tslib.clampInPlace(x, -1, 1); return probe(() => x);",
         "[-1,0.5,1]"},
        {"return probe(() => tslib.sigmoid(f32(0, 1000, -1000), 1, 0, undefined));", "[0.5,1,0]"},
        {"const x = f32(3); tslib.sigmoidInPlace(x, 2, 3); return probe(() => x);", "[0.5]"},
        {"return probe(() => tslib.sine(f32(0, -0), undefined));", "[0,-0]"},
        {"const x = f32(0); tslib.sineInPlace(x); return probe(() => x);", "[0]"},
        {"return probe(() => tslib.mix(f32(1, 2), f32(3, 4, 5), 0.25, undefined));", "[1.5,2.5]"},
        {"return probe(() => tslib.axpy(2, f32(1, 2, 3), f32(1, 1)));", "[3,5]"},
        {"return probe(() => tslib.mul(f32(2, 3), f32(4)));", "[8]"},
        {"return probe(() => tslib.scale(f32(1, -2), 3));", "[3,-6]"},
        {"return probe(() => tslib.dot(f32(1, 1e8, -1e8), f32(1, 1, 1)));", "0"},
        {"return probe(() => tslib.dot(f32(0.1), f32(1)));", "0.10000000149011612"},
        {"return probe(() => tslib.sum(f32(1e8, 1, -1e8)));", "0"},
        {"return probe(() => tslib.rms(f32(3, 4)) === Math.fround(Math.sqrt(12.5)));", "true"},
        {"return probe(() => tslib.peak(f32(-3, 2, NaN)));", "3"},
        {"return probe(() => tslib.peak(f32(NaN)));", "0"},
        {"return probe(() => [tslib.sum(f32()), tslib.rms(f32()), tslib.peak(f32()),"
         " tslib.dot(f32(), f32(1))].join(' '));",
         "0 0 0 0"},
        {"return probe(() => [tslib.add(f32(), f32()).length, tslib.relu(f32()).length,"
         " tslib.clamp(f32(), 1, 0, null).length].join(' '));",
         "0 0 0"},
    };
    run_js_cases(cases);
}

TEST(guest_simd_calls, IntoAndInPlaceFormsReachTheirKernels) {
    // Each into form returns its out, each in-place form its array.
    const JsCase cases[] = {
        {"return probe(() => tslib.add(f32(1, 2, 3), f32(10, 20)));", "[11,22]"},
        {"const a = f32(1, 2); return probe(() => tslib.addInPlace(a, f32(10, 20, 30)) === a, a);",
         "true | [11,22]"},
        {"const out = f32(9, 9, 9);"
         "return probe(() => tslib.mulInto(f32(2, 3), f32(4, 5), out) === out, out);",
         "true | [8,15,9]"},
        {"const a = f32(2, 3); return probe(() => tslib.mulInPlace(a, f32(4)) === a, a);",
         "true | [8,3]"},
        {"const out = f32(9, 9); return probe(() => tslib.scaleInto(f32(1, 2), -2, out), out);",
         "[-2,-4] | [-2,-4]"},
        {"const out = f32(9);"
         "return probe(() => tslib.axpyInto(3, f32(1, 2), f32(10), out), out);",
         "[13] | [13]"},
        {"const out = f32(9, 9); return probe(() => tslib.reluInto(f32(-1, 2), out), out);",
         "[0,2] | [0,2]"},
        {"const out = f32(9, 9); return probe(() => tslib.absInto(f32(-1, -0), out), out);",
         "[1,0] | [1,0]"},
        {"const out = f32(9, 9, 9);"
         "return probe(() => tslib.hertzToCentInto(f32(220, 440), 220, out), out);",
         "[0,1200,9] | [0,1200,9]"},
        {"const out = f32(9);"
         "return probe(() => tslib.centToHertzInto(f32(-1200, 0), 440, out), out);",
         "[220] | [220]"},
        {"const out = f32(9, 9); return probe(() => tslib.gainToDbInto(f32(1, 0), out), out);",
         "[0,-240] | [0,-240]"},
        {"const out = f32(9, 9); return probe(() => tslib.dbToGainInto(f32(0, -Infinity), out), "
         "out);",
         "[1,0] | [1,0]"},
        {"const out = f32(9, 9, 9);"
         "return probe(() => tslib.clampInto(f32(-5, 0.5, 5), -1, 1, out), out);",
         "[-1,0.5,1] | [-1,0.5,1]"},
        {"const out = f32(9, 9);"
         "return probe(() => tslib.sigmoidInto(f32(3, 1003), 1, 3, out), out);",
         "[0.5,1] | [0.5,1]"},
    };
    run_js_cases(cases);
}

TEST(guest_simd_calls, RefusedCallsChangeNothing) {
    // These three texts cover the faults found before the first write: unusable bounds, a buffer
    // without memory and an address that is not a multiple of 4.
    const std::string bounds =
        conversion("RangeError", "clamp bounds with lo <= hi and neither NaN");
    const std::string detached = conversion("TypedArray", "Invalid or detached ArrayBuffer");
    const std::string misaligned =
        conversion("AlignmentError", "Float32Array buffer is misaligned for f32");
    // The arrays after the bar show that a refused call wrote nothing, even when only its second
    // input or its output is at fault. With no elements to process there is nothing to refuse:
    // reversed bounds pass with an empty output, and so does a misaligned array of length 0. In
    // the overlap rows, copying [1,2,3,4] one place to the right must give [1,1,2,3,4]; a simple
    // forward loop would read back what it had just written and give [1,1,1,1,1].
    const JsCase cases[] = {
        {"const x = f32(1, 2); return probe(() => tslib.clamp(x, 1, 0, null), x);",
         bounds + " | [1,2]"},
        {"const x = f32(1, 2), out = f32(9, 9);"
         "return probe(() => tslib.clampInto(x, NaN, 1, out), x, out);",
         bounds + " | [1,2] [9,9]"},
        {"const x = f32(5, -5); return probe(() => tslib.clampInPlace(x, 0, NaN), x);",
         bounds + " | [5,-5]"},
        {"const x = f32(1); return probe(() => tslib.clamp(x, 1, 0, f32()), x);", "[] | [1]"},
        {"const x = f32(1, 2); detach(x.buffer); return probe(() => tslib.sum(x));", detached},
        {"const a = f32(1, 2), b = f32(3, 4); detach(b.buffer);"
         "return probe(() => tslib.addInPlace(a, b), a);",
         detached + " | [1,2]"},
        {"const out = f32(9, 9); detach(out.buffer);"
         "return probe(() => tslib.abs(f32(-1), out));",
         detached},
        {"const x = f32(-1, -2), m = misaligned(2);"
         "return probe(() => tslib.absInto(x, m), x, m);",
         misaligned + " | [-1,-2] [0,0]"},
        {"const m = misaligned(3); return probe(() => tslib.scaleInPlace(m, 2), m);",
         misaligned + " | [0,0,0]"},
        {"return probe(() => tslib.peak(misaligned(0)));", "0"},
        // Overlapping views of one buffer copy as if through a temporary.
        {"const x = f32(1, 2, 3, 4, 5);"
         "tslib.copyInto(x.subarray(0, 4), x.subarray(1)); return probe(() => x);",
         "[1,1,2,3,4]"},
        {"const x = f32(1, 2, 3, 4, 5);"
         "tslib.copyInto(x.subarray(1), x.subarray(0, 4)); return probe(() => x);",
         "[2,3,4,5,5]"},
    };
    run_js_cases(cases);
}

TEST(guest_simd_calls, ViewCheckOfCraftedViews) {
    // The alignment of the block makes the outcome depend on the offsets alone: base is a multiple
    // of 4, so base + 1 and an offset of 2 are certain to be misaligned.
    alignas(4) std::array<std::uint8_t, 16> block{};
    std::uint8_t* base = block.data();
    struct Case {
        const char* what;
        simd::RawView raw;
        std::expected<std::size_t, simd::ViewFault> want;  // the element count
    };
    // Each view lists the memory, the buffer's size, the view's offset and its length, all in
    // bytes. An empty view may start exactly at the end, 16, but not at 20. In both wrapping cases
    // offset plus length comes out as 4, since SIZE_MAX - 3 + 8 wraps past zero; a check that only
    // compared that sum with 16 would let them through.
    const Case cases[] = {
        {"the whole buffer", {base, 16, 0, 16}, 4},
        {"an inner view", {base, 16, 4, 8}, 2},
        {"an empty view at the end", {base, 16, 16, 0}, 0},
        {"reaching one byte past the end",
         {base, 16, 4, 13},
         std::unexpected(simd::ViewFault::Detached)},
        {"starting past the end", {base, 16, 20, 0}, std::unexpected(simd::ViewFault::Detached)},
        {"an offset that wraps around",
         {base, 16, SIZE_MAX - 3, 8},
         std::unexpected(simd::ViewFault::Detached)},
        {"a length that wraps around",
         {base, 16, 8, SIZE_MAX - 3},
         std::unexpected(simd::ViewFault::Detached)},
        {"a buffer without memory",
         {nullptr, 16, 0, 16},
         std::unexpected(simd::ViewFault::Detached)},
        {"first element off the boundary",
         {base + 1, 15, 0, 12},
         std::unexpected(simd::ViewFault::Misaligned)},
        {"an offset off the boundary",
         {base, 16, 2, 8},
         std::unexpected(simd::ViewFault::Misaligned)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto view = simd::check_view(c.raw);
        // Has to stop the test on a mismatch, because the branches below read the value or the
        // error on both sides and only one of the two exists.
        ASSERT_EQ(view.has_value(), c.want.has_value());
        if (view) {
            EXPECT_EQ(view->size(), *c.want);
            // An empty view promises only its size, so its pointer is not compared.
            if (!view->empty()) {
                EXPECT_EQ(static_cast<void*>(view->data()), base + c.raw.byte_offset);
            }
        } else {
            EXPECT_EQ(view.error(), c.want.error());
        }
    }
}

TEST(guest_simd_memory, PlainResultsCountAgainstTheLimit) {
    {
        Profile small = Profile::post_pitch(test_budget);
        // Each result holds 2^18 floats of 4 bytes, which is 1 MiB, so the limit of 16 MiB is
        // reached long before the 64th. Keeping them all in an array stops the engine from freeing
        // them between the calls. Results allocated outside the guest's accounting would let the
        // loop finish.
        small.memory_limit = std::size_t{16} * 1024 * 1024;
        GuestSession session = open_simd_session(small);
        auto kept = session.eval(
            "const x = new Float32Array(1 << 18); const kept = [];"
            "for (let i = 0; i < 64; ++i) kept.push(tslib.scale(x, 2));");
        ASSERT_FALSE(kept);
        EXPECT_EQ(kept.error().message_or_binding(), "out of memory");
    }
    {
        // Here a single large result is refused under the profile's own limit: big takes
        // 80,000,000 bytes and the scaled copy would need as many again. The last check shows that
        // the session survives the failure, since a result of 4 elements still succeeds while big
        // is alive.
        GuestSession session = open_simd_session(Profile::post_pitch(std::chrono::seconds(5)));
        EXPECT_EQ(eval_text(session, "globalThis.big = new Float32Array(20e6); String(big.length)"),
                  "20000000");
        auto doubled = session.eval("tslib.scale(big, 1)");
        ASSERT_FALSE(doubled);
        EXPECT_EQ(doubled.error().message_or_binding(), "out of memory");
        EXPECT_EQ(eval_text(session, "String(tslib.scale(new Float32Array(4), 1).length)"), "4");
    }
}

// ---- console.log on standard output ----

// Runs `body` with standard output going into a pipe and returns what it
// wrote; a thread drains the pipe meanwhile.
std::string capture_stdout(const std::function<void()>& body) {
    // Empties the C library's buffer first, so that text printed earlier goes to the real output
    // and not into the pipe.
    std::fflush(stdout);
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    // Keeps the real output reachable for the way back. Once the write end is copied over standard
    // output and its first descriptor is closed, standard output is the pipe's only writer, and
    // that lets the reader see the end later.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    std::string captured;
    // Reads while the body is still running, because a pipe holds only a limited amount and a
    // larger write would block for good with nobody reading. Only this thread touches captured
    // until it is joined. The loop ends at end of file or on a read error.
    std::thread reader([&] {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            captured.append(chunk, static_cast<std::size_t>(n));
        }
    });
    body();
    // Pushes what the body left in the buffer into the pipe while standard output still leads
    // there; after the switch back it would land in the real output.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // Must follow the restoring of standard output, which closes the last write end. Joined
    // earlier, the reader would wait for an end of file that never comes.
    reader.join();
    ::close(ends[0]);
    return captured;
}

std::string log_output(std::string_view script) {
    GuestSession session = open_simd_session();
    // Carries a script error out of the captured stretch. Checking it inside would print the test
    // report into the pipe and mix it with the text under test.
    std::string failure;
    std::string out = capture_stdout([&] {
        if (auto done = session.eval(script); !done) {
            failure = done.error().detail();
        }
    });
    EXPECT_EQ(failure, "");
    return out;
}

// The text with every "0x" and the lower-case hex digits after it written
// "0x@".
std::string without_addresses(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // substr shortens the piece at the end of the text, so a last single character is compared
        // without reading past it. For "Object(0x7f3a)" the digits are skipped up to the bracket,
        // which gives "Object(0x@)".
        if (text.substr(i, 2) != "0x") {
            out += text[i++];
            continue;
        }
        out += "0x@";
        i += 2;
        while (i < text.size() &&
               std::string_view("0123456789abcdef").find(text[i]) != std::string_view::npos) {
            ++i;
        }
    }
    return out;
}

TEST(guest_simd_console, RendersEachArgument) {
    struct Case {
        const char* script;
        std::string want;
    };
    // Numbers are written out in full, without exponents, and infinities as inf. null and
    // undefined show a type name and a quoted text, and a BigInt shows no value at all. A plain
    // function counts as a Constructor because new accepts it, while an arrow function does not.
    // An error ends with a line break of its own, so logged alone it leaves an empty line. The
    // stack names column 22, the bracket after Error, so reformatting those scripts changes the
    // expected text.
    const Case cases[] = {
        {"console.log('a', 1, 2.5, true, null)", "a 1 2.5 true Null\"null\"\n"},
        {"console.log()", "\n"},
        {"console.log(42, 0.1, 1e21, NaN, Infinity, -Infinity, -0, 0, 5e-7)",
         "42 0.1 1000000000000000000000 NaN inf -inf -0 0 0.0000005\n"},
        {"console.log(undefined, 12n, false)", "Undefined\"undefined\" BigInt\"BigInt\" false\n"},
        {"console.log([1], () => 1, function f() {}, class C {}, Promise.resolve(),"
         " new Proxy({}, {}), Symbol('s'), {})",
         "Array(0x@) Function(0x@) Constructor(0x@) Constructor(0x@) Promise(0x@) Proxy(0x@) "
         "Symbol(0x@) Object(0x@)\n"},
        {"console.log(new Error('bad \"one\"\\nline'))",
         "Exception(\nmessage: \"bad \\\"one\\\"\\nline\", stack: \"    at <eval> "
         "(eval_script:1:22)\\n\"\n)\n\n"},
        {"console.log(new Error(), 'after')",
         "Exception(\nmessage: none, stack: \"    at <eval> (eval_script:1:22)\\n\"\n)\n after\n"},
        {"const e = new Error('m'); e.stack = 5; console.log(e)",
         "Exception(\nmessage: \"m\", stack: none\n)\n\n"},
        {"console.log('\\u00e9t\\u00e9 \\u{1F600}')", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(without_addresses(log_output(c.script)), c.want);
    }
    // One value, one address, in lower-case hex.
    const std::string twice = log_output("const o = {}; console.log(o, o, {})");
    // The rendering of an object contains no space, so the first two spaces separate the three
    // values.
    const std::size_t first = twice.find(' ');
    const std::size_t second = twice.find(' ', first + 1);
    ASSERT_NE(second, std::string::npos) << twice;
    const std::string_view line(twice);
    EXPECT_EQ(line.substr(0, first), line.substr(first + 1, second - first - 1));
    // The length leaves out the second space and the final line break. The object o is still alive
    // when the last one is created, so the two cannot share an address.
    EXPECT_NE(line.substr(0, first), line.substr(second + 1, line.size() - second - 2));
    // The argument is a set of allowed characters and not a pattern: it holds the letters of
    // Object, the brackets, x and the lower-case hex digits, so a digit written in upper case
    // would be found.
    EXPECT_EQ(line.substr(0, first).find_first_not_of("Object(0x123456789abcdef)"),
              std::string_view::npos);
    EXPECT_EQ(log_output("String(console.log('x'))"), "x\n");
}

TEST(guest_simd_console, LinesFromTwoThreadsNeverMix) {
    constexpr int lines = 40;
    constexpr std::size_t width = 300000;  // beyond a pipe's capacity: writes block midway
    // Each thread opens its own session, so the two share nothing in the guest and meet only at
    // standard output. The script builds its line once with repeat and logs it 40 times, which
    // makes about 12 MB from each thread.
    auto logger = [&](char letter) {
        GuestSession session = open_simd_session(Profile::post_pitch(std::chrono::seconds(20)));
        const std::string script = "const line = '" + std::string(1, letter) + "'.repeat(" +
                                   std::to_string(width) + "); for (let i = 0; i < " +
                                   std::to_string(lines) + "; ++i) console.log(line);";
        auto done = session.eval(script);
        // The text after << is evaluated only when the expectation fails, so error() is not called
        // on a successful result.
        EXPECT_TRUE(done) << done.error().detail();
    };
    // Both threads are joined inside the body, since standard output is switched back as soon as
    // it returns and later lines would miss the pipe.
    const std::string out = capture_stdout([&] {
        std::thread a(logger, 'a');
        std::thread b(logger, 'b');
        a.join();
        b.join();
    });
    std::array<int, 2> counts{};
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string_view line(out.data() + start, end - start);
        // Two checks cover the ways lines can mix: pieces put together wrongly change the length,
        // and an exchange of equal size leaves a foreign letter. The length comes first, as it
        // also guarantees that line[0] exists.
        ASSERT_EQ(line.size(), width);
        ASSERT_EQ(line.find_first_not_of(line[0]), std::string_view::npos) << "mixed line";
        ++counts[line[0] == 'a' ? 0 : 1];
        start = end + 1;
    }
    // Complete lines alone would not show a lost one, so each letter must also appear exactly 40
    // times.
    EXPECT_EQ(counts, (std::array<int, 2>{lines, lines}));
}

TEST(guest_simd_console, AClosedStandardOutputLosesTheLine) {
    // Writing to a pipe that nobody reads raises SIGPIPE, which ends the process by default. It
    // has to be ignored before the write, so that the write merely fails.
    studio::ignore_sigpipe();
    GuestSession session = open_simd_session();
    // Sends out earlier buffered text, which would otherwise be lost in the broken pipe together
    // with the test line.
    std::fflush(stdout);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    // The result is only stored here and compared once standard output is back, because a failure
    // report printed now would be lost as well. The script must not notice the failed write: log
    // returns undefined as usual and throws nothing.
    const std::string result = eval_text(session, "String(console.log('lost'))");
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_EQ(result, "undefined");
    // Expecting exactly this one line proves two things: logging works again once the output is
    // restored, and the lost text was not kept in a buffer to appear later.
    EXPECT_EQ(log_output("console.log('after')"), "after\n");
}

}  // namespace
}  // namespace velmora::plugins
