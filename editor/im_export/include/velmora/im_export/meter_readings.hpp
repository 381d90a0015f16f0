#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "velmora/im_export/io_error.hpp"

namespace velmora::im_export {

// The time signatures an import finds in a file. The project keeps one (the
// last one read); a file whose meter changes says that the changes were
// dropped.
class MeterReadings {
  public:
    void read(std::uint32_t beats, std::uint32_t beat_type);

    // "meter changes dropped: the project keeps one time signature, {a}/{b},
    // the last in the file" (code "meter-changes-dropped"), {a}/{b} being
    // the meter kept, when a time signature found differs from another;
    // none otherwise.
    [[nodiscard]] std::optional<IoWarning> dropped_changes(std::uint32_t beats,
                                                           std::uint32_t beat_type) const;

  private:
    std::optional<std::pair<std::uint32_t, std::uint32_t>> first_;
    bool changed_ = false;
};

}  // namespace velmora::im_export
