/*
 * Runs one plugin hook from start to finish: builds the request text, opens a session, evaluates
 * the plugin's entry, hands over the input bytes, invokes the hook and decodes the answer. Request
 * and answer travel as JSON text, while binary data goes through numbered buffers beside it.
 * Buffer references are resolved before the session closes, and an answer carrying an error
 * becomes an IoError.
 */
#include "velmora/im_export/plugin_call/plugin_hook.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "velmora/base/try.hpp"
#include "velmora/im_export/plugin_call/out_buffer.hpp"
#include "velmora/json/write.hpp"
#include "velmora/plugin/protocol.hpp"
#include "velmora/plugins/js_value.hpp"

namespace velmora::im_export::plugin_call {

namespace {

using plugins::JsValue;

// A Uint8Array holding a copy of `bytes`, allocated by the engine (so it
// counts against the memory limit).
JsValue new_uint8_array(JSContext* ctx, std::span<const std::uint8_t> bytes) {
    JsValue buffer(ctx, JS_NewArrayBufferCopy(ctx, bytes.data(), bytes.size()));
    if (buffer.is_exception()) {
        // The exception stays pending in the context; the caller detects it on the returned value
        // and takes it there.
        return buffer;
    }
    // The engine reads the offset and length arguments whatever argc says.
    JSValue arguments[3] = {buffer.get(), JS_NewInt32(ctx, 0), JS_UNDEFINED};
    return JsValue(ctx, JS_NewTypedArray(ctx, 3, arguments, JS_TYPED_ARRAY_UINT8));
}

const std::string* text_at(const json::Value& object, std::string_view key) {
    const json::Value* value = object.find(key);
    return value != nullptr ? value->as_string() : nullptr;
}

}  // namespace

std::string plugin_request(Hook hook, const std::optional<std::string>& target,
                           const json::Value& context) {
    json::Object request;
    request.insert_or_assign("op", json::Value(hook_name(hook)));
    request.insert_or_assign("protocol", json::Value(plugin::protocol_tag));
    request.insert_or_assign("config", json::Value(json::Object{}));
    if (target) {
        request.insert_or_assign("target", json::Value(*target));
    }
    // Context members are also spread over the top level, so a format member is readable both as
    // format and as context.format. They are written after the fixed members and replace any of
    // the same name, such as target.
    const auto copy_entries = [&](const auto& members) {
        for (const auto& [key, value] : members) {
            request.insert_or_assign(key, value);
        }
    };
    if (const json::Object* object = context.as_object()) {
        copy_entries(*object);
    } else if (const json::OrderedObject* ordered = context.as_ordered_object()) {
        copy_entries(*ordered);
    }
    // Written last so that a member of the context that is itself named context cannot displace
    // the whole one.
    request.insert_or_assign("context", context);
    return json::to_compact(json::Value(std::move(request)));
}

std::expected<json::Value, IoError> run_plugin_hook(const HookCall& call,
                                                    std::chrono::milliseconds budget) {
    const std::string request = plugin_request(call.hook, call.target, call.context);
    const std::vector<plugins::files::GuestFilesEntry> files{{call.package_id, call.files}};
    VELMORA_TRY(plugins::host::GuestSession session, open_session(call.hook, files, budget));
    JSContext* ctx = session.context();

    // Declared after the session so that it is destroyed first, while the JavaScript context it
    // refers to still exists.
    std::optional<JsValue> load_buf;
    if (call.input) {
        // Looked up before the plugin's entry is evaluated, so a __loadBuf that the entry defines
        // itself is not the one called.
        auto found = session.global_function("__loadBuf");
        if (!found) {
            return std::unexpected(setup_failure(call.hook, found.error()));
        }
        load_buf = std::move(*found);
    }
    auto invoke = session.eval_entry(call.package_id, call.entry);
    if (!invoke) {
        return std::unexpected(setup_failure(call.hook, invoke.error()));
    }
    if (call.input) {
        JsValue kind(ctx, JS_NewString(ctx, "Uint8Array"));
        JsValue bytes = new_uint8_array(ctx, *call.input);
        if (kind.is_exception() || bytes.is_exception()) {
            return std::unexpected(quickjs_failure(call.hook, plugins::take_exception(ctx)));
        }
        // The buffer number 1 has to match the _id that import_context writes for file.bytes;
        // change both together. The bytes must be loaded before the hook is invoked.
        auto loaded = session.call(*load_buf, {kind.get(), JS_NewInt32(ctx, 1), bytes.get()});
        if (!loaded) {
            return std::unexpected(quickjs_failure(call.hook, loaded.error()));
        }
    }
    auto text = session.invoke(*invoke, request);
    if (!text) {
        return std::unexpected(quickjs_failure(call.hook, text.error()));
    }
    // The answer text is already in hand, so a missing or failing __clearBufs does not fail the
    // call.
    if (auto clear = session.global_function("__clearBufs")) {
        auto cleared = session.call(*clear, {});
        static_cast<void>(cleared);
    }

    VELMORA_TRY(json::Value answer, parse_answer(*text));
    VELMORA_TRY_VOID(resolve_native_out_buffers(ctx, answer));
    // A code or message that is absent or not text is replaced, so an empty error object reads
    // "error: plugin error".
    if (const json::Value* error = answer.find("error")) {
        const std::string* code = text_at(*error, "code");
        const std::string* message = text_at(*error, "message");
        return std::unexpected(
            IoError::failed(fmt::format("{}: {}", code != nullptr ? *code : "error",
                                        message != nullptr ? *message : "plugin error")));
    }
    return answer;
}

}  // namespace velmora::im_export::plugin_call
