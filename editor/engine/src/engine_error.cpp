/*
 * Builds the text for each kind of engine failure. Where the failure carries an inner error, a
 * code or a message, that detail follows a fixed opening that names the kind.
 */
#include "velmora/engine/engine_error.hpp"

#include <fmt/format.h>

#include "velmora/studio/debug_text.hpp"

namespace velmora::engine::engine_error {

std::string Io::display() const {
    return fmt::format("engine I/O failed: {}", error.message());
}
std::string Protocol::display() const {
    return fmt::format("engine protocol failed: {}", error.display());
}
std::string Failed::display() const {
    return fmt::format("engine failed ({}): {}", studio::variant_name(code), message);
}
std::string Startup::display() const {
    return fmt::format("engine startup failed: {}", text);
}
std::string Cancelled::display() const {
    return "engine request was cancelled";
}
std::string Exited::display() const {
    return "engine exited before completing the request";
}
std::string TimedOut::display() const {
    // Whole seconds, cut and not rounded: a deadline of 1500 ms reads as 1s, and one under a
    // second as 0s.
    return fmt::format("engine request timed out after {}s without a matching event",
                       std::chrono::duration_cast<std::chrono::seconds>(deadline).count());
}

}  // namespace velmora::engine::engine_error
