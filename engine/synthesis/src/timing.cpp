/*
 * Makes a row of zero timing corrections, one per label, and reports a failed allocation or an
 * impossible length as an InvalidTiming error instead of throwing.
 */
#include "quorvantel/synthesis/timing.hpp"

#include <fmt/format.h>

namespace quorvantel::synthesis {

std::expected<std::vector<float>, error::Error> zeroed_corrections(std::size_t labels) {
    try {
        return std::vector<float>(labels, 0.0f);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return std::unexpected(error::Error(error::InvalidTiming{
        fmt::format("cannot allocate {} values for {}", labels, "timing corrections")}));
}

}  // namespace quorvantel::synthesis
