/*
 * Returns the wizard's two long documents as views over externally defined text, without copying
 * it.
 */
#include <string_view>

#include "velmora/setup_ui/setup_wizard.hpp"

namespace velmora::setup_ui {

extern const std::string_view welcome_document;
extern const std::string_view eula_document;

std::string_view welcome_text() {
    return welcome_document;
}

std::string_view eula_text() {
    return eula_document;
}

}  // namespace velmora::setup_ui
