/*
 * Runs guest scripts in a QuickJS runtime of their own, under a memory limit and a time budget.
 * open() prepares the engine and its globals, eval_entry() runs a package's script and finds its
 * invoke function, and invoke() passes that function a request string and waits for the answer
 * string. The budget starts once, in open(), and covers setup and all later calls together; the
 * engine's interrupt handler and the promise loop both check it. Values obtained from a session
 * must be released before the session is destroyed.
 */
#include "velmora/plugins/host/guest_session.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "velmora/plugins/class_probes.hpp"
#include "velmora/plugins/guest_call.hpp"
#include "velmora/plugins/host/session_watch.hpp"
#include "velmora/plugins/polyfill/text_encoding.hpp"
#include "velmora/plugins/simd/intrinsics.hpp"

namespace velmora::plugins::host {

namespace {

// What the engine's uncatchable interruption holds.
GuestError interruption() {
    return GuestError::exception(GuestException{true, "interrupted", std::nullopt});
}

}  // namespace

// Kept on the heap because the engine holds raw pointers to it: the interrupt handler gets the
// State, the context's opaque pointer its `probes`. Moving a GuestSession moves only the owning
// pointer, so both addresses stay good.
struct GuestSession::State {
    Profile profile;
    JSRuntime* runtime = nullptr;
    JSContext* context = nullptr;
    ClassProbes probes;
    std::chrono::nanoseconds start{};  // clock_reading(profile.clock)

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // The context belongs to the runtime and has to go first. Either can be null when open() gave
    // up early.
    ~State() {
        if (context != nullptr) {
            JS_FreeContext(context);
        }
        if (runtime != nullptr) {
            JS_FreeRuntime(runtime);
        }
    }

    // Taken on the thread that runs the session, as every later reading is.
    void start_budget() { start = clock_reading(profile.clock); }

    // A reading before the start counts as no time passed.
    bool spent() const {
        const std::chrono::nanoseconds now = clock_reading(profile.clock);
        const std::chrono::nanoseconds elapsed =
            now < start ? std::chrono::nanoseconds::zero() : now - start;
        // Reaching the budget already counts as spent: with a budget of 50 ms, a start at 100 ms
        // and a reading of 150 ms, the result is true. A zero budget is spent from the start.
        return elapsed >= profile.budget;
    }

