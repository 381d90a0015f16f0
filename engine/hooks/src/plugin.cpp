/*
 * Defines the Plugin destructor out of line, with the defaulted body.
 */
#include "quorvantel/hooks/plugin.hpp"

namespace quorvantel::hooks {

Plugin::~Plugin() = default;

}  // namespace quorvantel::hooks
