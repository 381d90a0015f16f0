#pragma once

namespace quorvantel::cli::console {

// The process's console. On Linux a program started from a terminal already
// writes to it through the inherited standard streams, so there is no window
// to ask for, attach to or leave.

// Whether the process has a console window of its own: never.
bool has_console_window();

// Attaches the parent's console as the standard streams: nothing to do.
void attach_parent_console();

// Detaches from the console: nothing to do.
void free_console();

}  // namespace quorvantel::cli::console
