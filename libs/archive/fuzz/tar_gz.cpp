// libFuzzer target: reads a gzip-tar archive from an in-memory file, every
// entry's data to its end. Any input must give entries or an error, never a
// crash, a leak or more bytes than an entry declares.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "velmora/archive/tar_gz_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::base::UniqueFd fd(::memfd_create("tar_gz_fuzz", MFD_CLOEXEC));
    if (fd.get() < 0 || ::write(fd.get(), data, size) != static_cast<ssize_t>(size) ||
        ::lseek(fd.get(), 0, SEEK_SET) != 0) {
        std::abort();
    }
    auto reader = velmora::archive::TarGzReader::open(std::move(fd));
    if (!reader) {
        return 0;
    }
    std::vector<char> buffer(65'536);
    for (;;) {
        auto entry = reader->next();
        if (!entry || !*entry) {
            return 0;
        }
        std::uint64_t total = 0;
        for (;;) {
            auto n = reader->read(buffer);
            if (!n || *n == 0) {
                break;
            }
            total += *n;
            if (total > (*entry)->size) {
                std::abort();
            }
        }
    }
}
