#pragma once

// The platform this editor was built for, as the runtime catalogue names it,
// and the file names of the ONNX Runtime library on it.

#include <string_view>

namespace velmora::runtime {

// The catalogue's `os` and `arch` of this build; entries match them exactly.
inline constexpr std::string_view HOST_OS = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view HOST_ARCH = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view HOST_ARCH = "aarch64";
#else
#error "no runtime catalogue architecture name for this processor"
#endif

// The entry library an installed runtime holds (RUNTIMES/ID/libonnxruntime.so)
// and a loose library placed by hand (RUNTIMES/libonnxruntime.so); the one
// file the engine loads.
inline constexpr std::string_view HOST_ENTRY_LIBRARY = "libonnxruntime.so";

// The entry library names of the other platforms, for the pure rules that
// know them all.
inline constexpr std::string_view WINDOWS_ENTRY_LIBRARY = "onnxruntime.dll";
inline constexpr std::string_view MACOS_ENTRY_LIBRARY = "libonnxruntime.dylib";

}  // namespace velmora::runtime
