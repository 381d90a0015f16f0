#include <string>
#include <vector>

#include "quorvantel/cli/program.hpp"
#include "velmora/studio/fd_io.hpp"

int main(int argc, char** argv) {
    // A write to a pipe whose reader has gone must fail, not end the process.
    velmora::studio::ignore_sigpipe();
    const std::vector<std::string> words(argv, argv + argc);
    return quorvantel::cli::run_program(words);
}
