/*
 * Parses TOML with toml++ and serves the resulting tree through the JSON decoder interface.
 * Reader::parse first scans the text for keys nested too deeply and for unreadable characters,
 * then parses it and sets a TomlDecoder at the root table. The decoder walks the tree with a stack
 * of frames: current_ is the value waiting to be read, last_ the one that a failure is placed at.
 * Opening a table or array pushes a frame, and next_key or next_element then supplies the values
 * one by one until the frame closes. Failures with a place are drawn by report().
 */
#include "velmora/toml/read.hpp"

#include "key_depth.hpp"
#include "unreadable_code_points.hpp"

#include <fmt/format.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::toml {

namespace {

using json::Number;
using json::Result;
using json::Token;
using json::Value;
using json::messages::found_bool;
using json::messages::found_float;
using json::messages::found_integer;
using json::messages::found_map;
using json::messages::found_sequence;
using json::messages::found_string;
using json::messages::found_unsigned;

// Decimal digits of a number, at least one: 0 gives 1, 1000 gives 4.
std::size_t digits(std::size_t n) {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// The text of a TOML date, time or date-time, as TOML writes it.
std::string date_text(const ::toml::date& d) {
    return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::string time_text(const ::toml::time& t) {
    std::string out = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
    if (t.nanosecond != 0) {
        // Padded to nine digits before the trailing zeros go, so 5000000 ns becomes .005 and not
        // .5.
        std::string frac = fmt::format("{:09}", t.nanosecond);
        while (!frac.empty() && frac.back() == '0') {
            frac.pop_back();
        }
        out += "." + frac;
    }
    return out;
}

std::string date_time_text(const ::toml::date_time& dt) {
    std::string out = date_text(dt.date) + "T" + time_text(dt.time);
    // Without an offset the value is a local date-time and gets no suffix.
    if (dt.offset) {
        const int minutes = dt.offset->minutes;
        if (minutes == 0) {
            out += "Z";
        } else {
            // The sign is taken off first, since division and remainder would both be negative:
            // -90 minutes becomes -01:30.
            const int m = minutes < 0 ? -minutes : minutes;
            out += fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', m / 60, m % 60);
        }
    }
    return out;
}

// Dates and times read as strings.
const std::string* date_string(const ::toml::node& n, std::string& buffer) {
    // Returns null for a node that is no date or time, and otherwise the buffer, whose earlier
    // text is overwritten.
    if (const auto* d = n.as_date()) {
        buffer = date_text(d->get());
    } else if (const auto* t = n.as_time()) {
        buffer = time_text(t->get());
    } else if (const auto* dt = n.as_date_time()) {
        buffer = date_time_text(dt->get());
    } else {
        return nullptr;
    }
    return &buffer;
}

Token token_of(const ::toml::node& n) {
    switch (n.type()) {
        case ::toml::node_type::table:
            return Token::Object;
        case ::toml::node_type::array:
            return Token::Array;
        case ::toml::node_type::integer:
            return Token::Integer;
        case ::toml::node_type::floating_point:
            return Token::Float;
        case ::toml::node_type::boolean:
            return Token::Bool;
        default:
            return Token::String;  // strings, dates and times
    }
}

std::string describe(const ::toml::node& n) {
    std::string buffer;
    switch (n.type()) {
        case ::toml::node_type::table:
            return std::string(found_map);
        case ::toml::node_type::array:
            return std::string(found_sequence);
        case ::toml::node_type::integer: {
            const std::int64_t i = n.as_integer()->get();
            // Integers from zero up are described as unsigned, matching the kind that read_number
            // gives them.
            return i < 0 ? found_integer(i) : found_unsigned(static_cast<std::uint64_t>(i));
        }
        case ::toml::node_type::floating_point:
            return found_float(n.as_floating_point()->get());
        case ::toml::node_type::boolean:
            return found_bool(n.as_boolean()->get());
        case ::toml::node_type::string:
            return found_string(n.as_string()->get());
        default:
            // Only dates and times are left here, so the pointer is not null.
            return found_string(*date_string(n, buffer));
    }
}

// Holds pointers into the parsed tree and a view of its text, so both must stay in place while it
// is used. Most reads take the waiting value before checking its type, so a mismatch consumes the
// value and is reported at its place.
class TomlDecoder final : public json::Decoder {
  public:
    TomlDecoder(std::string_view text, const ::toml::table& root) : text_(text), root_(&root) {
        current_ = root_;
    }

    Result<Token> peek() override {
        // Nothing waits once a value has been taken, or after a container was opened and before
        // its first next_key or next_element.
        if (current_ == nullptr) {
            return std::unexpected(error("no value to read"));
        }
        return token_of(*current_);
    }

    Result<void> read_null(std::string_view expected) override {
        // TOML has no null.
        take();
        return std::unexpected(mismatch(expected));
    }

    Result<bool> read_bool(std::string_view expected) override {
        const ::toml::node* n = take();
        if (n == nullptr || !n->is_boolean()) {
            return std::unexpected(mismatch(expected));
        }
        return n->as_boolean()->get();
    }

    // TOML integers are signed 64-bit; those from zero up are handed out as UInt and negative ones
    // as Int, so 5 is UInt 5 and -5 is Int -5. Floats stay floats even when whole.
    Result<Number> read_number(std::string_view expected) override {
        const ::toml::node* n = take();
        if (n == nullptr || !(n->is_integer() || n->is_floating_point())) {
            return std::unexpected(mismatch(expected));
        }
        Number out;
        if (const auto* i = n->as_integer()) {
            if (i->get() < 0) {
                out.kind = Number::Kind::Int;
                out.i = i->get();
            } else {
                out.kind = Number::Kind::UInt;
                out.u = static_cast<std::uint64_t>(i->get());
            }
        } else {
            out.kind = Number::Kind::Float;
            out.f = n->as_floating_point()->get();
        }
        return out;
    }

    // The view points into the tree for a string, but into string_buffer_ for a date or time,
    // where the next date or time read overwrites it.
    Result<std::string_view> read_string(std::string_view expected) override {
        const ::toml::node* n = take();
        if (n == nullptr) {
            return std::unexpected(mismatch(expected));
        }
        if (const auto* s = n->as_string()) {
            return std::string_view(s->get());
        }
        if (const std::string* d = date_string(*n, string_buffer_)) {
            return std::string_view(*d);
        }
        return std::unexpected(mismatch(expected));
    }

    Result<void> begin_array(std::string_view expected) override {
        if (current_ == nullptr || !current_->is_array()) {
            take();
            return std::unexpected(mismatch(expected));
        }
        // open() takes the value itself, so take() is called only on the failing path.
        open(*current_);
        return {};
    }

    Result<void> begin_object(std::string_view expected) override {
        if (current_ == nullptr || !current_->is_table()) {
            take();
            return std::unexpected(mismatch(expected));
        }
        open(*current_);
        return {};
    }

    Result<Token> begin_aggregate(std::string_view expected) override {
        if (current_ == nullptr || !(current_->is_table() || current_->is_array())) {
            take();
            return std::unexpected(mismatch(expected));
        }
        const Token t = current_->is_table() ? Token::Object : Token::Array;
        open(*current_);
        return t;
    }

    Result<bool> next_element() override {
        // Needs an open frame. The reference dies with close(), which pops that frame.
        Frame& f = frames_.back();
        const ::toml::array& a = *f.node->as_array();
        if (f.index < a.size()) {
            // Overwrites current_, so an element that the caller left unread is passed over
            // without an error.
            current_ = a.get(f.index++);
            last_ = current_;
            return true;
        }
        close();
        return false;
    }

    Result<std::optional<std::string_view>> next_key() override {
        Frame& f = frames_.back();
        if (f.index < f.members.size()) {
            // The key is a view into the tree and stays valid after the frame is closed.
            const auto& [key, node] = f.members[f.index++];
            current_ = node;
            last_ = node;
            return std::optional<std::string_view>(key);
        }
        close();
        return std::optional<std::string_view>();
    }

    Result<void> end_record_array(std::size_t) override {
        close();  // further values are ignored
        return {};
    }

    Result<void> skip() override {
        // Dropping the pointer is enough, since nothing below the value has been opened yet.
        take();
        return {};
    }

    Result<Value> read_value() override {
        const ::toml::node* n = take();
        if (n == nullptr) {
            return std::unexpected(error("no value to read"));
        }
        return to_json(*n);
    }

    // Accepts an empty table or an empty array as the unit value and nothing else.
    Result<void> read_unit(std::string_view expected) override {
        const ::toml::node* n = take();
        if (n != nullptr) {
            if (const auto* t = n->as_table(); t != nullptr && t->empty()) {
                return {};
            }
            if (const auto* a = n->as_array(); a != nullptr && a->empty()) {
                return {};
            }
        }
        return std::unexpected(mismatch(expected));
    }

    json::Error not_enumeration(std::string_view) override {
        take();
        return error("wanted string or table");
    }

    json::Error error(std::string message) const override {
        // The root table has no useful place to point at, so its failures are the message and a
        // line feed.
        if (last_ == nullptr || last_ == root_) {
            return json::Error{message + "\n", {}};
        }
        const ::toml::source_region& r = last_->source();
        std::size_t length = 1;
        // The end column is one past the last character: a value from column 8 to 14 gets 6
        // markers.
        if (r.end.line == r.begin.line && r.end.column > r.begin.column) {
            length = r.end.column - r.begin.column;
        } else if (r.end.line > r.begin.line) {
            length = static_cast<std::size_t>(-1);  // to the end of the line
        }
        return json::Error{report(text_, r.begin.line, r.begin.column, length, message), {}};
    }

  private:
    // One open table or array. The index is that of the next member to hand out; members stays
    // empty for an array, which is read through its node.
    struct Frame {
        const ::toml::node* node = nullptr;
        std::size_t index = 0;
        // Table members in source order (toml++ keeps them sorted by key).
        std::vector<std::pair<std::string_view, const ::toml::node*>> members;
    };

    // Consumes the value at the decoder's place, which becomes the place of
    // any failure that follows.
    const ::toml::node* take() {
        // With nothing waiting, last_ keeps its value, so the failure is still placed at the value
        // read before.
        const ::toml::node* n = current_;
        if (n != nullptr) {
            last_ = n;
        }
        current_ = nullptr;
        return n;
    }

    void open(const ::toml::node& n) {
        last_ = &n;
        Frame f;
        f.node = &n;
        if (const auto* t = n.as_table()) {
            std::vector<std::pair<::toml::source_position, std::size_t>> order;
            for (auto&& [key, value] : *t) {
                // A key without a place of its own stands where its value does.
                const ::toml::source_position at =
                    key.source().begin.line != 0 ? key.source().begin : value.source().begin;
                // Each position carries the member's index, so the members can be put in order
                // after the positions are sorted. For b = 1 followed by a = 2, toml++ gives a then
                // b; the places (2,1) and (1,1) turn them back into b, a.
                order.emplace_back(at, f.members.size());
                f.members.emplace_back(key.str(), &value);
            }
            std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
                return a.first.line != b.first.line ? a.first.line < b.first.line
                                                    : a.first.column < b.first.column;
            });
            std::vector<std::pair<std::string_view, const ::toml::node*>> sorted;
            sorted.reserve(order.size());
            for (const auto& [at, index] : order) {
                sorted.push_back(f.members[index]);
            }
            f.members = std::move(sorted);
        }
        frames_.push_back(std::move(f));
        // The container itself counts as consumed; its first member arrives with the next call.
        current_ = nullptr;
    }

    void close() {
        // A failure raised after the last member, such as a missing field, is placed at the
        // container rather than at that member.
        last_ = frames_.back().node;
        frames_.pop_back();
        current_ = nullptr;
    }

    json::Error mismatch(std::string_view expected) {
        const ::toml::node* n = last_;
        // Nothing has been read yet, so there is no value to describe and the expected text stands
        // alone.
        if (n == nullptr) {
            return error(std::string(expected));
        }
        return error(json::messages::invalid_type(describe(*n), expected));
    }

    // Copies a node and everything below it, by recursion; dates and times become strings.
    static Value to_json(const ::toml::node& n) {
        switch (n.type()) {
            case ::toml::node_type::table: {
                json::Object o;
                for (auto&& [key, value] : *n.as_table()) {
                    o.insert_or_assign(std::string(key.str()), to_json(value));
                }
                return Value(std::move(o));
            }
            case ::toml::node_type::array: {
                json::Array a;
                for (auto&& value : *n.as_array()) {
                    a.push_back(to_json(value));
                }
                return Value(std::move(a));
            }
            case ::toml::node_type::integer:
                return Value(n.as_integer()->get());
            case ::toml::node_type::floating_point: {
                const double f = n.as_floating_point()->get();
                // JSON has no nan or infinity, so these become null.
                return std::isfinite(f) ? Value(f) : Value();
            }
            case ::toml::node_type::boolean:
                return Value(n.as_boolean()->get());
            case ::toml::node_type::string:
                return Value(n.as_string()->get());
            default: {
                std::string buffer;
                return Value(*date_string(n, buffer));
            }
        }
    }

    std::string_view text_;
    const ::toml::table* root_;
    const ::toml::node* current_ = nullptr;
    const ::toml::node* last_ = nullptr;
    std::vector<Frame> frames_;
    std::string string_buffer_;
};

}  // namespace

