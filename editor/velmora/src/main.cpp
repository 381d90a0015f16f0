#include <string>
#include <vector>

#include "velmora/app_window/app_window.hpp"
#include "velmora/cli/run_main.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/studio/fd_io.hpp"

int main(int argc, char** argv) {
    velmora::diagnostics::install_panic_hook();
    // A write to a pipe whose reader has gone must fail, not end the process.
    velmora::studio::ignore_sigpipe();
    const std::vector<std::string> args(argv, argv + argc);
    return velmora::cli::run_main(args,
                                  velmora::cli::real_deps(velmora::app_window::make_velmora_app));
}
