/*
 * Keeps the latest import's and export's warnings in separate lists and shows them as one.
 */
#include "velmora/main_window/exchange_warnings.hpp"

#include <utility>

namespace velmora::main_window {

void ExchangeWarnings::imported(std::vector<std::string> warnings) {
    import_ = std::move(warnings);
    // An import also drops the earlier export warnings, while an export leaves the import's.
    export_.clear();
}

void ExchangeWarnings::exported(std::vector<std::string> warnings) {
    export_ = std::move(warnings);
}

void ExchangeWarnings::clear() {
    import_.clear();
    export_.clear();
}

// Import warnings come first. The views point into the stored strings, so they last only until a
// list is replaced or cleared.
std::vector<std::string_view> ExchangeWarnings::rows() const {
    std::vector<std::string_view> out;
    out.reserve(count());
    for (const std::vector<std::string>* list : {&import_, &export_}) {
        for (const std::string& warning : *list) {
            out.emplace_back(warning);
        }
    }
    return out;
}

}  // namespace velmora::main_window
