#pragma once

#include "quorvantel/error/checked.hpp"

namespace quorvantel::score::detail {

using error::as_engine_error;
using error::checked_add;
using error::checked_mul;
using error::checked_sub;

}  // namespace quorvantel::score::detail
