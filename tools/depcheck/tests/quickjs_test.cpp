/*
 * Runs two scripts in an embedded QuickJS runtime capped at 8 MiB: one that fits, whose string
 * result is compared, and one that must hit the cap.
 */
#include <gtest/gtest.h>

extern "C" {
#include <quickjs.h>
}

#include <string>

namespace {

TEST(QuickJsInterpreter, EvaluatesUnderAMemoryLimit) {
    JSRuntime* rt = JS_NewRuntime();
    ASSERT_NE(rt, nullptr);
    JS_SetMemoryLimit(rt, std::size_t{8} * 1024 * 1024);
    JSContext* ctx = JS_NewContext(rt);
    ASSERT_NE(ctx, nullptr);
    const std::string src = "JSON.stringify([1,2,3].map(x=>x*2))";
    JSValue v =
        JS_Eval(ctx, src.c_str(), src.size(), "<check>", JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
    ASSERT_FALSE(JS_IsException(v));
    const char* text = JS_ToCString(ctx, v);
    EXPECT_STREQ(text, "[2,4,6]");
    JS_FreeCString(ctx, text);
    JS_FreeValue(ctx, v);

    // Past the limit the interpreter reports an exception instead of growing.
    const std::string hog = "let a = []; for (;;) a.push(new Array(100000).fill(1));";
    // `a` keeps each 100000-element array reachable, so collection frees none and only an
    // exception ends the loop.
    JSValue h = JS_Eval(ctx, hog.c_str(), hog.size(), "<hog>", JS_EVAL_TYPE_GLOBAL);
    EXPECT_TRUE(JS_IsException(h));
    // JS_GetException hands over the pending exception, which the caller must free.
    JS_FreeValue(ctx, JS_GetException(ctx));
    JS_FreeValue(ctx, h);
    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
}

}  // namespace
