#pragma once

// The failure of naming voice stems from a project's file-name template.

#include <string>

#include "velmora/base/error.hpp"

namespace velmora::stem_export {

namespace stem_template_error {
struct UnbalancedExpression {
    std::string display() const;
    bool operator==(const UnbalancedExpression&) const = default;
};
struct UnknownExpression {
    std::string expression;  // the text between the braces, exactly
    std::string display() const;
    bool operator==(const UnknownExpression&) const = default;
};
struct PathSeparators {
    std::string display() const;
    bool operator==(const PathSeparators&) const = default;
};
struct AbsolutePath {
    std::string display() const;
    bool operator==(const AbsolutePath&) const = default;
};
struct EmptyFileName {
    std::string display() const;
    bool operator==(const EmptyFileName&) const = default;
};
struct ReservedName {
    std::string name;  // the file name without ".wav", in its rendered case
    std::string display() const;
    bool operator==(const ReservedName&) const = default;
};
struct DuplicateName {
    std::string file_name;  // the earlier of the two colliding names
    std::string display() const;
    bool operator==(const DuplicateName&) const = default;
};
}  // namespace stem_template_error

// The cases with their texts (the backticks and doubled braces are part of
// them):
//
//   UnbalancedExpression  "stem template contains an unbalanced expression"
//   UnknownExpression     "unknown stem template expression `{{{expression}}}`"
//   PathSeparators        "stem template cannot contain path separators"
//   AbsolutePath          "stem template cannot be an absolute path"
//   EmptyFileName         "stem filename is empty"
//   ReservedName          "stem filename `{name}` is reserved on Windows"
//   DuplicateName         "Two stems resolve to \"{file_name}\". Add {{channel_number}} to the
//                         template."
//
// None has a cause.
class StemTemplateError
    : public base::ErrorVariant<
          stem_template_error::UnbalancedExpression, stem_template_error::UnknownExpression,
          stem_template_error::PathSeparators, stem_template_error::AbsolutePath,
          stem_template_error::EmptyFileName, stem_template_error::ReservedName,
          stem_template_error::DuplicateName> {
  public:
    using UnbalancedExpression = stem_template_error::UnbalancedExpression;
    using UnknownExpression = stem_template_error::UnknownExpression;
    using PathSeparators = stem_template_error::PathSeparators;
    using AbsolutePath = stem_template_error::AbsolutePath;
    using EmptyFileName = stem_template_error::EmptyFileName;
    using ReservedName = stem_template_error::ReservedName;
    using DuplicateName = stem_template_error::DuplicateName;

    using ErrorVariant::ErrorVariant;
};

}  // namespace velmora::stem_export
