#pragma once

#include <string_view>

namespace velmora::paths {

// The rule for a catalogue id (a voice model's or a runtime's id, a
// portrait's file name) that becomes a folder or file name under one of the
// editor's folders, which the installers create, rename and delete: 1 to 128
// bytes of ASCII letters, digits, ".", "_" and "-", beginning with a letter
// or a digit, and not ending in ".previous" (a folder swap's backup name).
// So "", ".", "..", separators, ":", spaces and control characters never
// pass, and a passing id stays one component inside its folder.
bool is_plain_id(std::string_view id);

}  // namespace velmora::paths
