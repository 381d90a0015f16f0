/*
 * Appends RON text piece by piece to one string, with a stack of open brackets deciding what may
 * come next and how items are separated. Values pass through before_value(), which checks the
 * order of calls and starts a new item where the enclosing bracket needs one; keys start their
 * item themselves. A call out of order ends the program through misuse(), while nesting that is
 * too deep is only remembered in error_ and returned by finish().
 */
#include "velmora/ron/writer.hpp"

#include <charconv>

#include "velmora/base/escape.hpp"
#include "velmora/base/fatal.hpp"
#include "velmora/base/float_text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/ron/value.hpp"

namespace velmora::ron {

namespace {

[[noreturn]] void misuse() {
    // A writer driven out of order is a programming fault, never data.
    base::fatal("ron writer driven out of order");
}

// Accepts ASCII letters, digits and underscores, with no digit first; my-field fails on the
// hyphen, so append_identifier writes it as r#my-field.
bool is_plain_identifier(std::string_view name) {
    if (name.empty() || !((name[0] >= 'a' && name[0] <= 'z') ||
                          (name[0] >= 'A' && name[0] <= 'Z') || name[0] == '_'))
        return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    }
    return true;
}

// Words a bare identifier would be read as something else than a name.
bool is_value_word(std::string_view name) {
    return name == "true" || name == "false" || name == "None" || name == "Some" || name == "inf" ||
           name == "NaN";
}

}  // namespace

// In key position a name cannot be taken for a value, so `key` lets a word such as None through
// bare; as a struct name or identifier value it becomes r#None.
void Writer::append_identifier(std::string_view name, bool key) {
    // A name that is no plain identifier, or that would read as a value,
    // is written in raw form.
    if (!is_plain_identifier(name) || (!key && is_value_word(name)))
        out_ += "r#";
    out_ += name;
}

WriterConfig WriterConfig::stored() {
    return WriterConfig{"\r\n", "  ", " ", 5, false, true, 128};
}

WriterConfig WriterConfig::compact() {
    return WriterConfig{"", "", "", 0, false, false, 128};
}

WriterConfig WriterConfig::score() {
    return WriterConfig{"\r\n", "  ", " ", 8, true, true, 128};
}

WriterConfig WriterConfig::preset() {
    return WriterConfig{"\r\n", "  ", " ", 6, false, true, 128};
}

Writer::Writer(WriterConfig config) : config_(std::move(config)) {
    stack_.reserve(16);
}

// Brackets and items both count, so a list directly inside another costs two levels. With a limit
// of 128, a call made at depth 128 records the error. Writing goes on afterwards, with depth_
// still counted so that the matching leave() calls balance.
void Writer::enter() {
    if (depth_ >= config_.recursion_limit && !error_) {
        Error e;
        e.code = ErrorCode::ExceededRecursionLimit;
        error_ = std::move(e);
    }
    ++depth_;
}

// `line_prefix_` holds ",", the line end and indentation units; an item on
// its own line takes one slice of it.
void Writer::write_line_start(bool comma, std::size_t units) {
    // The leading 1 is the comma, which is skipped when not wanted. With a line end of \r\n, a
    // two-space indent and two units, bytes is 1 + 2 + 4 = 7, and without the comma the last 6 are
    // appended. The prefix only grows, so deeper lines extend it and shallower ones reuse it.
    const std::size_t bytes = 1 + config_.line_end.size() + units * config_.indent.size();
    if (line_prefix_.empty())
        line_prefix_ = "," + config_.line_end;
    while (line_prefix_.size() < bytes)
        line_prefix_ += config_.indent;
    const std::size_t skip = comma ? 0 : 1;
    out_.append(line_prefix_.data() + skip, bytes - skip);
}

// Nothing tells the writer that a value has ended, so an item's level is given back only when the
// next item starts or the bracket closes.
void Writer::close_item(Level& level) {
    if (level.item_open) {
        leave();
        level.item_open = false;
    }
}

void Writer::begin_item() {
    Level& top = stack_.back();
    close_item(top);
    if (top.laid_out) {
        write_line_start(!top.first, layout_level_);
    } else if (!top.first) {
        out_ += ',';
        out_ += config_.separator;
    }
    top.first = false;
    enter();
    top.item_open = true;
}

