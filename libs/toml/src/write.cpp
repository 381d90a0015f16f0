#include "velmora/toml/write.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "velmora/base/escape.hpp"
#include "velmora/base/float_text.hpp"

namespace velmora::toml {

Table::Table(std::initializer_list<Entry> entries) : entries_(entries) {}

Table& Table::insert(std::string key, Value value) {
    entries_.emplace_back(std::move(key), std::move(value));
    return *this;
}

std::expected<Value, WriteError> from_json(const json::Value& value) {
    switch (value.kind()) {
        case json::Kind::Null:
            return std::unexpected(WriteError{"unsupported unit type"});
        case json::Kind::Bool:
            return Value(*value.get_if<bool>());
        case json::Kind::Int:
            return Value(*value.get_if<std::int64_t>());
        case json::Kind::UInt: {
            const std::uint64_t u = *value.get_if<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::unexpected(WriteError{"out-of-range value for u64 type"});
            }
            return Value(static_cast<std::int64_t>(u));
        }
        case json::Kind::Float:
            return Value(*value.get_if<double>());
        case json::Kind::String:
            return Value(*value.as_string());
        case json::Kind::Array: {
            Array out;
            for (const json::Value& e : *value.as_array()) {
                auto v = from_json(e);
                if (!v) {
                    return v;
                }
                out.push_back(std::move(*v));
            }
            return Value(std::move(out));
        }
        case json::Kind::Object:
        case json::Kind::OrderedObject: {
            Table out;
            auto put = [&](const std::string& k,
                           const json::Value& e) -> std::expected<void, WriteError> {
                auto v = from_json(e);
                if (!v) {
                    return std::unexpected(std::move(v.error()));
                }
                out.insert(k, std::move(*v));
                return {};
            };
            if (const json::Object* o = value.as_object()) {
                for (const auto& [k, e] : *o) {
                    if (auto r = put(k, e); !r) {
                        return std::unexpected(std::move(r.error()));
                    }
                }
            } else {
                for (const auto& [k, e] : *value.as_ordered_object()) {
                    if (auto r = put(k, e); !r) {
                        return std::unexpected(std::move(r.error()));
                    }
                }
            }
            return Value(std::move(out));
        }
    }
    return std::unexpected(WriteError{"unsupported value"});
}

namespace {

bool is_bare(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    for (const char c : key) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

void append_key(std::string& out, std::string_view key) {
    if (is_bare(key)) {
        out.append(key);
    } else {
        base::append_toml_string(out, key);
    }
}

// Values that are written under headers of their own.
bool is_table(const Value& v) {
    return std::holds_alternative<Table>(v.storage());
}

bool is_array_of_tables(const Value& v) {
    const Array* a = std::get_if<Array>(&v.storage());
    if (a == nullptr || a->empty()) {
        return false;
    }
    for (const Value& e : *a) {
        if (!is_table(e)) {
            return false;
        }
    }
    return true;
}

bool has_header(const Value& v) {
    return is_table(v) || is_array_of_tables(v);
}

void append_float(std::string& out, double f) {
    if (std::isnan(f)) {
        out.append(std::signbit(f) ? "-nan" : "nan");
    } else if (std::isinf(f)) {
        out.append(f < 0 ? "-inf" : "inf");
    } else {
        base::append_ron_float(out, f);
    }
}

void append_inline(std::string& out, const Value& v) {
    const Value::Storage& s = v.storage();
    if (const auto* str = std::get_if<std::string>(&s)) {
        base::append_toml_string(out, *str);
    } else if (const auto* i = std::get_if<std::int64_t>(&s)) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, *i);
        out.append(buf, r.ptr);
    } else if (const auto* f = std::get_if<double>(&s)) {
        append_float(out, *f);
    } else if (const auto* b = std::get_if<bool>(&s)) {
        out.append(*b ? "true" : "false");
    } else if (const auto* a = std::get_if<Array>(&s)) {
        if (a->size() < 2) {
            out.push_back('[');
            if (!a->empty()) {
                append_inline(out, a->front());
            }
            out.push_back(']');
            return;
        }
        out.append("[\n");
        for (const Value& e : *a) {
            out.append("    ");
            append_inline(out, e);
            out.append(",\n");
        }
        out.push_back(']');
    } else if (const auto* t = std::get_if<Table>(&s)) {
        if (t->empty()) {
            out.append("{}");
            return;
        }
        out.append("{ ");
        bool first = true;
        for (const auto& [k, e] : t->entries()) {
            if (!first) {
                out.append(", ");
            }
            first = false;
            append_key(out, k);
            out.append(" = ");
            append_inline(out, e);
        }
        out.append(" }");
    }
}

void append_header(std::string& out, std::string_view path, bool array_element) {
    if (!out.empty()) {
        out.push_back('\n');
    }
    out.append(array_element ? "[[" : "[");
    out.append(path);
    out.append(array_element ? "]]\n" : "]\n");
}

void write_table(std::string& out, const Table& t, const std::string& path, bool root,
                 bool array_element) {
    bool plain = false;
    for (const auto& [k, v] : t.entries()) {
        if (!has_header(v)) {
            plain = true;
            break;
        }
    }
    if (!root && (array_element || plain || t.empty())) {
        append_header(out, path, array_element);
    }
    for (const auto& [k, v] : t.entries()) {
        if (!has_header(v)) {
            append_key(out, k);
            out.append(" = ");
            append_inline(out, v);
            out.push_back('\n');
        }
    }
    for (const auto& [k, v] : t.entries()) {
        if (!has_header(v)) {
            continue;
        }
        std::string sub = path;
        if (!root) {
            sub.push_back('.');
        }
        append_key(sub, k);
        if (const auto* table = std::get_if<Table>(&v.storage())) {
            write_table(out, *table, sub, false, false);
        } else {
            for (const Value& e : std::get<Array>(v.storage())) {
                write_table(out, std::get<Table>(e.storage()), sub, false, true);
            }
        }
    }
}

}  // namespace

std::string write(const Table& root) {
    std::string out;
    write_table(out, root, std::string(), true, false);
    return out;
}

}  // namespace velmora::toml
