#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora::foundation {

// The application's per-id memory of the views, kept between frames: measured
// heights, the inspector's width, animation progress, the text of a field
// that outlives its frame, and the textures the views made once. Plain values
// keyed by a literal id; a lookup by a literal allocates nothing. Pure: no
// ImGui call.
class UiMemory {
  public:
    [[nodiscard]] std::optional<float> get(std::string_view id) const;
    // The value under `id`, or `fallback` when there is none.
    [[nodiscard]] float get_or(std::string_view id, float fallback) const;
    void set(std::string_view id, float value);
    // The text kept under `id`, created empty on first use.
    [[nodiscard]] std::string& text(std::string_view id);
    // The number of entries, values and texts.
    [[nodiscard]] std::size_t size() const { return values_.size() + texts_.size(); }
    // A texture kept under `id` (its toolkit name), in a table of its own.
    [[nodiscard]] std::optional<std::uintptr_t> texture(std::string_view id) const;
    void set_texture(std::string_view id, std::uintptr_t texture);

  private:
    struct Hash {
        using is_transparent = void;
        [[nodiscard]] std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, float, Hash, std::equal_to<>> values_;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> texts_;
    std::unordered_map<std::string, std::uintptr_t, Hash, std::equal_to<>> textures_;
};

// One step of an eased switch between 0 and 1.
struct AnimatedBool {
    float value = 0.0f;   // 1 − (1 − p)³ of the progress p
    bool moving = false;  // 0 < p < 1: the caller asks for another frame
};

// Moves the progress p kept under `id` linearly toward `target` (1 for true)
// by dt / duration, and eases it cubically. The first call for an id starts
// at the target, so nothing animates at start; a toggle half-way reverses
// from where p stands.
[[nodiscard]] AnimatedBool animate_bool(UiMemory& memory, std::string_view id, bool target,
                                        float dt, float duration);

}  // namespace velmora::foundation