// Only one root value is allowed. Struct and map values need a key before them, while list and
// tuple values start their own item.
void Writer::before_value() {
    if (stack_.empty()) {
        if (wrote_root_)
            misuse();
        wrote_root_ = true;
        return;
    }
    Level& top = stack_.back();
    switch (top.frame) {
        case Frame::Struct:
        case Frame::Map:
            if (!after_key_)
                misuse();
            after_key_ = false;
            return;
        case Frame::List:
        case Frame::Tuple:
            if (after_key_)
                misuse();
            begin_item();
            return;
        case Frame::Some:
        case Frame::Newtype:
            // These brackets hold exactly one value: `first` turns false when it is written, which
            // stops a second one here and lets close() refuse an empty bracket.
            if (!top.first)
                misuse();
            top.first = false;
            return;
    }
}

void Writer::open(Frame frame, char bracket, bool layout) {
    enter();
    out_ += bracket;
    bool laid_out = false;
    if (layout) {
        // The level grows even past depth_limit, so close() can lower it without asking how the
        // bracket was written. With a limit of 5, a sixth nested struct, list or map stays on one
        // line; tuples, newtypes and Some do not count.
        ++layout_level_;
        laid_out = layout_level_ <= config_.depth_limit;
    }
    stack_.push_back(Level{frame, laid_out});
}

void Writer::close(Frame frame, char bracket) {
    if (stack_.empty() || stack_.back().frame != frame || after_key_)
        misuse();
    Level level = stack_.back();
    stack_.pop_back();
    if ((frame == Frame::Some || frame == Frame::Newtype) && level.first)
        misuse();
    close_item(level);
    const bool layout = frame == Frame::Struct || frame == Frame::List || frame == Frame::Map;
    // An empty bracket closes at once, as in [], without a line of its own. The closer stands one
    // unit left of its items, hence the - 1, as layout_level_ is lowered only afterwards.
    if (level.laid_out && !level.first)
        write_line_start(config_.trailing_comma, layout_level_ - 1);
    if (layout)
        --layout_level_;
    out_ += bracket;
    leave();
}

void Writer::begin_struct(std::string_view name) {
    before_value();
    if (config_.struct_names && !name.empty())
        append_identifier(name, false);
    open(Frame::Struct, '(', true);
}

void Writer::key(std::string_view field) {
    if (stack_.empty() || stack_.back().frame != Frame::Struct || after_key_)
        misuse();
    begin_item();
    append_identifier(field, true);
    out_ += ':';
    out_ += config_.separator;
    after_key_ = true;
}

void Writer::end_struct() {
    close(Frame::Struct, ')');
}

void Writer::begin_newtype(std::string_view name) {
    before_value();
    if (config_.struct_names && !name.empty())
        append_identifier(name, false);
    open(Frame::Newtype, '(', false);
}

void Writer::end_newtype() {
    close(Frame::Newtype, ')');
}

void Writer::begin_list() {
    before_value();
    open(Frame::List, '[', true);
}

void Writer::end_list() {
    close(Frame::List, ']');
}

void Writer::begin_tuple() {
    before_value();
    open(Frame::Tuple, '(', false);
}

void Writer::end_tuple() {
    close(Frame::Tuple, ')');
}

void Writer::begin_map() {
    before_value();
    open(Frame::Map, '{', true);
}

void Writer::map_key(std::string_view key) {
    if (stack_.empty() || stack_.back().frame != Frame::Map || after_key_)
        misuse();
    begin_item();
    base::append_ron_string(out_, key);
    out_ += ':';
    out_ += config_.separator;
    after_key_ = true;
}

void Writer::begin_map_key() {
    if (stack_.empty() || stack_.back().frame != Frame::Map || after_key_)
        misuse();
    begin_item();
    after_key_ = true;
}

// after_key_ serves twice per entry: begin_map_key sets it so that before_value lets the key
// through, which clears it, and it is set again here for the value. A key that was never written
// is therefore caught as misuse.
void Writer::end_map_key() {
    if (stack_.empty() || stack_.back().frame != Frame::Map || after_key_)
        misuse();
    out_ += ':';
    out_ += config_.separator;
    after_key_ = true;
}

