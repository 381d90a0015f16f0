// libFuzzer target: reads an archive from memory, then every entry to its
// end. Any input must give entries or an error, never a crash, a leak or
// more bytes than an entry declares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmora/archive/zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader =
        velmora::archive::ZipReader::read(std::string(reinterpret_cast<const char*>(data), size));
    if (!reader) {
        return 0;
    }
    std::vector<char> buffer(65'536);
    for (std::size_t i = 0; i < reader->size(); ++i) {
        const velmora::archive::ZipEntry& entry = reader->entries()[i];
        (void)entry.is_directory();
        (void)entry.is_symlink();
        auto opened = reader->open(i);
        if (!opened) {
            continue;
        }
        std::uint64_t total = 0;
        while (true) {
            auto n = opened->read(buffer);
            if (!n || *n == 0) {
                break;
            }
            total += *n;
            if (total > entry.uncompressed_size) {
                std::abort();
            }
        }
    }
    return 0;
}
