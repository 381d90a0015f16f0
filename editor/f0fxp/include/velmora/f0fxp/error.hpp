#pragma once

// The failure of every F0 effect preset operation.

#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "velmora/base/error.hpp"

namespace velmora::f0fxp {

// The I/O failure under `Read` and `Write`: a system error, shown by its
// message, or a message of the preset code's own (a wrapped preset error, or
// "failed to write whole buffer", which is no system error).
class PresetIoError : public base::ErrorTag {
  public:
    static PresetIoError system(std::error_code code);
    static PresetIoError message(std::string text);

    // The system error, when it is one.
    const std::error_code* code() const { return std::get_if<std::error_code>(&cause_); }

    std::string display() const;
    bool operator==(const PresetIoError&) const = default;

  private:
    explicit PresetIoError(std::variant<std::error_code, std::string> cause)
        : cause_(std::move(cause)) {}

    std::variant<std::error_code, std::string> cause_;
};

namespace preset_error {
struct Extension {
    std::string display() const;
    bool operator==(const Extension&) const = default;
};
struct Read {
    PresetIoError error;
    std::string display() const;
    const PresetIoError& source() const { return error; }
    bool operator==(const Read&) const = default;
};
struct Write {
    PresetIoError error;
    std::string display() const;
    const PresetIoError& source() const { return error; }
    bool operator==(const Write&) const = default;
};
struct Ron {
    std::string message;
    std::string display() const;
    bool operator==(const Ron&) const = default;
};
struct Schema {
    std::string schema;  // the schema text found
    std::string display() const;
    bool operator==(const Schema&) const = default;
};
struct EmptyPackage {
    std::string display() const;
    bool operator==(const EmptyPackage&) const = default;
};
struct DuplicatePackage {
    std::string package_id;
    std::string display() const;
    bool operator==(const DuplicatePackage&) const = default;
};
struct ParametersWithoutLayer {
    std::string package_id;
    std::string display() const;
    bool operator==(const ParametersWithoutLayer&) const = default;
};
struct UnknownParameter {
    std::string package_id;
    std::string key;
    std::string display() const;
    bool operator==(const UnknownParameter&) const = default;
};
struct InvalidValue {
    std::string package_id;
    std::string key;
    std::string display() const;
    bool operator==(const InvalidValue&) const = default;
};
}  // namespace preset_error

// The cases, in this order, with their texts:
//
//   Extension               "preset path must end with .f0fxp.ron"
//   Read                    "read preset: {io}"
//   Write                   "write preset: {io}"
//   Ron                     "preset RON: {message}"
//   Schema                  "unsupported preset schema `{schema}`"
//   EmptyPackage            "preset package id is empty"
//   DuplicatePackage        "preset contains duplicate package `{package_id}`"
//   ParametersWithoutLayer  "preset parameters reference package `{package_id}` absent from layers"
//   UnknownParameter        "package `{package_id}` has unknown or non-pitch parameter `{key}`"
//   InvalidValue            "package `{package_id}` parameter `{key}` has an invalid value"
//
// `Read` and `Write` have their I/O error as source; the others have none.
class F0FxPresetError
    : public base::ErrorVariant<preset_error::Extension, preset_error::Read, preset_error::Write,
                                preset_error::Ron, preset_error::Schema, preset_error::EmptyPackage,
                                preset_error::DuplicatePackage,
                                preset_error::ParametersWithoutLayer,
                                preset_error::UnknownParameter, preset_error::InvalidValue> {
  public:
    using Extension = preset_error::Extension;
    using Read = preset_error::Read;
    using Write = preset_error::Write;
    using Ron = preset_error::Ron;
    using Schema = preset_error::Schema;
    using EmptyPackage = preset_error::EmptyPackage;
    using DuplicatePackage = preset_error::DuplicatePackage;
    using ParametersWithoutLayer = preset_error::ParametersWithoutLayer;
    using UnknownParameter = preset_error::UnknownParameter;
    using InvalidValue = preset_error::InvalidValue;

    using ErrorVariant::ErrorVariant;

    // The I/O error of `Read` and `Write`; null for the other cases.
    const PresetIoError* source() const;
};

// The debug form: the case name, then its value in parentheses (texts in
// the quoted form), or for the last two cases the named fields:
// `Extension`, `Schema("x")`, `Read("No such file or directory")`,
// `UnknownParameter { package_id: "p", key: "k" }`.
std::string debug_text(const F0FxPresetError& error);

}  // namespace velmora::f0fxp
