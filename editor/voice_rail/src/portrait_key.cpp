/*
 * Turns a voice's cast id and model path into a portrait key, and a key into the name of an image
 * file. The key comes from the first source that yields one: the id of a listed model, then the
 * file stem of the model path, then the end of the cast id, then a fixed fallback.
 * portrait_file_name looks the key up among the models again and refuses a name that is not a
 * plain id.
 */
#include "velmora/voice_rail/portrait_key.hpp"

#include <array>
#include <vector>

#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/paths/plain_id.hpp"
#include "velmora/score/voices.hpp"

namespace velmora::voice_rail {

namespace {

constexpr std::string_view kNoKey = "NA";
constexpr std::string_view kRejectedStem = "MODEL";

bool is_separator(char c) {
    return c == '/' || c == '\\' || c == '.';
}

// The non-empty segments of the cast id and the model path. Held inline: the
// rail asks for every card's key in every frame.
class Segments {
  public:
    // Views into both arguments are kept, so their text must outlive this object.
    Segments(std::string_view cast_id, std::string_view model_path) {
        add(cast_id);
        add(model_path);
    }

    [[nodiscard]] bool any_equals(std::string_view id) const {
        for (std::size_t i = 0; i < std::min(count_, inline_.size()); ++i) {
            if (base::equals_ignore_ascii_case(inline_[i], id)) {
                return true;
            }
        }
        for (const std::string_view s : overflow_) {
            if (base::equals_ignore_ascii_case(s, id)) {
                return true;
            }
        }
        return false;
    }

  private:
    void add(std::string_view text) {
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            // Running one step past the end closes the last segment: "a/b..c" yields a, b and c,
            // and the empty piece between the dots is dropped.
            if (i == text.size() || is_separator(text[i])) {
                if (i > start) {
                    push(text.substr(start, i - start));
                }
                start = i + 1;
            }
        }
    }

    void push(std::string_view s) {
        // count_ goes on counting past the array's 24 places, which is why any_equals limits its
        // first loop to the array size.
        if (count_ < inline_.size()) {
            inline_[count_] = s;
        } else {
            overflow_.push_back(s);
        }
        ++count_;
    }

    std::array<std::string_view, 24> inline_{};
    std::size_t count_ = 0;
    std::vector<std::string_view> overflow_;
};

std::optional<std::string> stem_key(std::string_view model_path) {
    const std::optional<std::string_view> last = score::voices::last_path_component(model_path);
    if (!last) {
        return std::nullopt;
    }
    std::string_view stem = *last;
    const std::size_t dot = stem.rfind('.');
    // Cuts the last extension only, so a last component "foo.v2.onnx" ends up as FOO.V2. A leading
    // dot stays, and ".." is not cut to ".".
    if (dot != std::string_view::npos && dot != 0 && stem != "..") {
        stem = stem.substr(0, dot);
    }
    if (stem.empty() || !base::is_valid_utf8(stem)) {
        return std::nullopt;
    }
    std::string key = base::to_ascii_upper(stem);
    if (key == kRejectedStem) {
        return std::nullopt;
    }
    return key;
}

}  // namespace

std::string portrait_key(std::span<const models::ModelMetadata> models, std::string_view cast_id,
                         std::string_view model_path) {
    if (!models.empty()) {
        const Segments segments(cast_id, model_path);
        for (const models::ModelMetadata& model : models) {
            if (base::equals_ignore_ascii_case(model.id, cast_id) ||
                segments.any_equals(model.id)) {
                // The id as the model spells it, unlike the upper-cased results below.
                return model.id;
            }
        }
    }
    if (std::optional<std::string> stem = stem_key(model_path)) {
        return std::move(*stem);
    }
    const std::size_t dot = cast_id.rfind('.');
    // "a.b.singer" gives SINGER; an id that ends in a dot has an empty tail and falls through to
    // NA.
    const std::string_view tail = dot == std::string_view::npos ? cast_id : cast_id.substr(dot + 1);
    if (!tail.empty()) {
        return base::to_ascii_upper(tail);
    }
    return std::string(kNoKey);
}

std::optional<std::string> portrait_file_name(std::span<const models::ModelMetadata> models,
                                              std::string_view key) {
    std::string name;
    for (const models::ModelMetadata& model : models) {
        if (base::equals_ignore_ascii_case(model.id, key)) {
            if (model.face_file) {
                // An empty face file leaves the name empty, so the key-based name below is used.
                name = *model.face_file;
            }
            break;
        }
    }
    if (name.empty()) {
        name = std::string(key) + ".png";
    }
    if (!paths::is_plain_id(name)) {
        return std::nullopt;
    }
    return name;
}

}  // namespace velmora::voice_rail
