#pragma once

#include <functional>
#include <string_view>

namespace velmora::download {

// Where long work reports how far it got: a fraction of the whole from 0 to
// 1 and a text saying what is being done. Called on the working thread, in
// order; the install jobs forward each call with their task id.
using ProgressSink = std::function<void(float fraction, std::string_view text)>;

}  // namespace velmora::download
