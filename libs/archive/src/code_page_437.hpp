#pragma once

#include <string>
#include <string_view>

namespace velmora::archive {

// The UTF-8 text of a name in IBM code page 437, the ZIP format's default:
// bytes below 0x80 are ASCII, the others map through the code page's table.
std::string decode_code_page_437(std::string_view bytes);

}  // namespace velmora::archive