// Kept on the heap so that moving a Reader leaves the text and the table where they are, as the
// decoder refers to both.
struct Reader::Impl {
    std::string text;
    ::toml::table table;
    std::unique_ptr<TomlDecoder> decoder;
};

// The constructor, moves and destructor are defined here because unique_ptr needs the complete
// Impl to delete it.
Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

std::expected<Reader, Error> Reader::parse(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        // Removed before anything is counted, so columns on the first line start after the mark.
        text.remove_prefix(3);
    }
    auto impl = std::make_unique<Impl>();
    impl->text = std::string(text);
    // Has to come before toml::parse, whose recursion on a long dotted key could exhaust the stack
    // before it reports an error.
    if (const std::size_t deep = detail::find_deep_key(impl->text);
        deep != std::string_view::npos) {
        const json::Position at = json::position_at(impl->text, deep);
        return std::unexpected(Error{
            report(impl->text, at.line, at.column, 1,
                   fmt::format("key nested more than {} tables deep", detail::key_depth_limit)),
            {}});
    }
    if (const detail::UnreadableCodePoint bad = detail::find_unreadable_code_point(impl->text);
        bad.offset != std::string_view::npos) {
        const json::Position at = json::position_at(impl->text, bad.offset);
        return std::unexpected(
            Error{report(impl->text, at.line, at.column, 1,
                         fmt::format("the character U+{:04X} cannot be read in a TOML file",
                                     static_cast<std::uint32_t>(bad.code_point))),
                  {}});
    }
    try {
        impl->table = ::toml::parse(impl->text);
    } catch (const ::toml::parse_error& e) {
        const ::toml::source_region& r = e.source();
        // Only the start of the error is used, so a syntax error is drawn with a single marker.
        return std::unexpected(
            Error{report(impl->text, r.begin.line, r.begin.column, 1, e.description()), {}});
    }
    // Made last, from the copies that Impl owns and not from the caller's text, which may go away
    // after this call.
    impl->decoder = std::make_unique<TomlDecoder>(impl->text, impl->table);
    return Reader(std::move(impl));
}

