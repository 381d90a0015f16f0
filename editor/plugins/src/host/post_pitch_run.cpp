/*
 * Runs a stack of guest plugin layers over one pitch curve inside a single script session. The
 * curve and the score curve are copied into engine arrays and loaded under numeric ids. Each layer
 * gets a JSON request naming those ids, and its answer may name an output id whose buffer becomes
 * the next layer's input. All entry scripts are evaluated before the first layer is invoked. The
 * final buffer is checked against the caller's span, which still holds the input, and only then
 * copied over it, so a failure at any step leaves the caller's curve as it was.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/log.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugins/class_probes.hpp"
#include "velmora/plugins/guest_call.hpp"
#include "velmora/plugins/host/guest_session.hpp"
#include "velmora/plugins/host/host_prelude.hpp"
#include "velmora/plugins/host/post_pitch_layers.hpp"
#include "velmora/plugins/simd/float32_view.hpp"

namespace velmora::plugins::host {

namespace {

using Failure = std::unexpected<std::string>;

constexpr std::string_view float32_kind = "Float32Array";
// Ids 1 and 2 belong to the two buffers loaded before the first layer; ids for reloaded outputs
// count up from 3, so they never collide with these.
constexpr std::int64_t curve_id = 1;
constexpr std::int64_t score_id = 2;

// Built member by member: initializer lists of values trip GCC 12's
// maybe-uninitialized warning.
json::Value reference(std::int64_t id) {
    json::Object object;
    object.emplace("_id", id);
    object.emplace("_ref", float32_kind);
    return object;
}

// The request of every layer; `config` and `context.f0` change per layer.
json::Object base_request(const PostPitchView& context) {
    json::Array alignment;
    alignment.reserve(context.alignment.size());
    for (const std::int64_t value : context.alignment) {
        alignment.emplace_back(value);
    }
    json::Array note_ids;
    note_ids.reserve(context.note_ids.size());
    for (const std::optional<std::string>& id : context.note_ids) {
        // A frame without a note id becomes JSON null instead of being dropped, so `noteIds` keeps
        // one entry per frame and its indexes still match the curve.
        note_ids.push_back(id ? json::Value(*id) : json::Value(nullptr));
    }
    json::Object frame_context;
    frame_context.emplace("alignment", std::move(alignment));
    frame_context.emplace("f0", reference(curve_id));
    frame_context.emplace("frameMs", context.frame_ms);
    frame_context.emplace("labels", plugin::LabelSummary::list_to_json_value(context.labels));
    frame_context.emplace("noteIds", std::move(note_ids));
    frame_context.emplace("scoreF0", reference(score_id));
    json::Object request;
    // An empty placeholder. run_post_pitch looks up `config` and `context.f0` and assigns through
    // the result without testing it, so both keys must exist in what is built here.
    request.emplace("config", json::Object{});
    request.emplace("context", std::move(frame_context));
    request.emplace("op", "postPitch");
    request.emplace("protocol", "velmora.plugin/v1");
    return request;
}

// An engine-allocated Float32Array holding a copy of `values`.
std::expected<JsValue, GuestError> new_float32_array(JSContext* ctx,
                                                     std::span<const float> values) {
    JsValue length(ctx, JS_NewInt64(ctx, static_cast<std::int64_t>(values.size())));
    JSValueConst arguments[] = {length.get()};
    // Called with a number, the typed array constructor makes that many zeroed elements; the
    // values are then written straight into the engine's memory through a view.
    JsValue array(ctx, JS_NewTypedArray(ctx, 1, arguments, JS_TYPED_ARRAY_FLOAT32));
    if (array.is_exception()) {
        return std::unexpected(take_exception(ctx));
    }
    auto view = simd::float32_view(ctx, array.get());
    // A missing view and a length that differs from the request are both reported as out of
    // memory.
    if (!view || view->size() != values.size()) {
        return std::unexpected(GuestError::out_of_memory());
    }
    std::ranges::copy(values, view->begin());
    return array;
}

bool unvoiced(float hz) {
    // NaN compares false here and so counts as voiced, which is why checked_result tests for
    // finite values before it calls this.
    return hz < unvoiced_below_hz;
}

// The output id an answer's `f0` names, when it is a Float32Array reference.
std::optional<std::int64_t> output_reference(const json::Value& answer) {
    const json::Value* f0 = answer.find("f0");
    if (f0 == nullptr) {
        return std::nullopt;
    }
    const json::Value* kind = f0->find("_ref");
    const json::Value* id = f0->find("_id");
    // The null tests come first because the later operands dereference the pointers. Every
    // mismatch gives nullopt, which run_post_pitch takes as "no new buffer", not as an error.
    if (kind == nullptr || id == nullptr || kind->as_string() == nullptr ||
        *kind->as_string() != float32_kind || !id->is_integer()) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> value = id->as_i64();
    // Catches integers that do not fit 64 signed bits as well as negative ids.
    if (!value || *value < 0) {
        return std::nullopt;
    }
    return value;
}

void log_diagnostics(std::string_view package_id, const json::Value& answer) {
    const json::Value* diagnostics = answer.find("diagnostics");
    // Diagnostics are optional: an absent or non-array member is passed over and does not fail the
    // layer. Otherwise each element is logged as an event of its own.
    if (diagnostics == nullptr || diagnostics->as_array() == nullptr) {
        return;
    }
    for (const json::Value& diagnostic : *diagnostics->as_array()) {
        base::log_event(base::LogLevel::Debug, post_pitch_log_target, "guest post-pitch diagnostic",
                        {base::LogField("package_id", package_id),
                         base::LogField("diagnostic", json::to_compact(diagnostic))});
    }
}

std::string error_text(std::string_view package_id, const json::Value& error) {
    const json::Value* message = error.find("message");
    if (message != nullptr && message->as_string() != nullptr) {
        return fmt::format("{}: {}", package_id, *message->as_string());
    }
    // Used when the error has no string `message`, so the caller still learns which package
    // failed.
    return fmt::format("{}: plugin error", package_id);
}

// The checks of the final buffer against the curve the caller gave.
std::expected<std::span<const float>, std::string> checked_result(JSContext* ctx,
                                                                  const JsValue& current,
                                                                  std::span<const float> input,
                                                                  bool preserves_unvoiced) {
    // The view is taken here, after the last guest call, because guest code is able to detach the
    // buffer at any earlier point.
    auto view = simd::float32_view(ctx, current.get());
    if (!view) {
        return Failure(view.error() == simd::ViewFault::Detached
                           ? "f0 buffer detached after post-pitch"
                           : "f0 buffer misaligned for f32");
    }
    if (view->size() != input.size()) {
        return Failure(
            fmt::format("post-pitch buffer length {} != input {}", view->size(), input.size()));
    }
    for (std::size_t frame = 0; frame < input.size(); ++frame) {
        const float hz = (*view)[frame];
        // This has to come before the voicing test: a NaN in a voiced frame would count as voiced
        // too and pass it.
        if (!std::isfinite(hz)) {
            return Failure(fmt::format("post-pitch produced non-finite f0 at frame {}", frame));
        }
        // Works in both directions: an unvoiced frame that gained a pitch fails, and so does a
        // voiced frame that fell below the threshold. Changes of pitch that stay on the same side
        // pass.
        if (preserves_unvoiced && unvoiced(hz) != unvoiced(input[frame])) {
            return Failure(fmt::format("post-pitch flipped unvoiced frame {}", frame));
        }
    }
    // The span points into engine memory, so it is good only while `current` is alive and no guest
    // code runs.
    return std::span<const float>(*view);
}

}  // namespace

// Layers run in span order, each on the curve the one before it left. The budget is handed over
// once, in the profile of the session that all layers share. The first failure ends the run and
// its text is returned.
std::expected<void, std::string> run_post_pitch(std::span<const GuestLayer> layers,
                                                const PostPitchView& context, std::span<float> f0,
                                                std::chrono::milliseconds budget) {
    // Comes before the size check, so with no layers even a mismatched context is accepted and the
    // curve stays unchanged.
    if (layers.empty()) {
        return {};
    }
    // The three context lists are per frame. A curve of 500 frames with 499 alignment entries is
    // refused here, before any session is opened.
    if (context.score_f0.size() != f0.size() || context.alignment.size() != f0.size() ||
        context.note_ids.size() != f0.size()) {
        return Failure(fmt::format(
            "guest post-pitch context mismatch: {} frames but score_f0={}, alignment={}, "
            "note_ids={}",
            f0.size(), context.score_f0.size(), context.alignment.size(), context.note_ids.size()));
    }

    std::vector<files::GuestFilesEntry> entries;
    entries.reserve(layers.size());
    for (const GuestLayer& layer : layers) {
        entries.push_back(files::GuestFilesEntry{layer.package_id, layer.files});
    }
    const SessionSetup setup{{}, host_prelude(), entries};
    auto session = GuestSession::open(Profile::post_pitch(budget), setup);
    if (!session) {
        return Failure(session.error().display());
    }
    JSContext* ctx = session->context();

    // Read once, before any entry script could replace them.
    auto load_buf = session->global_function("__loadBuf");
    if (!load_buf) {
        return Failure(load_buf.error().display());
    }
    auto get_out_buf = session->global_function("__getOutBuf");
    if (!get_out_buf) {
        return Failure(get_out_buf.error().display());
    }

    std::vector<JsValue> invokes;
    invokes.reserve(layers.size());
    // Starts as the invoke function that exists before any entry script has run, if there is one,
    // so that the first layer can be compared as well.
    std::optional<JsValue> previous;
    if (auto before = find_invoke(ctx)) {
        previous = std::move(*before);
    }
    for (const GuestLayer& layer : layers) {
        auto invoke = session->eval_entry(layer.package_id, layer.source);
        if (!invoke) {
            return Failure(invoke.error().display());
        }
        // Compares object identity. Getting the same function object as before means this script
        // registered none of its own; without the test the layer would silently run its
        // predecessor's invoke.
        if (previous && JS_VALUE_GET_PTR(previous->get()) == JS_VALUE_GET_PTR(invoke->get())) {
            return Failure(
                fmt::format("{} has no invoke: the entry script registered no invoke function",
                            layer.package_id));
        }
        // The duplicate holds its own reference, and it has to be made before the next line moves
        // `invoke` away.
        previous = JsValue::dup(ctx, invoke->get());
        invokes.push_back(std::move(*invoke));
    }

    JsValue kind(ctx, JS_NewStringLen(ctx, float32_kind.data(), float32_kind.size()));
    if (kind.is_exception()) {
        return Failure("create f0 buffer: " + take_exception(ctx).display());
    }
    // Registers an array with the guest side under `id`. The `kind` string is made once and reused
    // for each load, while the id value lives just for the call.
    auto load = [&](std::int64_t id, const JsValue& array) {
        JsValue id_value(ctx, JS_NewInt64(ctx, id));
        return session->call(*load_buf, {kind.get(), id_value.get(), array.get()});
    };

    // The array holds a copy, so guest code works on engine memory and not on the caller's span.
    auto current = new_float32_array(ctx, f0);
    if (!current) {
        return Failure("create f0 buffer: " + current.error().display());
    }
    if (auto loaded = load(curve_id, *current); !loaded) {
        return Failure("load f0 buffer: " + loaded.error().display());
    }
    auto score = new_float32_array(ctx, context.score_f0);
    if (!score) {
        return Failure("create score_f0 buffer: " + score.error().display());
    }
    if (auto loaded = load(score_id, *score); !loaded) {
        return Failure("load score_f0 buffer: " + loaded.error().display());
    }

    json::Object request = base_request(context);
    // Refers into `request`, so assignments through it appear in the next serialization. It stays
    // valid because the loop replaces the values of existing keys and adds or removes none.
    json::Object& frame_context = *request.find("context")->second.as_object();
    std::int64_t current_id = curve_id;
    // Advances only when a layer yields a buffer. If the first and third of three layers do, the
    // first reads 1 and its output is loaded as 3, the second and third both read 3, and the
    // third's output becomes 4.
    std::int64_t next_id = score_id + 1;
    std::string request_text;
    for (std::size_t index = 0; index < layers.size(); ++index) {
        const GuestLayer& layer = layers[index];
        const std::string& id = layer.package_id;

        request.find("config")->second = json::Value(layer.parameters);
        frame_context.find("f0")->second = reference(current_id);
        request_text.clear();
        json::append_compact(request_text, json::Value(request));
        JsValue text(ctx, JS_NewStringLen(ctx, request_text.data(), request_text.size()));
        if (text.is_exception()) {
            return Failure(
                fmt::format("serialize {} request: {}", id, take_exception(ctx).display()));
        }

        auto called = session->call(invokes[index], {text.get()});
        if (!called) {
            return Failure(fmt::format("invoke {}: {}", id, called.error().display()));
        }
        // Asked before await_text takes over the value. JS_PromiseState returns -1 for anything
        // that is not a promise, and the answer only picks the wording of the error.
        const bool promise = static_cast<int>(JS_PromiseState(ctx, called->get())) != -1;
        auto answer_text = session->await_text(std::move(*called));
        if (!answer_text) {
            return Failure(fmt::format(
                fmt::runtime(promise ? "invoke {} promise: {}" : "invoke {} non-string: {}"), id,
                answer_text.error().display()));
        }
        auto answer = json::parse(*answer_text);
        if (!answer) {
            return Failure(fmt::format("{} response JSON: {}", id, answer.error().to_string()));
        }
        // An `error` member ends the whole run: later layers are not invoked, and this answer's
        // diagnostics are not logged.
        if (const json::Value* error = answer->find("error")) {
            return Failure(error_text(id, *error));
        }
        log_diagnostics(id, *answer);

        const std::optional<std::int64_t> output = output_reference(*answer);
        // Without a usable reference `current` and `current_id` both stay, so the next layer is
        // given the same buffer id as this one.
        if (!output) {
            continue;
        }
        JsValue output_id(ctx, JS_NewInt64(ctx, *output));
        auto yielded = session->call(*get_out_buf, {output_id.get()});
        if (!yielded) {
            return Failure(fmt::format("__getOutBuf({}): {}", *output, yielded.error().display()));
        }
        // The id came from the guest's answer, so the type of what it resolves to is checked
        // before the value can become the current curve.
        if (!is_float32_array(ctx, yielded->get())) {
            return Failure(fmt::format("{} resolved yield is not Float32Array: {}", id,
                                       kind_name(ctx, yielded->get())));
        }
        // The output gets a fresh id from the host's own count; the id chosen by the guest serves
        // only to fetch the buffer.
        const std::int64_t reloaded_id = next_id++;
        if (auto loaded = load(reloaded_id, *yielded); !loaded) {
            return Failure(fmt::format("reload {} yield buffer: {}", id, loaded.error().display()));
        }
        *current = std::move(*yielded);
        // Must change together with `current`: the id in the next request and the array checked at
        // the end have to stand for the same buffer.
        current_id = reloaded_id;
    }

    auto result = checked_result(ctx, *current, f0, context.preserves_unvoiced);
    if (!result) {
        return Failure(std::move(result.error()));
    }
    // checked_result has confirmed equal lengths, so the copy fills `f0` exactly.
    std::ranges::copy(*result, f0.begin());
    return {};
}

}  // namespace velmora::plugins::host
