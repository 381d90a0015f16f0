#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvantel::score {

// Label time: a signed count of 100 ns units.
using Ticks = std::int64_t;
inline constexpr Ticks kTicksPerSecond = 10'000'000;
// One model frame is 10 ms.
inline constexpr Ticks kTicksPerFrame = 100'000;

// The note of a label's E field. Midi keys are not limited to 0..127; only
// the frequency computation limits them to the singer's range.
class Note {
  public:
    enum class Kind : std::uint8_t { Unspecified, BelowRange, AboveRange, Midi };

    constexpr Note() = default;

    static constexpr Note unspecified() { return Note(Kind::Unspecified, 0); }
    // A note name whose key is below what a signed 64-bit key can hold.
    static constexpr Note below_range() { return Note(Kind::BelowRange, 0); }
    // A note name whose key is above what a signed 64-bit key can hold.
    static constexpr Note above_range() { return Note(Kind::AboveRange, 0); }
    static constexpr Note midi(std::int64_t key) { return Note(Kind::Midi, key); }

    // "xx", or a letter A-G, an optional "#" or "b" and a decimal octave with
    // an optional "-" (C-1 is key 0, C4 is 60). Nothing when the text is not
    // a note.
    static std::optional<Note> parse(std::string_view text);

    constexpr Kind kind() const { return kind_; }
    // The key of a Midi note.
    constexpr std::optional<std::int64_t> key() const {
        if (kind_ == Kind::Midi) {
            return key_;
        }
        return std::nullopt;
    }

    bool operator==(const Note&) const = default;

  private:
    constexpr Note(Kind kind, std::int64_t key) : kind_(kind), key_(key) {}

    Kind kind_ = Kind::Unspecified;
    std::int64_t key_ = 0;
};

// One full-context label.
struct Label {
    Note note;
    std::string context;
    Ticks start = 0;
    Ticks end = 0;
    std::uint8_t phone = 0;  // index into the phone table
    std::uint8_t onset = 0;  // rank within a group of labels sharing one start, 0..7

    // The note's frequency in Hz with the key held in the singer's range
    // [bottom_key, top_key]; 0 for an unspecified note.
    float note_hz(std::uint8_t bottom_key, std::uint8_t top_key) const;

    std::optional<std::int64_t> note_midi() const { return note.key(); }

    bool operator==(const Label&) const = default;
};

struct Field {
    std::string_view token;
    std::string_view rest;  // begins with the white space after the token
};

// Skips leading white space and takes the token up to the next white-space
// character. Nothing when the token runs to the end of the text or the text
// is only white space.
std::optional<Field> take_field(std::string_view text);

// The leading run of word characters ("_", Alphabetic, Nd, Nl, No) when it is
// non-empty and directly followed by `delimiter`.
std::optional<std::string_view> word_before(std::string_view text, char32_t delimiter);

}  // namespace quorvantel::score
