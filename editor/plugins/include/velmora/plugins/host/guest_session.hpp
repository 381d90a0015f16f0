#pragma once

// The plugins unit, the plugin host: the guest session over QuickJS (this header) and the host
// prelude, the editor's own JavaScript from `src/host_prelude.js` embedded at build time, and a
// voice's post-pitch layers: their choice from the render definition (`resolve_layers`) and their
// run over the F0 curve (`run_post_pitch`) (`host/`), the frozen `file` global (`files/`), the
// guest's UTF-8 text codec (`polyfill/`), the vector-math kernels and the guest's `tslib` and
// `console` (`simd/`), the package store (`store/`: package loading with the package-relative path
// rule and verified entries, the registry and `state.toml`), and package updates from the
// publisher over `download::http` (`update/`).
//
// The only way into plugin code: one QuickJS runtime with one full context,
// made for one call on the calling thread, prepared with the caller's
// profile, and dropped (the context, then the runtime) when the session goes.
// Never cached, pooled or shared between threads; a session's values
// (JsValue handles) must go before it. Run it on a thread with at least the
// default 8 MiB stack: the engine's own stack check allows itself 1 MiB.
//
// Set-up, each step with the prefix of its failure text:
//  1. create the runtime                       "create QuickJS runtime"
//  2. memory limit, start time, interrupt handler (stops once the budget has
//     passed as the profile's clock counts it; a clock reading before the
//     start counts as no time)
//  3. create the context and take its class probes   "create QuickJS context"
//  4. the caller's vector-math registration, by the profile
//                                              "register simd intrinsics"
//  5. TextEncoder and TextDecoder              "install text encoding polyfill"
//  6. the caller's prelude                     "eval host kernel"
//  7. the `file` global                        "install guest files"
// and then, driven by the caller:
//  8. global_function: a prelude function      "missing {name}"
//  9. eval_entry: a package's entry script and its invoke function
//                                              "eval {id}", "{id} has no invoke"
// 10. invoke: call, await and read the answer text.

#include <quickjs.h>

#include <chrono>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "velmora/plugins/files/guest_files.hpp"
#include "velmora/plugins/guest_error.hpp"
#include "velmora/plugins/host/profile.hpp"
#include "velmora/plugins/js_value.hpp"

namespace velmora::plugins::host {

// A failed set-up step: the step's prefix and the engine's or binding's error,
// shown in the caller's form.
struct SetupFailure : base::ErrorTag {
    std::string step;
    GuestError error;
    ErrorForm form = ErrorForm::Binding;

    // "{step}: {error in the caller's form}".
    std::string display() const;
    bool operator==(const SetupFailure&) const = default;
};

// Set-up step 4: installs `console` and the vector-math object in a fresh
// context.
using Registration = std::function<std::expected<void, GuestError>(JSContext*)>;

struct SessionSetup {
    // Step 4, when the profile asks for it; none: simd::register_simd_intrinsics.
    Registration vector_math;
    std::string_view prelude;                       // step 6
    std::span<const files::GuestFilesEntry> files;  // step 7
};

// The invoke function of the package whose script ran last: the global
// `__velmoraInvoke`, else `__velmoraPluginInvoke`; a global that is not a
// function counts as missing. Missing: the conversion error from the kind of
// `__velmoraPluginInvoke` to "function".
[[nodiscard]] std::expected<JsValue, GuestError> find_invoke(JSContext* ctx);

class GuestSession {
  public:
    [[nodiscard]] static std::expected<GuestSession, SetupFailure> open(const Profile& profile,
                                                                        const SessionSetup& setup);

    GuestSession(GuestSession&&) noexcept;
    GuestSession& operator=(GuestSession&&) noexcept;
    ~GuestSession();

    JSContext* context() const;
    const Profile& profile() const;

    // Step 8: a function the prelude set on the global object.
    [[nodiscard]] std::expected<JsValue, SetupFailure> global_function(std::string_view name);
    // Step 9: evaluates a package's entry script, then finds its invoke.
    [[nodiscard]] std::expected<JsValue, SetupFailure> eval_entry(std::string_view package_id,
                                                                  std::string_view source);

    // A strict global script named "eval_script"; its completion value.
    [[nodiscard]] std::expected<JsValue, GuestError> eval(std::string_view source);
    // Calls a function with `this` undefined.
    [[nodiscard]] std::expected<JsValue, GuestError> call(
        const JsValue& function, std::initializer_list<JSValueConst> arguments);
    // Step 10: calls an invoke function with the request text and reads the
    // answer (see await_text).
    [[nodiscard]] std::expected<std::string, GuestError> invoke(const JsValue& function,
                                                                std::string_view request);
    // A value that must be a string, or a promise of one. A promise is driven
    // one pending job at a time; a job that throws is skipped. Rejection: the
    // Exception error with the reason. Pending with no job left: the dead-lock
    // error. The budget spent before a job: the Exception error with the
    // interruption. A value that is not a string: the conversion error (its
    // kind to "string").
    [[nodiscard]] std::expected<std::string, GuestError> await_text(JsValue value);

    // Whether the budget has passed.
    bool budget_spent() const;

  private:
    struct State;
    explicit GuestSession(std::unique_ptr<State> state);
    SetupFailure failure(std::string step, GuestError error) const;

    std::unique_ptr<State> state_;
};

}  // namespace velmora::plugins::host