    // The engine polls this while script runs; a non-zero answer aborts the script with an error
    // that guest code cannot catch.
    static int interrupt(JSRuntime* /*runtime*/, void* opaque) {
        return static_cast<const State*>(opaque)->spent() ? 1 : 0;
    }
};

std::string SetupFailure::display() const {
    return step + ": " + error.text(form);
}

// The first of the two names that holds a function wins, and a getter that throws ends the search.
// When neither fits, the error names the kind found under the second name only: with
// __velmoraInvoke set to 5 and the other name absent, it says "undefined", not "int".
std::expected<JsValue, GuestError> find_invoke(JSContext* ctx) {
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    std::string_view kind;
    for (const char* name : {"__velmoraInvoke", "__velmoraPluginInvoke"}) {
        JsValue function(ctx, JS_GetPropertyStr(ctx, global.get(), name));
        if (function.is_exception()) {
            return std::unexpected(take_exception(ctx));
        }
        if (JS_IsFunction(ctx, function.get())) {
            return function;
        }
        kind = kind_name(ctx, function.get());
    }
    return std::unexpected(GuestError::conversion(std::string(kind), "function"));
}

GuestSession::GuestSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type, as unique_ptr needs that to delete it. A
// moved-from session has no state left and may only be assigned to or destroyed.
GuestSession::GuestSession(GuestSession&&) noexcept = default;
GuestSession& GuestSession::operator=(GuestSession&&) noexcept = default;
GuestSession::~GuestSession() = default;

JSContext* GuestSession::context() const {
    return state_->context;
}

const Profile& GuestSession::profile() const {
    return state_->profile;
}

bool GuestSession::budget_spent() const {
    return state_->spent();
}

// Adds the profile's error form, by which display() later renders the error.
SetupFailure GuestSession::failure(std::string step, GuestError error) const {
    return SetupFailure{{}, std::move(step), std::move(error), state_->profile.errors};
}

// Limits come first, then the context, the class probes, vector math, the text encoding polyfill,
// the prelude and the package files. A failure at any point returns the name of its step, and the
// destructor of State frees whatever had been created.
std::expected<GuestSession, SetupFailure> GuestSession::open(const Profile& profile,
                                                             const SessionSetup& setup) {
    SessionWatch::session_opened(profile);
    auto state = std::make_unique<State>();
    state->profile = profile;
    state->runtime = JS_NewRuntime();
    if (state->runtime == nullptr) {
        return std::unexpected(SetupFailure{
            {}, "create QuickJS runtime", GuestError::out_of_memory(), profile.errors});
    }
    // Set before the context exists, so the engine's own built-in objects count towards the limit
    // too.
    JS_SetMemoryLimit(state->runtime, profile.memory_limit);
    // Must precede the handler, which would otherwise measure from a start of zero and could find
    // the budget spent at once.
    state->start_budget();
    JS_SetInterruptHandler(state->runtime, &State::interrupt, state.get());
    GuestSession session(std::move(state));
    State& s = *session.state_;

    s.context = JS_NewContext(s.runtime);
    if (s.context == nullptr) {
        return std::unexpected(
            session.failure("create QuickJS context", GuestError::out_of_memory()));
    }
    auto probes = take_class_probes(s.context);
    if (!probes) {
        return std::unexpected(session.failure("create QuickJS context", probes.error()));
    }
    s.probes = *probes;
    // Points into the State rather than at the local `probes`, which ends with this function. From
    // here on is_proxy and the other class tests can answer.
    JS_SetContextOpaque(s.context, &s.probes);

    if (profile.vector_math != VectorMath::Absent) {
        auto registered = setup.vector_math ? setup.vector_math(s.context)
                                            : simd::register_simd_intrinsics(s.context);
        if (!registered) {
            if (profile.vector_math == VectorMath::Required) {
                return std::unexpected(
                    session.failure("register simd intrinsics", registered.error()));
            }
            // Vector math that is not required may fail to register. Anything its attempt left
            // pending is cleared, so that the later steps start without an old exception.
            JsValue dropped(s.context, JS_GetException(s.context));
        }
    }
    if (auto installed = polyfill::install_text_encoding(s.context); !installed) {
        return std::unexpected(
            session.failure("install text encoding polyfill", installed.error()));
    }
    if (auto prelude = session.eval(setup.prelude); !prelude) {
        return std::unexpected(session.failure("eval host kernel", prelude.error()));
    }
    // Comes after the prelude, so the prelude's top-level code cannot yet see `file`, while
    // package scripts can.
    if (auto installed = files::install_guest_files(s.context, setup.files); !installed) {
        return std::unexpected(session.failure("install guest files", installed.error()));
    }
    return session;
}

std::expected<JsValue, SetupFailure> GuestSession::global_function(std::string_view name) {
    JSContext* ctx = state_->context;
    const std::string owned(name);
    JsValue global(ctx, JS_GetGlobalObject(ctx));
    JsValue function(ctx, JS_GetPropertyStr(ctx, global.get(), owned.c_str()));
    if (function.is_exception()) {
        return std::unexpected(failure("missing " + owned, take_exception(ctx)));
    }
    // A name that does not exist reads as undefined without an exception, so absence is reported
    // here as a conversion from "undefined" to "function".
    if (!JS_IsFunction(ctx, function.get())) {
        return std::unexpected(failure(
            "missing " + owned,
            GuestError::conversion(std::string(kind_name(ctx, function.get())), "function")));
    }
    return function;
}

std::expected<JsValue, SetupFailure> GuestSession::eval_entry(std::string_view package_id,
                                                              std::string_view source) {
    // The script's own result is dropped; what counts is the global function it leaves behind for
    // find_invoke.
    if (auto evaluated = eval(source); !evaluated) {
        return std::unexpected(failure(fmt::format("eval {}", package_id), evaluated.error()));
    }
    auto invoke = find_invoke(state_->context);
    if (!invoke) {
        return std::unexpected(
            failure(fmt::format("{} has no invoke", package_id), invoke.error()));
    }
    return std::move(*invoke);
}

// Jobs that the source queues, such as promise reactions, are not run here; they wait until
// await_text drains the queue.
std::expected<JsValue, GuestError> GuestSession::eval(std::string_view source) {
    JSContext* ctx = state_->context;
    // The engine reads one byte past the end: it must be a NUL.
    const std::string text(source);
    JsValue value(ctx, JS_Eval(ctx, text.c_str(), text.size(), "eval_script",
                               JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT));
    if (value.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    return value;
}

// The arguments are lent, so the caller still frees them. The result may be an unsettled promise,
// which await_text can settle.
std::expected<JsValue, GuestError> GuestSession::call(
    const JsValue& function, std::initializer_list<JSValueConst> arguments) {
    JSContext* ctx = state_->context;
    // The engine does not write to the argument array.
    JsValue result(ctx,
                   JS_Call(ctx, function.get(), JS_UNDEFINED, static_cast<int>(arguments.size()),
                           const_cast<JSValueConst*>(arguments.begin())));
    if (result.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    return result;
}

std::expected<std::string, GuestError> GuestSession::invoke(const JsValue& function,
                                                            std::string_view request) {
    JSContext* ctx = state_->context;
    JsValue text(ctx, JS_NewStringLen(ctx, request.data(), request.size()));
    if (text.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    auto answer = call(function, {text.get()});
    if (!answer) {
        return std::unexpected(answer.error());
    }
    return await_text(std::move(*answer));
}

// Accepts a string or a promise of one. For a promise it runs the engine's queued jobs one at a
// time until the promise settles; anything else goes straight to the string check, where an answer
// of 5 fails as a conversion from "int" to "string".
std::expected<std::string, GuestError> GuestSession::await_text(JsValue value) {
    JSContext* ctx = state_->context;
    if (static_cast<int>(JS_PromiseState(ctx, value.get())) != -1) {
        for (;;) {
            const JSPromiseStateEnum promise_state = JS_PromiseState(ctx, value.get());
            if (promise_state == JS_PROMISE_FULFILLED) {
                value = JsValue(ctx, JS_PromiseResult(ctx, value.get()));
                break;
            }
            if (promise_state == JS_PROMISE_REJECTED) {
                // A rejection reason is a plain value and not a pending exception, so it goes
                // through read_exception instead of take_exception.
                JsValue reason(ctx, JS_PromiseResult(ctx, value.get()));
                return std::unexpected(GuestError::exception(read_exception(ctx, reason.get())));
            }
            // Checked before every job: a chain that keeps queueing jobs
            // would otherwise run on, each interrupted job skipped.
            if (state_->spent()) {
                return std::unexpected(interruption());
            }
            // With the queue empty nothing is left that could settle the promise, as with `new
            // Promise(() => {})`; waiting on would loop until the budget ran out.
            if (!JS_IsJobPending(state_->runtime)) {
                return std::unexpected(GuestError::dead_lock());
            }
            JSContext* job_context = nullptr;
            if (JS_ExecutePendingJob(state_->runtime, &job_context) < 0) {
                // A failed job does not decide this promise. Its exception is taken off and freed,
                // and the loop looks at the promise again.
                JsValue skipped(job_context, JS_GetException(job_context));
            }
        }
    }
    if (!JS_IsString(value.get())) {
        return std::unexpected(
            GuestError::conversion(std::string(kind_name(ctx, value.get())), "string"));
    }
    std::optional<std::string> text = string_bytes(ctx, value.get());
    if (!text) {
        return std::unexpected(take_exception(ctx));
    }
    return std::move(*text);
}

}  // namespace velmora::plugins::host
