#pragma once

// The end of the program at a fault no caller can handle: a programming
// fault (a call out of order, a buffer too small, a failed toolkit
// assertion) or a system that cannot give what every caller needs (secure
// randomness, a digest). With no hook set, "fatal: {message}" and a line
// break go to standard error and the process aborts. A program may set one
// hook, handed the message and the fault's place ("file:line:column"), that
// ends the process its own way (the editor records a panic); a hook that
// returns is followed by the default.

#include <source_location>
#include <string_view>

namespace velmora::base {

using FatalHook = void (*)(std::string_view message, std::string_view location) noexcept;

// Replaces the hook; null restores the default. Any thread, any time.
void set_fatal_hook(FatalHook hook) noexcept;

[[noreturn]] void fatal(std::string_view message,
                        std::source_location location = std::source_location::current()) noexcept;

// A failed assertion of a library: the message "{library} assertion failed:
// {expression} ({file}:{line})" at the place "{file}:{line}".
[[noreturn]] void fatal_assertion(std::string_view library, std::string_view expression,
                                  const char* file, int line) noexcept;

}  // namespace velmora::base
