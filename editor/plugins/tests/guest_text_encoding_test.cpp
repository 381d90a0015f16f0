/*
 * Runs short JavaScript bodies against the guest's TextEncoder and TextDecoder in real sessions
 * and compares the outcome, as one string, with an exact expectation. Most cases pass through
 * run(), which turns a returned value into JSON and a caught error into its message, so success
 * and failure fit the same table column. Each row opens its own session, so a body may detach
 * buffers or redefine properties without affecting the next row. The later tests use sessions
 * directly: to run code before the polyfill is installed, to install it again, and to fill a small
 * heap until allocation fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "guest_fixture.hpp"
#include "velmora/plugins/host/guest_session.hpp"
#include "velmora/plugins/polyfill/text_encoding.hpp"

namespace velmora::plugins {
namespace {

using host::GuestSession;
using host::Profile;
using testing::eval_text;
using testing::open_session;
using testing::test_budget;

// Runs a function body in a fresh session: "ok " and the result as JSON
// (Uint8Arrays as arrays, characters beyond ASCII as \u escapes), or
// "TypeError: " and the message.
std::string run(const std::string& body) {
    GuestSession session = open_session();
    const std::string script =
        "(() => {"
        "  const ascii = (t) => t.replace(/[\\u007f-\\uffff]/g,"
        "    (c) => '\\\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));"
        "  const show = (v) => ascii(JSON.stringify(v, (k, x) => x instanceof Uint8Array ? "
        "Array.from(x) : x));"
        "  try { return 'ok ' + show((() => {" +
        body +
        "})()); }"
        "  catch (e) { return (e instanceof TypeError ? 'TypeError: ' : 'other: ') + e.message; }"
        "})()";
    // Errors of another class get the prefix "other: ", so a row expecting a TypeError fails on
    // the wrong class even when the message matches.
    return eval_text(session, script);
}

// The rows append a quoted source and target. Usually these are kinds of value, but a refused
// label reads 'encoding' into 'utf-8', and malformed input under fatal reads 'Uint8Array' into
// 'valid UTF-8'.
const std::string conversion = "TypeError: Error converting from js ";

// The methods and the encoding name are own properties of each instance, and the prototype holds
// nothing but constructor; so two encoders have different encode functions, and a borrowed
// function still demands an object as its receiver. A missing argument is not the same as
// undefined: encode() gives no bytes, while encode(undefined) is refused.
TEST(guest_text_encoding, EncoderTable) {
    struct Case {
        const char* body;
        // A std::string, not a literal, because many rows build it from the shared prefix at run
        // time.
        std::string result;
    };
    const Case cases[] = {
        {"return new TextEncoder().encode()", "ok []"},
        {"return new TextEncoder().encode('')", "ok []"},
        {"return new TextEncoder().encode(undefined)",
         conversion + "'undefined' into type 'string'"},
        {"return new TextEncoder().encode(5)", conversion + "'int' into type 'string'"},
        {"return new TextEncoder().encode(new Proxy({}, {}))",
         conversion + "'proxy' into type 'string'"},
        {"return new TextEncoder().encode('a', 'extra')", "ok [97]"},
        {"return new TextEncoder().encode('\\u20ac')", "ok [226,130,172]"},
        {"return new TextEncoder().encode('\\u{1F600}')", "ok [240,159,152,128]"},
        {"return new TextEncoder().encode('\\ud800')",
         "TypeError: Conversion from string failed: invalid utf-8 sequence of 1 bytes from index "
         "0"},
        {"return new TextEncoder().encode('a\\ud800')",
         "TypeError: Conversion from string failed: invalid utf-8 sequence of 1 bytes from index "
         "1"},
        {"return new TextEncoder().encode('\\u{1F600}\\ude00\\ud800')",
         "TypeError: Conversion from string failed: invalid utf-8 sequence of 1 bytes from index "
         "4"},
        {"const u = new TextEncoder().encode('ab'); return [u.byteOffset, u.buffer.byteLength]",
         "ok [0,2]"},
        {"const e = new TextEncoder(); return [e.encoding, Object.keys(e), e.encode.length, "
         "e.encodeInto.length]",
         R"(ok ["utf-8",["encoding","encode","encodeInto"],0,2])"},
        {"const e = new TextEncoder(); return [Object.getPrototypeOf(e) === TextEncoder.prototype,"
         " TextEncoder.prototype.constructor === TextEncoder, "
         "Object.getOwnPropertyNames(TextEncoder.prototype),"
         " e.encode !== new TextEncoder().encode, TextEncoder.length]",
         R"(ok [true,true,["constructor"],true,0])"},
        {"class Mine extends TextEncoder {}; const e = new Mine(); return [e instanceof Mine, "
         "e.encoding]",
         R"(ok [true,"utf-8"])"},
        {"return TextEncoder()", "TypeError: Constructor TextEncoder requires 'new'"},
        {"const e = new TextEncoder(); return e.encode.call(5, 'a')",
         conversion + "'int' into type 'object'"},
        {"const e = new TextEncoder(); return e.encode.call(undefined)",
         conversion + "'undefined' into type 'object'"},
        // encodeInto
        {"const d = new Uint8Array(2); const r = new TextEncoder().encodeInto('a\\u00e9', d);"
         " return [Object.keys(r), r.read, r.written, d]",
         R"(ok [["read","written"],1,2,[97,195]])"},
        {"const d = new Uint8Array(8).fill(7); const r = new TextEncoder().encodeInto('a\\u00e9', "
         "d);"
         " return [r.read, r.written, d]",
         "ok [2,3,[97,195,169,7,7,7,7,7]]"},
        {"const d = new Uint8Array(8); const r = new TextEncoder().encodeInto('\\u{1F600}', d); "
         "return [r.read, r.written]",
         "ok [2,4]"},
        {"const d = new Uint8Array(3); const r = new TextEncoder().encodeInto('\\u{1F600}', d);"
         " return [r.read, r.written, d]",
         "ok [0,3,[240,159,152]]"},
        {"const r = new TextEncoder().encodeInto('', new Uint8Array(4)); return [r.read, "
         "r.written]",
         "ok [0,0]"},
        {"const r = new TextEncoder().encodeInto('abc', new Uint8Array(0)); return [r.read, "
         "r.written]",
         "ok [0,0]"},
        {"const b = new ArrayBuffer(6); const r = new TextEncoder().encodeInto('xyz', new "
         "Uint8Array(b, 2, 2));"
         " return [r.read, r.written, new Uint8Array(b)]",
         "ok [2,2,[0,0,120,121,0,0]]"},
        {"const d = new Uint8Array(4); detach(d.buffer); const r = new "
         "TextEncoder().encodeInto('abc', d);"
         " return [r.read, r.written]",
         "ok [0,0]"},
        {"return new TextEncoder().encodeInto('a')",
         "TypeError: Error calling function with 1 argument(s) while 2 where expected"},
        {"return new TextEncoder().encodeInto()",
         "TypeError: Error calling function with 0 argument(s) while 2 where expected"},
        {"return new TextEncoder().encodeInto('a', new Int8Array(2))",
         conversion + "'object' into type 'Uint8Array'"},
        {"return new TextEncoder().encodeInto('a', new Uint8ClampedArray(2))",
         conversion + "'object' into type 'Uint8Array'"},
        {"return new TextEncoder().encodeInto('a', new DataView(new ArrayBuffer(2)))",
         conversion + "'object' into type 'Uint8Array'"},
        {"return new TextEncoder().encodeInto('a', new ArrayBuffer(2))",
         conversion + "'object' into type 'Uint8Array'"},
        {"return new TextEncoder().encodeInto('a', [0, 0])",
         conversion + "'object' into type 'Uint8Array'"},
        {"return new TextEncoder().encodeInto('a', new Proxy(new Uint8Array(2), {}))",
         conversion + "'object' into type 'Uint8Array'"},
        {"const fake = Object.setPrototypeOf({}, Uint8Array.prototype);"
         " return new TextEncoder().encodeInto('a', fake)",
         conversion + "'object' into type 'Uint8Array'"},
        {"return new TextEncoder().encodeInto('a', 5)", conversion + "'int' into type 'object'"},
        {"return new TextEncoder().encodeInto('a', undefined)",
         conversion + "'undefined' into type 'object'"},
        {"return new TextEncoder().encodeInto(5, new Uint8Array(2))",
         conversion + "'int' into type 'string'"},
        {"const d = new Uint8Array(4).fill(7);"
         " try { new TextEncoder().encodeInto('ab\\ud800', d); } catch (e) { return [e.message, "
         "d]; }",
         R"(ok ["Conversion from string failed: invalid utf-8 sequence of 1 bytes from index 2",[7,7,7,7]])"},
        {"const e = new TextEncoder(); return e.encodeInto.call(null, 'a', new Uint8Array(1))",
         conversion + "'null' into type 'object'"},
    };
    for (const Case& c : cases) {
        // The rows have no names, so the body is printed to identify a mismatch; EXPECT lets the
        // remaining rows run.
        EXPECT_EQ(run(c.body), c.result) << c.body;
    }
}

// The constructor checks the label before the options, so 'bad' with the options 5 reports the
// label. Labels ignore case but are not trimmed. Options must be an object when given, even
// undefined is refused, whereas decode() takes undefined and null as empty input.
TEST(guest_text_encoding, DecoderTable) {
    struct Case {
        const char* body;
        std::string result;
    };
    const Case cases[] = {
        {"const d = new TextDecoder(); return [Object.keys(d), d.encoding, d.fatal, d.ignoreBOM, "
         "d.decode.length]",
         R"(ok [["encoding","fatal","ignoreBOM","decode"],"utf-8",false,false,0])"},
        {"const d = new TextDecoder(); return [Object.getPrototypeOf(d) === TextDecoder.prototype,"
         " Object.getOwnPropertyNames(TextDecoder.prototype), d.decode !== new "
         "TextDecoder().decode]",
         R"(ok [true,["constructor"],true])"},
        {"return TextDecoder('utf-8')", "TypeError: Constructor TextDecoder requires 'new'"},
        // Labels
        {"return new TextDecoder('UTF-8').encoding", R"(ok "utf-8")"},
        {"return new TextDecoder('utf8').encoding", R"(ok "utf-8")"},
        {"return new TextDecoder('UNICODE-1-1-UTF-8').encoding", R"(ok "utf-8")"},
        {"return new TextDecoder(' utf-8')", conversion + "'encoding' into type 'utf-8'"},
        {"return new TextDecoder('utf-8 ')", conversion + "'encoding' into type 'utf-8'"},
        {"return new TextDecoder('latin1')", conversion + "'encoding' into type 'utf-8'"},
        {"return new TextDecoder('utf-16le')", conversion + "'encoding' into type 'utf-8'"},
        {"return new TextDecoder(undefined)", conversion + "'undefined' into type 'string'"},
        {"return new TextDecoder(8)", conversion + "'int' into type 'string'"},
        {"return new TextDecoder('utf-8\\ud800')",
         "TypeError: Conversion from string failed: invalid utf-8 sequence of 1 bytes from index "
         "5"},
        // Options
        {"return new TextDecoder('utf-8', undefined)",
         conversion + "'undefined' into type 'object'"},
        {"return new TextDecoder('utf-8', null)", conversion + "'null' into type 'object'"},
        {"return new TextDecoder('utf-8', true)", conversion + "'bool' into type 'object'"},
        {"const d = new TextDecoder('utf-8', {fatal: 1, ignoreBOM: 'true'}); return [d.fatal, "
         "d.ignoreBOM]",
         "ok [false,false]"},
        {"const d = new TextDecoder('utf-8', {fatal: true, ignoreBOM: true}); return [d.fatal, "
         "d.ignoreBOM]",
         "ok [true,true]"},
        {"return new TextDecoder('bad', 5)", conversion + "'encoding' into type 'utf-8'"},
        // Decoding
        {"return new TextDecoder().decode(new Uint8Array([0xEF, 0xBB, 0xBF, 0x61]))", R"(ok "a")"},
        {"return new TextDecoder('utf-8', {ignoreBOM: true}).decode(new Uint8Array([0xEF, 0xBB, "
         "0xBF, 0x61]))",
         R"(ok "\ufeffa")"},
        {"return new TextDecoder().decode(new Uint8Array([0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, "
         "0x61]))",
         R"(ok "\ufeffa")"},
        {"return new TextDecoder().decode(new Uint8Array([0x61, 0xFF, 0x62]))", R"(ok "a\ufffdb")"},
        {"return new TextDecoder('utf-8', {fatal: true}).decode(new Uint8Array([0x61, 0xFF, "
         "0x62]))",
         conversion + "'Uint8Array' into type 'valid UTF-8'"},
        {"return new TextDecoder('utf-8', {fatal: true}).decode(new Uint8Array([0xFF]).buffer)",
         conversion + "'Uint8Array' into type 'valid UTF-8'"},
        {"return new TextDecoder().decode(new Uint8Array([0xE2, 0x82]))", R"(ok "\ufffd")"},
        {"return new TextDecoder().decode(new Uint8Array([0xF0, 0x80, 0x80]))",
         R"(ok "\ufffd\ufffd\ufffd")"},
        {"return new TextDecoder().decode(new Uint8Array([0xED, 0xA0, 0x80]))",
         R"(ok "\ufffd\ufffd\ufffd")"},
        {"return new TextDecoder().decode(new Uint8Array([0xE2, 0x82, 0x41]))", R"(ok "\ufffdA")"},
        {"return new TextDecoder().decode(new Uint8Array([0xEF, 0xBB]))", R"(ok "\ufffd")"},
        {"return new TextDecoder().decode(new Uint8Array([0xF0, 0x9F, 0x98, 0x80])).length",
         "ok 2"},
        {"const b = new Uint8Array([1, 2, 0x61, 0x62, 0x63, 3, 4, 5]).buffer; const d = new "
         "TextDecoder();"
         " return [d.decode(new Uint8Array(b, 2, 3)), d.decode(b).length]",
         R"(ok ["abc",8])"},
        {"const d = new TextDecoder(); return [d.decode(), d.decode(undefined), d.decode(null)]",
         R"(ok ["","",""])"},
        {"return new TextDecoder().decode('abc')",
         conversion + "'string' into type 'Uint8Array or ArrayBuffer'"},
        {"return new TextDecoder().decode(5)",
         conversion + "'int' into type 'Uint8Array or ArrayBuffer'"},
        {"return new TextDecoder().decode(new Int8Array(1))",
         conversion + "'object' into type 'Uint8Array or ArrayBuffer'"},
        {"return new TextDecoder().decode(new DataView(new ArrayBuffer(1)))",
         conversion + "'object' into type 'Uint8Array or ArrayBuffer'"},
        {"return new TextDecoder().decode({})",
         conversion + "'object' into type 'Uint8Array or ArrayBuffer'"},
        {"return new TextDecoder().decode([97])",
         conversion + "'array' into type 'Uint8Array or ArrayBuffer'"},
        {"return new TextDecoder().decode(new Proxy(new Uint8Array(1), {}))",
         conversion + "'proxy' into type 'Uint8Array or ArrayBuffer'"},
        {"const u = new Uint8Array([97]); detach(u.buffer); return new TextDecoder().decode(u)",
         conversion + "'object' into type 'Uint8Array or ArrayBuffer'"},
        {"const b = new Uint8Array([97]).buffer; detach(b); return new TextDecoder().decode(b)",
         conversion + "'object' into type 'Uint8Array or ArrayBuffer'"},
        {"return new TextDecoder().decode.call(5, new Uint8Array(1))",
         conversion + "'int' into type 'object'"},
        // The flags are read at every call, and count only the boolean true.
        {"const d = new TextDecoder(); d.fatal = true; return d.decode(new Uint8Array([0xFF]))",
         conversion + "'Uint8Array' into type 'valid UTF-8'"},
        {"const d = new TextDecoder(); d.fatal = 1; return d.decode(new Uint8Array([0xFF]))",
         R"(ok "\ufffd")"},
        {"const d = new TextDecoder(); d.ignoreBOM = true; return d.decode(new Uint8Array([0xEF, "
         "0xBB, 0xBF]))",
         R"(ok "\ufeff")"},
        {"return new TextDecoder().decode.call({}, new Uint8Array([0xEF, 0xBB, 0xBF, 0x62]))",
         R"(ok "b")"},
        // The input is copied before a getter on the flags can detach it.
        {"const u = new Uint8Array([104, 105]); const d = new TextDecoder();"
         " Object.defineProperty(d, 'fatal', {get() { detach(u.buffer); return false; }});"
         " return [d.decode(u), u.length]",
         R"(ok ["hi",0])"},
        {"const d = new TextDecoder(); Object.defineProperty(d, 'ignoreBOM', {get() { throw new "
         "TypeError('no flag'); }});"
         " return d.decode(new Uint8Array(1))",
         "TypeError: no flag"},
        {"const t = '\\u00e9\\u{1F600}x'; return new TextDecoder().decode(new "
         "TextEncoder().encode(t)) === t",
         "ok true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.body), c.result) << c.body;
    }
}

// A function already standing under either name is kept, whatever it is; a value that is neither a
// function nor absent makes opening the session fail.
TEST(guest_text_encoding, InstallationKeepsFunctionsAndRefusesOtherValues) {
    struct Case {
        const char* before;  // evaluated at the vector-math step, before the codec
        std::string result;  // the constructors' names, or the failure
    };
    // null and undefined count as absent and are replaced. The last row pairs an acceptable
    // encoder with a text as decoder, which shows that the second name is checked as well.
    const Case cases[] = {
        {"globalThis.TextEncoder = function Mine() {};", "Mine TextDecoder"},
        {"globalThis.TextDecoder = class Theirs {};", "TextEncoder Theirs"},
        {"globalThis.TextEncoder = null; globalThis.TextDecoder = undefined;",
         "TextEncoder TextDecoder"},
        {"globalThis.TextEncoder = {};",
         "install text encoding polyfill: Error converting from js 'object' into type 'function'"},
        {"globalThis.TextEncoder = function Mine() {}; globalThis.TextDecoder = 'text';",
         "install text encoding polyfill: Error converting from js 'string' into type 'function'"},
    };
    for (const Case& c : cases) {
        const std::string before = c.before;
        // The callback refers to before, which is declared ahead of the session and so outlives
        // it.
        const host::Registration prepare =
            [&before](JSContext* ctx) -> std::expected<void, GuestError> {
            // JS_Eval needs a terminating zero after the given length, which c_str() supplies.
            JsValue done(ctx, JS_Eval(ctx, before.c_str(), before.size(), "eval_script",
                                      JS_EVAL_TYPE_GLOBAL));
            return {};
        };
        // The snippet has to run before the codec is installed; afterwards it would merely
        // overwrite finished constructors and prove nothing about the installer.
        auto session = GuestSession::open(Profile::post_pitch(test_budget), {prepare, "", {}});
        const std::string result =
            session ? eval_text(*session, "TextEncoder.name + ' ' + TextDecoder.name")
                    : session.error().display();
        EXPECT_EQ(result, c.result) << c.before;
    }
    // A second installation leaves the constructors in place.
    GuestSession session = open_session();
    // The first constructor is held across the second installation, so the two can be compared as
    // objects and not just by name.
    auto first = session.eval("TextEncoder");
    ASSERT_TRUE(first);
    EXPECT_TRUE(polyfill::install_text_encoding(session.context()));
    auto second = session.eval("TextEncoder");
    ASSERT_TRUE(second);
    // Strict equality of objects is identity: a rebuilt constructor with the same name would fail
    // here.
    EXPECT_TRUE(JS_StrictEq(session.context(), first->get(), second->get()));
}

TEST(guest_text_encoding, ResultsCountAgainstTheMemoryLimit) {
    // The limit is 32 MiB, and each round keeps another result of 1 MiB reachable, so the loop
    // must fail before 32 results are held. Result bytes that escaped the guest's accounting would
    // let it run on.
    GuestSession session = open_session(Profile::language_module(32u << 20, test_budget));
    EXPECT_EQ(
        eval_text(session,
                  "const keep = []; const s = 'x'.repeat(1 << 20); const e = new TextEncoder();"
                  "try { for (;;) keep.push(e.encode(s)); } catch (x) { x.message }"),
        "out of memory");
    // The first session is still full of kept results, and its top-level const keep could not be
    // declared a second time, so decoding needs a session of its own.
    GuestSession decoding = open_session(Profile::language_module(32u << 20, test_budget));
    EXPECT_EQ(eval_text(decoding,
                        "const keep = []; const u = new Uint8Array(1 << 20).fill(0x78); const d = "
                        "new TextDecoder();"
                        "try { for (;;) keep.push(d.decode(u)); } catch (x) { x.message }"),
              "out of memory");
}

}  // namespace
}  // namespace velmora::plugins
