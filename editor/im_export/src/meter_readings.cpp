/*
 * Remembers the first meter read and whether a later one differed from it, so that an import can
 * warn that changes of time signature were lost.
 */
#include "velmora/im_export/meter_readings.hpp"

#include <fmt/format.h>

namespace velmora::im_export {

void MeterReadings::read(std::uint32_t beats, std::uint32_t beat_type) {
    const std::pair<std::uint32_t, std::uint32_t> meter = {beats, beat_type};
    if (!first_) {
        first_ = meter;
    }
    // Once set, it stays set: 4/4, 3/4, 4/4 counts as changed although the last equals the first.
    changed_ = changed_ || *first_ != meter;
}

std::optional<IoWarning> MeterReadings::dropped_changes(std::uint32_t beats,
                                                        std::uint32_t beat_type) const {
    if (!changed_) {
        return std::nullopt;
    }
    return IoWarning{"meter-changes-dropped",
                     fmt::format("meter changes dropped: the project keeps one time signature, "
                                 "{}/{}, the last in the file",
                                 beats, beat_type)};
}

}  // namespace velmora::im_export
