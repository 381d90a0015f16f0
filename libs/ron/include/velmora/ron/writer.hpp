#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velmora/ron/error.hpp"

namespace velmora::ron {

struct Value;

// How a writer lays out its text. Structs, lists and maps opened at layout
// level 1 .. depth_limit put each item on its own line (indented one unit per
// level, `,` after every item when trailing_comma is set, the closer on its
// own line); deeper ones, and all tuples, stand on one line with items
// separated by `,` and `separator`. Options and newtypes open no layout level.
struct WriterConfig {
    std::string line_end = "\r\n";
    std::string indent = "  ";
    std::string separator = " ";  // after `:` and between inline items
    std::size_t depth_limit = 5;  // 0: nothing laid out on lines
    bool struct_names = false;
    bool trailing_comma = true;
    // Counted as the reader counts (ReaderOptions::recursion_limit), so a
    // text the writer accepts always reads back.
    std::size_t recursion_limit = 128;

    // Track definitions as stored: CR LF, two spaces, depth 5, no names.
    static WriterConfig stored();
    // Track definitions for keys and persisted copies: one line, no spaces.
    static WriterConfig compact();
    // The score document: CR LF, two spaces, depth 8, every record named.
    static WriterConfig score();
    // F0 effect presets: as stored, but laid out to depth 6.
    static WriterConfig preset();

    bool operator==(const WriterConfig&) const = default;
};

// A streaming RON writer. Calls describe the value in order; a failure (only
// nesting beyond the recursion limit) is kept and reported by `finish`,
// which then returns no text. Misuse (a value where a key is due, unbalanced
// ends) is a programming fault and aborts.
class Writer {
  public:
    explicit Writer(WriterConfig config = WriterConfig::stored());

    const WriterConfig& config() const { return config_; }

    // Records: `Name(` (the name only when struct_names is set), then
    // key/value pairs, then `)`.
    void begin_struct(std::string_view name);
    void key(std::string_view field);  // the next call writes its value
    void end_struct();

    template <class T>
    void field(std::string_view name, const T& v) {
        key(name);
        value(v);
    }

    // `Name(value)`, written inline; the name only when struct_names is set.
    void begin_newtype(std::string_view name);
    void end_newtype();

    void begin_list();
    void end_list();
    void begin_tuple();
    void end_tuple();

    // Maps: `map_key(k)` writes a quoted string key; for other keys call
    // begin_map_key(), write the key value, then end_map_key().
    void begin_map();
    void map_key(std::string_view key);
    void begin_map_key();
    void end_map_key();
    void end_map();

    void none();
    void begin_some();
    void end_some();

    // Scalars.
    void unit();
    void value(bool v);
    void value(double v);
    void value(float v);
    void value(std::string_view v);
    void value(const std::string& v) { value(std::string_view(v)); }
    void value(const char* v) { value(std::string_view(v)); }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> &&
             !std::same_as<T, char32_t>) void value(T v) {
        if constexpr (std::is_signed_v<T>)
            signed_integer(static_cast<std::int64_t>(v));
        else
            unsigned_integer(static_cast<std::uint64_t>(v));
    }
    void character(char32_t c);
    void bytes(std::string_view data);
    // A unit enum variant or unit struct. Names that are no plain identifier
    // (or, except as keys, read as values: true, None, inf ...) are written
    // raw, `r#name`.
    void identifier(std::string_view name);
    template <class T>
    void value(const std::optional<T>& v) {
        if (!v) {
            none();
            return;
        }
        begin_some();
        value(*v);
        end_some();
    }
    template <class T>
    void value(const std::vector<T>& v) {
        begin_list();
        for (const T& item : v)
            value(item);
        end_list();
    }

    // A generic value (structs keep their names under struct_names).
    void value(const Value& v);

    bool failed() const { return error_.has_value(); }
    // The text, or the first error. The writer is spent afterwards.
    Result<std::string> finish();

  private:
    enum class Frame : std::uint8_t { Struct, List, Map, Tuple, Some, Newtype };
    struct Level {
        Frame frame;
        bool laid_out = false;   // items on their own lines
        bool first = true;       // no item written yet
        bool item_open = false;  // the current item holds a nesting level
    };

    void signed_integer(std::int64_t v);
    void unsigned_integer(std::uint64_t v);
    void before_value();
    void begin_item();
    void close_item(Level& level);
    void open(Frame frame, char bracket, bool layout);
    void close(Frame frame, char bracket);
    void enter();
    void leave() { --depth_; }
    void write_line_start(bool comma, std::size_t units);
    void append_identifier(std::string_view name, bool key);

    WriterConfig config_;
    std::string out_;
    std::string line_prefix_;  // ",", line end, indentation units
    std::vector<Level> stack_;
    std::size_t layout_level_ = 0;
    std::size_t depth_ = 0;
    bool after_key_ = false;
    bool wrote_root_ = false;
    std::optional<Error> error_;
};

}  // namespace velmora::ron
