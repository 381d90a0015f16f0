/*
 * Turns each way a stem name can fail into one sentence of English. The three errors that carry a
 * text quote it unchanged inside the sentence.
 */
#include "velmora/stem_export/stem_template_error.hpp"

#include <fmt/format.h>

namespace velmora::stem_export::stem_template_error {

std::string UnbalancedExpression::display() const {
    return "stem template contains an unbalanced expression";
}

std::string UnknownExpression::display() const {
    // fmt prints a doubled brace as one brace, so the five on each side leave two around the
    // value: chanel shows as {{chanel}}.
    return fmt::format("unknown stem template expression `{{{{{}}}}}`", expression);
}

std::string PathSeparators::display() const {
    return "stem template cannot contain path separators";
}

std::string AbsolutePath::display() const {
    return "stem template cannot be an absolute path";
}

std::string EmptyFileName::display() const {
    return "stem filename is empty";
}

std::string ReservedName::display() const {
    return fmt::format("stem filename `{}` is reserved on Windows", name);
}

std::string DuplicateName::display() const {
    return fmt::format("Two stems resolve to \"{}\". Add {{{{channel_number}}}} to the template.",
                       file_name);
}

}  // namespace velmora::stem_export::stem_template_error