void Writer::end_map() {
    close(Frame::Map, '}');
}

void Writer::none() {
    before_value();
    out_ += "None";
}

void Writer::begin_some() {
    before_value();
    out_ += "Some";
    open(Frame::Some, '(', false);
}

void Writer::end_some() {
    close(Frame::Some, ')');
}

void Writer::unit() {
    before_value();
    out_ += "()";
}

void Writer::value(bool v) {
    before_value();
    out_ += v ? "true" : "false";
}

void Writer::value(double v) {
    before_value();
    base::append_ron_float(out_, v);
}

void Writer::value(float v) {
    before_value();
    base::append_ron_float(out_, v);
}

void Writer::value(std::string_view v) {
    before_value();
    base::append_ron_string(out_, v);
}

void Writer::signed_integer(std::int64_t v) {
    before_value();
    // The longest 64-bit number takes 20 characters, sign included, so the conversion cannot run
    // out of room.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out_.append(buffer, r.ptr);
}

void Writer::unsigned_integer(std::uint64_t v) {
    before_value();
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out_.append(buffer, r.ptr);
}

void Writer::character(char32_t c) {
    before_value();
    // A char literal takes the string escapes; only its quotes differ.
    std::string quoted;
    std::string utf8;
    base::append_utf8(utf8, c);
    base::append_ron_string(quoted, utf8);
    out_ += '\'';
    // Leaves out the first and last byte, the double quotes that append_ron_string put around the
    // text.
    out_.append(quoted, 1, quoted.size() - 2);
    out_ += '\'';
}

void Writer::bytes(std::string_view data) {
    before_value();
    base::append_ron_byte_string(out_, data);
}

void Writer::identifier(std::string_view name) {
    before_value();
    append_identifier(name, false);
}

void Writer::value(const Value& v) {
    struct Visitor {
        Writer& w;
        void operator()(const Unit&) { w.unit(); }
        void operator()(bool b) { w.value(b); }
        void operator()(std::int64_t i) { w.value(i); }
        void operator()(std::uint64_t u) { w.value(u); }
        void operator()(double d) { w.value(d); }
        void operator()(char32_t c) { w.character(c); }
        void operator()(const std::string& s) { w.value(std::string_view(s)); }
        void operator()(const Bytes& b) { w.bytes(b.data); }
        void operator()(const Identifier& id) { w.identifier(id.name); }
        void operator()(const Option& o) {
            if (o.some.empty()) {
                w.none();
                return;
            }
            w.begin_some();
            w.value(o.some.front());
            w.end_some();
        }
        void operator()(const List& l) {
            w.begin_list();
            for (const Value& item : l.items)
                w.value(item);
            w.end_list();
        }
        void operator()(const Map& m) {
            w.begin_map();
            for (const auto& [k, item] : m.entries) {
                w.begin_map_key();
                w.value(k);
                w.end_map_key();
                w.value(item);
            }
            w.end_map();
        }
        void operator()(const Struct& s) {
            w.begin_struct(s.name);
            for (const auto& [name, item] : s.fields) {
                w.key(name);
                w.value(item);
            }
            w.end_struct();
        }
        void operator()(const Tuple& t) {
            // begin_tuple() takes no name, so its steps are repeated here with the name written
            // before the parenthesis. Frame::Tuple is what end_tuple() checks for.
            w.before_value();
            if (w.config_.struct_names && !t.name.empty())
                w.append_identifier(t.name, false);
            w.open(Frame::Tuple, '(', false);
            for (const Value& item : t.items)
                w.value(item);
            w.end_tuple();
        }
    };
    std::visit(Visitor{*this}, v.data);
}

// Every bracket must be closed and no key may be waiting for its value. The text is moved out, so
// the writer is spent after a successful call.
Result<std::string> Writer::finish() {
    if (!stack_.empty() || after_key_)
        misuse();
    if (error_)
        return std::unexpected(*error_);
    return std::move(out_);
}

}  // namespace velmora::ron
