#pragma once

// The binding's handle on one QuickJS value.

#include <quickjs.h>

#include <optional>
#include <string>
#include <utility>

namespace velmora::plugins {

// Owns one reference to a value of a context: freed when the handle goes.
// Move-only; a handle must go before the context that made it (a reference
// left at the runtime's end fails QuickJS's own leak assertion).
class JsValue {
  public:
    JsValue() = default;
    // Takes over `owned` (a value the engine returned with a reference).
    JsValue(JSContext* ctx, JSValue owned) noexcept : ctx_(ctx), value_(owned) {}
    // A new reference to a value owned elsewhere.
    static JsValue dup(JSContext* ctx, JSValueConst value) {
        return JsValue(ctx, JS_DupValue(ctx, value));
    }

    JsValue(JsValue&& other) noexcept
        : ctx_(std::exchange(other.ctx_, nullptr)),
          value_(std::exchange(other.value_, JS_UNDEFINED)) {}
    JsValue& operator=(JsValue&& other) noexcept {
        if (this != &other) {
            reset();
            ctx_ = std::exchange(other.ctx_, nullptr);
            value_ = std::exchange(other.value_, JS_UNDEFINED);
        }
        return *this;
    }
    JsValue(const JsValue&) = delete;
    JsValue& operator=(const JsValue&) = delete;
    ~JsValue() { reset(); }

    JSValueConst get() const { return value_; }
    JSContext* context() const { return ctx_; }
    bool is_exception() const { return JS_IsException(value_); }
    // Gives up ownership: the caller frees the value.
    JSValue release() noexcept {
        ctx_ = nullptr;
        return std::exchange(value_, JS_UNDEFINED);
    }
    void reset() noexcept {
        if (ctx_ != nullptr) {
            JS_FreeValue(ctx_, value_);
        }
        ctx_ = nullptr;
        value_ = JS_UNDEFINED;
    }

  private:
    JSContext* ctx_ = nullptr;
    JSValue value_ = JS_UNDEFINED;
};

// The engine's UTF-8 form of a string value (the caller has checked the tag,
// so no guest code runs); an unpaired surrogate comes out as three bytes.
// Nullopt when the engine failed; its error is then pending.
inline std::optional<std::string> string_bytes(JSContext* ctx, JSValueConst string) {
    std::size_t length = 0;
    const char* bytes = JS_ToCStringLen(ctx, &length, string);
    if (bytes == nullptr) {
        return std::nullopt;
    }
    std::string text(bytes, length);
    JS_FreeCString(ctx, bytes);
    return text;
}

}  // namespace velmora::plugins
