/*
 * Sets up one captured logger for the whole test process and turns its lines back into JSON
 * values. The logger and its capture live in a function-local static, so the first call's filter
 * and format hold until the process ends, and later calls are only compared with them.
 */
#include "velmora/test_support/process_log.hpp"

#include <gtest/gtest.h>

#include <string>

#include "velmora/json/parse.hpp"

namespace velmora::test_support {

namespace {

struct Installed {
    base::LogFilter filter;
    base::LogLineFormat format;
    base::LogCapture capture;
};

}  // namespace

base::LogCapture& process_log(const base::LogFilter& filter, base::LogLineFormat format) {
    static Installed installed = [&] {
        Installed first{filter, format, base::LogCapture()};
        auto done = base::install_logger(base::Logger(filter, format, first.capture.writer()));
        if (!done) {
            // Reported by the first call alone, as the initializer does not run again.
            ADD_FAILURE() << done.error().display();
        }
        return first;
    }();
    if (installed.filter != filter || installed.format != format) {
        ADD_FAILURE() << "the process log is already captured with another filter or format";
    }
    return installed.capture;
}

std::vector<json::Value> take_json_lines(base::LogCapture& capture) {
    std::vector<json::Value> values;
    for (const std::string& line : capture.lines()) {
        auto value = json::parse(line);
        if (!value) {
            ADD_FAILURE() << "unreadable log line " << line;
            continue;
        }
        values.push_back(std::move(*value));
    }
    // Unreadable lines go too, so they fail one call and not the next.
    capture.clear();
    return values;
}

}  // namespace velmora::test_support
