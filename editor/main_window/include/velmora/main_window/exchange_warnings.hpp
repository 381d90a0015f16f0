#pragma once

// What the last score import and the score exports since could not keep,
// listed in View › Warnings beside the plan messages and counted in the
// status row's "{} warn" (`ExchangeWarnings`): an import's warnings stay
// until the next import or until the document is replaced (Open, New); an
// export's stay until the next export, import or replacement. Calls no ImGui
// function.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::main_window {

class ExchangeWarnings {
  public:
    // An import's warnings, in place of everything kept.
    void imported(std::vector<std::string> warnings);
    // An export's warnings, in place of the last export's.
    void exported(std::vector<std::string> warnings);
    // The document was replaced.
    void clear();

    // The import's, then the export's, in order.
    [[nodiscard]] std::vector<std::string_view> rows() const;
    [[nodiscard]] std::size_t count() const { return import_.size() + export_.size(); }

  private:
    std::vector<std::string> import_;
    std::vector<std::string> export_;
};

}  // namespace velmora::main_window
