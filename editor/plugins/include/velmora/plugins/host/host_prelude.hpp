#pragma once

// The editor's own JavaScript, evaluated first in every guest context (set-up
// step 6): it defines `plugin(definition)` and `__plugin(revision,
// definition)`, turns a package definition into its member tree, installs the
// invoke function through which the host sends every request, and keeps the
// guest side of the buffer tables (`__loadBuf`, `__clearBufs`, `__getOutBuf`,
// `__clearOutBufs`). The source is src/host_prelude.js.
//
// The prelude is not a security boundary: a package can replace any global,
// the prelude's own included, and answer anything. The host's strict readers
// of the answers are the boundary, and a caller keeps the `__loadBuf` and
// `__getOutBuf` handles it read before any entry script ran.

#include <string_view>

namespace velmora::plugins::host {

// The prelude's text; the byte after its end is a NUL.
std::string_view host_prelude();

}  // namespace velmora::plugins::host
