/*
 * Stubs for console control: no window is reported, nothing is done.
 */
#include "quorvantel/cli/console.hpp"

namespace quorvantel::cli::console {

bool has_console_window() {
    return false;
}

void attach_parent_console() {}

void free_console() {}

}  // namespace quorvantel::cli::console
