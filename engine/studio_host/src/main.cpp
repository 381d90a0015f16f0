// quorvantel-studio-host PROJECT: serves studio mode on standard input and
// output for the project file, logging JSON lines to standard error.

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "quorvantel/cli/log_setup.hpp"
#include "quorvantel/studio/server.hpp"
#include "velmora/base/log.hpp"
#include "velmora/studio/fd_io.hpp"

namespace {

// Ends the process without running static destructors, which the detached
// stdin reader may still be using.
[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    velmora::studio::ignore_sigpipe();
    if (argc != 2) {
        fmt::print(stderr, "usage: quorvantel-studio-host PROJECT\n");
        finish(2);
    }
    if (auto installed = quorvantel::cli::install_log(quorvantel::cli::LogFormat::Json,
                                                      velmora::base::stderr_log_writer());
        !installed) {
        fmt::print(stderr, "quorvantel-studio-host: {}\n", installed.error().display());
        finish(1);
    }
    auto served = quorvantel::studio::run_stdio(argv[1]);
    if (!served) {
        fmt::print(stderr, "quorvantel-studio-host: {}\n", served.error().display());
        finish(1);
    }
    finish(0);
}
