/*
 * Turns preset errors into text in two forms and exposes their causes. An I/O cause holds either a
 * system error code or a plain message, and Read and Write put its text after their own prefix.
 * display() gives the sentence for a user, debug_text() the kind with its quoted fields, and
 * source() leads to the I/O cause where there is one. Nothing here changes an error once it is
 * built.
 */
#include "velmora/f0fxp/error.hpp"

#include <fmt/format.h>

#include <utility>

#include "velmora/base/escape.hpp"

namespace velmora::f0fxp {

// Keeps the code itself, so a caller can still compare it through code() instead of matching text.
PresetIoError PresetIoError::system(std::error_code code) {
    return PresetIoError(code);
}

// For failures without a system code, such as a preset that cannot be turned into RON while it is
// being written.
PresetIoError PresetIoError::message(std::string text) {
    return PresetIoError(std::move(text));
}

std::string PresetIoError::display() const {
    // code() is null when the cause is a message, and only then is the string alternative taken;
    // std::get would throw on the other one.
    if (const std::error_code* system = code()) {
        return system->message();
    }
    return std::get<std::string>(cause_);
}

namespace preset_error {

std::string Extension::display() const {
    return "preset path must end with .f0fxp.ron";
}
std::string Read::display() const {
    return fmt::format("read preset: {}", error.display());
}
// Prefixes add up when a RON failure is wrapped: "expected `(`" becomes "preset RON: expected `(`"
// and then "write preset: preset RON: expected `(`".
std::string Write::display() const {
    return fmt::format("write preset: {}", error.display());
}
std::string Ron::display() const {
    return fmt::format("preset RON: {}", message);
}
std::string Schema::display() const {
    return fmt::format("unsupported preset schema `{}`", schema);
}
std::string EmptyPackage::display() const {
    return "preset package id is empty";
}
std::string DuplicatePackage::display() const {
    return fmt::format("preset contains duplicate package `{}`", package_id);
}
std::string ParametersWithoutLayer::display() const {
    return fmt::format("preset parameters reference package `{}` absent from layers", package_id);
}
std::string UnknownParameter::display() const {
    return fmt::format("package `{}` has unknown or non-pitch parameter `{}`", package_id, key);
}
// Ids and keys go in raw, so a quote inside a key appears as it is; debug_text escapes it instead.
std::string InvalidValue::display() const {
    return fmt::format("package `{}` parameter `{}` has an invalid value", package_id, key);
}

}  // namespace preset_error

// The pointer refers into this error and is valid only as long as the error lives and keeps its
// kind.
const PresetIoError* F0FxPresetError::source() const {
    if (const Read* read = get_if<Read>()) {
        return &read->error;
    }
    if (const Write* write = get_if<Write>()) {
        return &write->error;
    }
    return nullptr;
}

std::string debug_text(const F0FxPresetError& error) {
    // std::visit needs a call for each kind, so a new kind without one here fails to compile.
    struct Visitor {
        std::string operator()(const preset_error::Extension&) const { return "Extension"; }
        std::string operator()(const preset_error::Read& r) const {
            return "Read(" + base::quoted(r.error.display()) + ")";
        }
        std::string operator()(const preset_error::Write& w) const {
            return "Write(" + base::quoted(w.error.display()) + ")";
        }
        std::string operator()(const preset_error::Ron& r) const {
            return "Ron(" + base::quoted(r.message) + ")";
        }
        std::string operator()(const preset_error::Schema& s) const {
            return "Schema(" + base::quoted(s.schema) + ")";
        }
        std::string operator()(const preset_error::EmptyPackage&) const { return "EmptyPackage"; }
        std::string operator()(const preset_error::DuplicatePackage& d) const {
            return "DuplicatePackage(" + base::quoted(d.package_id) + ")";
        }
        std::string operator()(const preset_error::ParametersWithoutLayer& p) const {
            return "ParametersWithoutLayer(" + base::quoted(p.package_id) + ")";
        }
        std::string operator()(const preset_error::UnknownParameter& u) const {
            return "UnknownParameter { package_id: " + base::quoted(u.package_id) +
                   ", key: " + base::quoted(u.key) + " }";
        }
        std::string operator()(const preset_error::InvalidValue& v) const {
            return "InvalidValue { package_id: " + base::quoted(v.package_id) +
                   ", key: " + base::quoted(v.key) + " }";
        }
    };
    return std::visit(Visitor{}, error.kind());
}

}  // namespace velmora::f0fxp
