#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include <fmt/format.h>

namespace velmora::store {

// The failure of every project-store operation. Each variant has one fixed
// display text (`message()`); `Sql` and `Io` also carry their cause.
struct StoreError {
    // A failure reported by the SQLite library, or made up by the store's
    // SQLite layer (type and range checks), with the library's description.
    struct Sql {
        int code = 0;  // SQLite's extended result code
        std::string message;
        bool operator==(const Sql&) const = default;
    };
    // An operating-system I/O failure with the system's description.
    struct Io {
        std::error_code code;
        std::string message;
        bool operator==(const Io&) const = default;
    };
    struct Ron {
        std::string message;
        bool operator==(const Ron&) const = default;
    };
    struct Corrupt {
        std::string kind;  // a fixed word naming the kind of artifact
        std::string artifact_id;
        std::string message;
        bool operator==(const Corrupt&) const = default;
    };
    struct Invalid {
        std::string message;
        bool operator==(const Invalid&) const = default;
    };
    struct UnsupportedSchema {
        std::uint32_t found = 0;
        std::uint32_t supported = 0;
        bool operator==(const UnsupportedSchema&) const = default;
    };
    struct NotFound {
        std::string item;  // such as "snapshot `7`" or "track `voice-1`"
        bool operator==(const NotFound&) const = default;
    };

    enum class Kind : std::uint8_t { Sql, Io, Ron, Corrupt, Invalid, UnsupportedSchema, NotFound };

    std::variant<Sql, Io, Ron, Corrupt, Invalid, UnsupportedSchema, NotFound> value;

    static StoreError sql(int code, std::string message);
    static StoreError io(std::error_code code);
    static StoreError io(std::error_code code, std::string message);
    static StoreError ron(std::string message);
    static StoreError corrupt(std::string kind, std::string artifact_id, std::string message);
    static StoreError invalid(std::string message);
    static StoreError unsupported_schema(std::uint32_t found, std::uint32_t supported);
    static StoreError not_found(std::string item);

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    template <class V>
    const V* get_if() const {
        return std::get_if<V>(&value);
    }

    // The display text, e.g. "invalid project data: snapshot `3` is incomplete".
    std::string message() const;
    // The cause's description for `Sql` and `Io`; none for the other variants.
    std::optional<std::string> source() const;

    bool operator==(const StoreError&) const = default;
};

}  // namespace velmora::store

template <>
struct fmt::formatter<velmora::store::StoreError> : fmt::formatter<std::string> {
    auto format(const velmora::store::StoreError& error, fmt::format_context& ctx) const {
        return fmt::formatter<std::string>::format(error.message(), ctx);
    }
};
