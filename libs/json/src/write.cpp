#include "velmora/json/write.hpp"

#include <charconv>

#include "velmora/base/escape.hpp"
#include "velmora/base/float_text.hpp"

namespace velmora::json {

namespace {

void append_unsigned(std::string& out, std::uint64_t u) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, u);
    out.append(buf, r.ptr);
}

void append_signed(std::string& out, std::int64_t i) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
}

void write(std::string& out, const Value& v);

// Either object flavour, members in the order the object keeps them.
template <typename Members>
void write_members(std::string& out, const Members& members) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, e] : members) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        base::append_json_string(out, k);
        out.push_back(':');
        write(out, e);
    }
    out.push_back('}');
}

void write(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Kind::Null:
            out.append("null");
            return;
        case Kind::Bool:
            out.append(*v.get_if<bool>() ? "true" : "false");
            return;
        case Kind::Int:
            append_signed(out, *v.get_if<std::int64_t>());
            return;
        case Kind::UInt:
            append_unsigned(out, *v.get_if<std::uint64_t>());
            return;
        case Kind::Float:
            base::append_json_float(out, *v.get_if<double>());
            return;
        case Kind::String:
            base::append_json_string(out, *v.as_string());
            return;
        case Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const Value& e : *v.as_array()) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                write(out, e);
            }
            out.push_back(']');
            return;
        }
        case Kind::Object:
            write_members(out, *v.as_object());
            return;
        case Kind::OrderedObject:
            write_members(out, *v.as_ordered_object());
            return;
    }
}

void write_pretty(std::string& out, const Value& v, std::size_t depth);

void new_line(std::string& out, std::size_t depth) {
    out.push_back('\n');
    out.append(2 * depth, ' ');
}

template <typename Members>
void write_pretty_members(std::string& out, const Members& members, std::size_t depth) {
    if (members.empty()) {
        out.append("{}");
        return;
    }
    out.push_back('{');
    bool first = true;
    for (const auto& [k, e] : members) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        new_line(out, depth + 1);
        base::append_json_string(out, k);
        out.append(": ");
        write_pretty(out, e, depth + 1);
    }
    new_line(out, depth);
    out.push_back('}');
}

void write_pretty(std::string& out, const Value& v, std::size_t depth) {
    switch (v.kind()) {
        case Kind::Array: {
            const Array& elements = *v.as_array();
            if (elements.empty()) {
                out.append("[]");
                return;
            }
            out.push_back('[');
            bool first = true;
            for (const Value& e : elements) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                new_line(out, depth + 1);
                write_pretty(out, e, depth + 1);
            }
            new_line(out, depth);
            out.push_back(']');
            return;
        }
        case Kind::Object:
            write_pretty_members(out, *v.as_object(), depth);
            return;
        case Kind::OrderedObject:
            write_pretty_members(out, *v.as_ordered_object(), depth);
            return;
        default:
            write(out, v);
            return;
    }
}

}  // namespace

std::string to_pretty(const Value& value) {
    std::string out;
    write_pretty(out, value, 0);
    return out;
}

void append_compact(std::string& out, const Value& value) {
    write(out, value);
}

std::string to_compact(const Value& value) {
    std::string out;
    write(out, value);
    return out;
}

CompactWriter& CompactWriter::begin_object() {
    separate();
    out_.push_back('{');
    need_comma_ = false;
    return *this;
}

CompactWriter& CompactWriter::end_object() {
    out_.push_back('}');
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::begin_array() {
    separate();
    out_.push_back('[');
    need_comma_ = false;
    return *this;
}

CompactWriter& CompactWriter::end_array() {
    out_.push_back(']');
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::key(std::string_view key) {
    separate();
    base::append_json_string(out_, key);
    out_.push_back(':');
    need_comma_ = false;
    return *this;
}

CompactWriter& CompactWriter::null() {
    separate();
    out_.append("null");
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::boolean(bool b) {
    separate();
    out_.append(b ? "true" : "false");
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::integer(std::int64_t i) {
    separate();
    append_signed(out_, i);
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::unsigned_integer(std::uint64_t u) {
    separate();
    append_unsigned(out_, u);
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::number(double f) {
    separate();
    base::append_json_float(out_, f);
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::number(float f) {
    separate();
    base::append_json_float(out_, f);
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::string(std::string_view s) {
    separate();
    base::append_json_string(out_, s);
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::value(const Value& v) {
    separate();
    write(out_, v);
    need_comma_ = true;
    return *this;
}

CompactWriter& CompactWriter::raw(std::string_view json) {
    separate();
    out_.append(json);
    need_comma_ = true;
    return *this;
}

}  // namespace velmora::json
