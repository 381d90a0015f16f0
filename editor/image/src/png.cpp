/*
 * Encodes and decodes 8-bit RGBA PNGs through libpng while keeping its jumps away from C++
 * objects. The public functions check their input, open the file or wrap the bytes, and hand plain
 * structs to the C-style functions, which return false once an error has jumped back to them. The
 * message travels in a struct owned by the caller, so it outlives the jump. Decoded pixels come
 * back in a malloc'ed buffer that the public function copies and frees.
 */
#include "velmora/image/png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "velmora/base/checked.hpp"

namespace velmora::image {

namespace {

// libpng reports errors by longjmp. Everything between setjmp and the end of
// its guard lives in the two C-style functions below, which hold no object
// with a destructor: only plain values, and pointers released by hand.
struct PngError {
    char text[512];
    char warning[256];  // the first warning, which often says what the error means
};

// libpng requires that this handler not return. The text is completed before the jump, which lands
// at the setjmp of whichever C-style function is running.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    if (error->warning[0] != '\0') {
        std::snprintf(error->text, sizeof error->text, "%s (%s)", message, error->warning);
    } else {
        std::snprintf(error->text, sizeof error->text, "%s", message);
    }
    std::longjmp(png_jmpbuf(png), 1);
}

void on_png_warning(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    // An empty string means no warning so far, which relies on the callers zero-initialising the
    // struct.
    if (error->warning[0] == '\0') {
        std::snprintf(error->warning, sizeof error->warning, "%s", message);
    }
}

// Returns false with `error` filled on failure.
bool write_rgba_c(std::FILE* file, png_uint_32 width, png_uint_32 height,
                  const std::uint8_t* pixels, PngError* error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
    if (png == nullptr) {
        std::snprintf(error->text, sizeof error->text, "libpng could not start writing");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 when first called and 1 when the error handler jumps back, so this branch is
    // the cleanup for every later libpng error in the function.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Widened before multiplying: a width of 2^30 times 4 would wrap to 0 in 32 bits.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_write_row(png, pixels + y * stride);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A cursor over borrowed bytes; `pos` never exceeds `size`, which the subtraction in the read
// callback depends on.
struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to `pos`, which could overflow. With 10 bytes
    // and `pos` at 8, a request for 4 exceeds the remaining 2 and ends in png_error, which does
    // not return.
    if (count > r->size - r->pos) {
        png_error(png, "truncated PNG data");
    }
    std::memcpy(out, r->data + r->pos, count);
    r->pos += count;
}

struct Decoded {
    png_uint_32 width;
    png_uint_32 height;
    std::uint8_t* pixels;  // malloc'ed, width × height × 4
};

bool decode_rgba_c(MemoryReader* reader, const PngLimits* limits, Decoded* out, PngError* error) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
    if (png == nullptr) {
        std::snprintf(error->text, sizeof error->text, "libpng could not start reading");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Both pointers change after setjmp, and without volatile their values would be indeterminate
    // after a jump. Starting at null makes the frees harmless when the error comes before the
    // allocations.
    std::uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        std::free(rows);
        std::free(pixels);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Has to precede png_read_info, which reads the header and applies these limits.
    png_set_user_limits(png, limits->max_width, limits->max_height);
    png_set_read_fn(png, reader, read_from_memory);
    png_read_info(png, info);
    // Together these steps bring the input formats to four 8-bit channels: palettes, low depths
    // and tRNS are expanded, 16-bit samples cut to 8, grey copied to three channels, and opaque
    // alpha added where there is none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Applies the conversions to `info`, so that the row size checked below is that of the
    // converted rows.
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (png_get_rowbytes(png, info) != stride) {
        png_error(png, "unexpected row size after conversion to RGBA");
    }
    // Within the side limits, width × height × 4 cannot overflow.
    if (stride * height > limits->max_bytes) {
        png_error(png, "image exceeds the decoded size limit");
    }
    pixels = static_cast<std::uint8_t*>(std::malloc(stride * height));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (pixels == nullptr || rows == nullptr) {
        png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = pixels + y * stride;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    // Only the row table is released on success; the pixels pass to the caller through `out`.
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    *out = Decoded{width, height, pixels};
    return true;
}

}  // namespace

std::expected<void, std::string> write_png_rgba(const std::filesystem::path& path,
                                                std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> pixels) {
    const auto count = base::checked_mul(std::uint64_t{width}, height, "image pixel count");
    // The division guards the multiplication by 4 that follows it. A 2×2 image needs exactly 16
    // bytes, and any other length is refused before the file is opened or truncated.
    if (!count || *count > SIZE_MAX / 4 || pixels.size() != *count * 4) {
        return std::unexpected(
            fmt::format("{} bytes of pixels for a {}×{} RGBA image", pixels.size(), width, height));
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return std::unexpected(std::system_category().message(errno));
    }
    PngError error{};
    const bool ok = write_rgba_c(file, width, height, pixels.data(), &error);
    // Closed before `ok` is examined, so both outcomes release the file. Closing flushes buffered
    // data, so a failure here is a failed write too.
    const bool closed = std::fclose(file) == 0;
    if (!ok) {
        return std::unexpected(std::string(error.text));
    }
    if (!closed) {
        return std::unexpected(std::system_category().message(errno));
    }
    return {};
}

std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> bytes,
                                                      const PngLimits& limits) {
    // The length is tested first because the comparison reads eight bytes. It consumes nothing:
    // the reader below starts at 0, as libpng expects to read the signature itself.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        return std::unexpected(std::string("not a PNG file"));
    }
    MemoryReader reader{bytes.data(), bytes.size(), 0};
    Decoded decoded{};
    PngError error{};
    if (!decode_rgba_c(&reader, &limits, &decoded, &error)) {
        return std::unexpected(std::string(error.text));
    }
    RgbaImage image;
    image.width = decoded.width;
    image.height = decoded.height;
    image.pixels.assign(decoded.pixels,
                        decoded.pixels + std::size_t{decoded.width} * decoded.height * 4);
    std::free(decoded.pixels);
    return image;
}

}  // namespace velmora::image
