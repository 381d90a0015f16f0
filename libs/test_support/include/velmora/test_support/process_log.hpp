#pragma once

#include <vector>

#include "velmora/base/log.hpp"
#include "velmora/json/value.hpp"

namespace velmora::test_support {

// The test program's process-wide logger, installed on the first call: it
// lets through what `filter` lets through and writes `format` lines into the
// capture returned, the same capture on every call. A call asking for another
// filter or format than the first, or an installation that fails because
// another logger came first, fails the test.
base::LogCapture& process_log(const base::LogFilter& filter,
                              base::LogLineFormat format = base::LogLineFormat::Json);

// The lines captured so far read as JSON, in order, and clears the capture. A
// line that does not read fails the test and is left out.
std::vector<json::Value> take_json_lines(base::LogCapture& capture);

}  // namespace velmora::test_support
