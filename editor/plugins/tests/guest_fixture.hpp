#pragma once

// Sessions for the unit's tests: short budgets, and a test-only step-4
// registration with host helpers that scripts cannot otherwise reach.

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <thread>

#include "velmora/plugins/guest_call.hpp"
#include "velmora/plugins/host/guest_session.hpp"
#include "velmora/plugins/js_value.hpp"

namespace velmora::plugins::testing {

using namespace std::chrono_literals;

// Long enough for a whole prelude session under the sanitizers on a busy
// machine; a guest that loops still ends within seconds.
inline constexpr std::chrono::milliseconds test_budget = 2000ms;
// For the cases that loop on purpose and wait the budget out; the budget
// also covers setting the session up, which a loaded machine can stretch
// past a few hundred milliseconds.
inline constexpr std::chrono::milliseconds loop_budget = 1000ms;

// `detach(buffer)` detaches an ArrayBuffer; `queueThrowingJob()` queues a
// pending job that throws; `waitMs(ms)` keeps the thread waiting without
// spending CPU time, as a thread does that waits for a core.
inline std::expected<void, GuestError> register_test_helpers(JSContext* ctx) {
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    auto detach = [](JSContext* c, JSValueConst, int argc, JSValueConst* argv) -> JSValue {
        if (argc >= 1) {
            JS_DetachArrayBuffer(c, argv[0]);
        }
        return JS_UNDEFINED;
    };
    auto queue = [](JSContext* c, JSValueConst, int, JSValueConst*) -> JSValue {
        auto job = [](JSContext* jc, int, JSValueConst*) -> JSValue {
            return throw_type_error(jc, "job threw");
        };
        JS_EnqueueJob(c, job, 0, nullptr);
        return JS_UNDEFINED;
    };
    auto wait = [](JSContext* c, JSValueConst, int argc, JSValueConst* argv) -> JSValue {
        double ms = 0;
        if (argc >= 1 && JS_ToFloat64(c, &ms, argv[0]) == 0 && ms > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
        }
        return JS_UNDEFINED;
    };
    if (JS_SetPropertyStr(ctx, global.get(), "detach", JS_NewCFunction(ctx, detach, "detach", 1)) <
            0 ||
        JS_SetPropertyStr(ctx, global.get(), "queueThrowingJob",
                          JS_NewCFunction(ctx, queue, "queueThrowingJob", 0)) < 0 ||
        JS_SetPropertyStr(ctx, global.get(), "waitMs", JS_NewCFunction(ctx, wait, "waitMs", 1)) <
            0) {
        return std::unexpected(take_exception(ctx));
    }
    return {};
}

// A post-pitch session (its registration step installs the test helpers).
inline host::GuestSession open_session(
    host::Profile profile = host::Profile::post_pitch(test_budget), std::string_view prelude = "",
    std::span<const files::GuestFilesEntry> files = {}) {
    host::SessionSetup setup{register_test_helpers, prelude, files};
    auto session = host::GuestSession::open(profile, setup);
    if (!session) {
        ADD_FAILURE() << session.error().display();
        std::abort();
    }
    return std::move(*session);
}

// The completion value of a script that must give a string.
inline std::string eval_text(host::GuestSession& session, std::string_view source) {
    auto value = session.eval(source);
    if (!value) {
        return "failed: " + value.error().detail();
    }
    auto text = session.await_text(std::move(*value));
    return text ? *text : "failed: " + text.error().detail();
}

}  // namespace velmora::plugins::testing