// Each call gives the same decoder where it stands, not a fresh one at the root. The reference
// survives a move of the Reader, but a moved-from Reader has no decoder to give.
json::Decoder& Reader::root() {
    return *impl_->decoder;
}

std::string report(std::string_view text, std::size_t line, std::size_t column, std::size_t length,
                   std::string_view message) {
    // The text of the line, without its line break.
    std::size_t start = 0;
    // A line number past the end stops at the end of the text and is shown as an empty line.
    for (std::size_t l = 1; l < line && start < text.size(); ++l) {
        const std::size_t nl = text.find('\n', start);
        start = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    std::string_view content = text.substr(start, end - start);
    // With CRLF line breaks the carriage return would otherwise end up in the report.
    if (content.ends_with('\r')) {
        content.remove_suffix(1);
    }
    // At most to the end of the line, and always one marker.
    std::size_t chars = 0;
    for (unsigned char c : content) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the first byte of each is
        // counted.
        if ((c & 0xC0) != 0x80) {
            ++chars;
        }
    }
    const std::size_t col0 = column > 0 ? column - 1 : 0;
    const std::size_t room = chars > col0 ? chars - col0 : 0;
    // For role = "Hook" with column 8 and length 6, the line has 13 characters and 6 of them are
    // left from column 8, which gives 6 markers. A column past the end leaves no room and still
    // gets one.
    const std::size_t markers = std::max<std::size_t>(1, std::min(length, room));
    const std::string gutter(digits(line) + 1, ' ');
    return fmt::format("TOML parse error at line {}, column {}\n{}|\n{} | {}\n{}|{}{}\n{}\n", line,
                       column, gutter, line, content, gutter, std::string(col0 + 1, ' '),
                       std::string(markers, '^'), message);
}

}  // namespace velmora::toml
