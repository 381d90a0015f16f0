#pragma once

// The failure of opening, saving, staging and render-source preparation.

#include <string>

#include "velmora/base/error.hpp"
#include "velmora/store/error.hpp"

namespace velmora::project {

namespace project_error {
// Shows the store error's own text, unchanged.
struct Store {
    store::StoreError error;
    std::string display() const { return error.display(); }
    bool operator==(const Store&) const = default;
};
struct Ron {
    std::string message;
    std::string display() const;
    bool operator==(const Ron&) const = default;
};
struct Legacy {
    std::string message;
    std::string display() const;
    bool operator==(const Legacy&) const = default;
};
struct Planning {
    std::string message;
    std::string display() const;
    bool operator==(const Planning&) const = default;
};
// A score that reads but cannot be timed; the message names the field.
struct InvalidScore {
    std::string message;
    std::string display() const;
    bool operator==(const InvalidScore&) const = default;
};
// The file at the path no longer holds the project this editor opened.
struct Replaced {
    std::string path;  // as the user named it
    std::string display() const;
    bool operator==(const Replaced&) const = default;
};
// The file at the path holds the project this editor opened, but another
// editor or program committed a save into it since this one last read or
// committed it.
struct SavedElsewhere {
    std::string path;  // as the user named it
    std::string display() const;
    bool operator==(const SavedElsewhere&) const = default;
};
// The project file this editor opened is no longer there.
struct Missing {
    std::string path;  // as the user named it
    std::string display() const;
    bool operator==(const Missing&) const = default;
};
}  // namespace project_error

//   Store         the store error's text
//   Ron           "project RON error: {}"
//   Legacy        "legacy project error: {}"
//   Planning      "language planning error: {}"
//   InvalidScore  "invalid score: {}"
//   Replaced      "{path} was replaced by another project; use Save As…"
//   SavedElsewhere "{path} was saved by another window or program since you
//                 opened or last saved it; reopen it, or use Save As… with
//                 another name"
//   Missing       "{path} no longer exists; save the project first"
class ProjectError
    : public base::ErrorVariant<project_error::Store, project_error::Ron, project_error::Legacy,
                                project_error::Planning, project_error::InvalidScore,
                                project_error::Replaced, project_error::SavedElsewhere,
                                project_error::Missing> {
  public:
    using Store = project_error::Store;
    using Ron = project_error::Ron;
    using Legacy = project_error::Legacy;
    using Planning = project_error::Planning;
    using InvalidScore = project_error::InvalidScore;
    using Replaced = project_error::Replaced;
    using SavedElsewhere = project_error::SavedElsewhere;
    using Missing = project_error::Missing;

    using ErrorVariant::ErrorVariant;
};

}  // namespace velmora::project
