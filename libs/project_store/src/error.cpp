#include "velmora/store/error.hpp"

#include <utility>

namespace velmora::store {

StoreError StoreError::sql(int code, std::string message) {
    return {Sql{code, std::move(message)}};
}

StoreError StoreError::io(std::error_code code) {
    return io(code, code.message());
}

StoreError StoreError::io(std::error_code code, std::string message) {
    return {Io{code, std::move(message)}};
}

StoreError StoreError::ron(std::string message) {
    return {Ron{std::move(message)}};
}

StoreError StoreError::corrupt(std::string kind, std::string artifact_id, std::string message) {
    return {Corrupt{std::move(kind), std::move(artifact_id), std::move(message)}};
}

StoreError StoreError::invalid(std::string message) {
    return {Invalid{std::move(message)}};
}

StoreError StoreError::unsupported_schema(std::uint32_t found, std::uint32_t supported) {
    return {UnsupportedSchema{found, supported}};
}

StoreError StoreError::not_found(std::string item) {
    return {NotFound{std::move(item)}};
}

std::string StoreError::message() const {
    struct Visitor {
        std::string operator()(const Sql& e) const {
            return fmt::format("SQLite project error: {}", e.message);
        }
        std::string operator()(const Io& e) const {
            return fmt::format("project I/O error: {}", e.message);
        }
        std::string operator()(const Ron& e) const {
            return fmt::format("project RON error: {}", e.message);
        }
        std::string operator()(const Corrupt& e) const {
            return fmt::format("corrupt {} artifact `{}`: {}", e.kind, e.artifact_id, e.message);
        }
        std::string operator()(const Invalid& e) const {
            return fmt::format("invalid project data: {}", e.message);
        }
        std::string operator()(const UnsupportedSchema& e) const {
            return fmt::format("project schema v{} is newer than this beta supports (v{})", e.found,
                               e.supported);
        }
        std::string operator()(const NotFound& e) const {
            return fmt::format("artifact not found: {}", e.item);
        }
    };
    return std::visit(Visitor{}, value);
}

std::optional<std::string> StoreError::source() const {
    if (const auto* e = get_if<Sql>()) {
        return e->message;
    }
    if (const auto* e = get_if<Io>()) {
        return e->message;
    }
    return std::nullopt;
}

}  // namespace velmora::store
