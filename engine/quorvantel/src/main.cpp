#include <cstdio>
#include <string_view>

#include "velmora/base/version.hpp"
#include "velmora/studio/fd_io.hpp"

int main(int argc, char** argv) {
    // A write to a pipe whose reader has gone must fail, not end the process.
    velmora::studio::ignore_sigpipe();
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--version" || arg == "-V") {
            std::printf("quorvantel %.*s\n",
                        static_cast<int>(velmora::base::product_version().size()),
                        velmora::base::product_version().data());
            return 0;
        }
    }
    std::fprintf(stderr, "quorvantel: a label file is needed\n");
    return 2;
}
