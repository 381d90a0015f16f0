// libFuzzer target for the plugin answer reader (answers are outside
// input). Every input must give an answer, whose debug text is written, or
// an error with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/plugin/response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace plugin = velmora::plugin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto response = plugin::parse_response(text);
    if (response) {
        if (plugin::debug_text(*response).empty()) {
            std::abort();
        }
    } else if (response.error().display().empty()) {
        std::abort();
    }
    return 0;
}
