# Third-party dependencies. System libraries come from Debian packages; the
# ONNX Runtime headers, the QuickJS and libFLAC sources and the CPU runtime
# library come from the dependency cache that scripts/bootstrap fills.

velmora_cache_dir(_deps_dir VELMORA_DEPS_DIR velmora-deps)
if(NOT EXISTS "${_deps_dir}/paths.cmake")
  message(FATAL_ERROR "dependency cache not found at ${_deps_dir}: run scripts/bootstrap first")
endif()
include("${_deps_dir}/paths.cmake")

# Every component a program links, compiles or embeds is declared beside the
# line that brings it in (velmora_third_party, cmake/ThirdParty.cmake); the
# licence report is made from these declarations, and configuring fails for
# one that is missing. Test-only dependencies (GTest, nlohmann_json) are not
# declared: no program links them.
include(${CMAKE_CURRENT_LIST_DIR}/ThirdParty.cmake)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
velmora_third_party(sqlite3 COVERS SQLite::SQLite3 IDENTIFIED_BY ${SQLite3_LIBRARY})
find_package(OpenSSL REQUIRED)
velmora_third_party(openssl COVERS OpenSSL::SSL OpenSSL::Crypto
  IDENTIFIED_BY ${OPENSSL_SSL_LIBRARY} ${OPENSSL_CRYPTO_LIBRARY})
find_package(CURL REQUIRED)
velmora_third_party(curl COVERS CURL::libcurl IDENTIFIED_BY ${CURL_LIBRARY_RELEASE})
find_package(ZLIB REQUIRED)
velmora_third_party(zlib COVERS ZLIB::ZLIB IDENTIFIED_BY ${ZLIB_LIBRARY_RELEASE})
find_package(fmt REQUIRED)
velmora_imported_location(_fmt_library fmt::fmt)
velmora_third_party(fmt COVERS fmt::fmt IDENTIFIED_BY ${_fmt_library})
find_package(GTest REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
velmora_third_party(zstd COVERS PkgConfig::ZSTD IDENTIFIED_BY ${ZSTD_LINK_LIBRARIES})
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
velmora_third_party(tomlplusplus COVERS PkgConfig::TOMLPP IDENTIFIED_BY ${TOMLPP_LINK_LIBRARIES})
# SDL2 for audio output (libsdl2-dev).
find_package(SDL2 REQUIRED CONFIG)
velmora_imported_location(_sdl2_library SDL2::SDL2)
velmora_third_party(sdl2 COVERS SDL2::SDL2 IDENTIFIED_BY ${_sdl2_library})

# BLAKE3's official C sources, with the x86-64 SIMD implementations.
set(_b3 "${VELMORA_BLAKE3_DIR}")
add_library(blake3 STATIC
  ${_b3}/blake3.c ${_b3}/blake3_dispatch.c ${_b3}/blake3_portable.c
  ${_b3}/blake3_sse2_x86-64_unix.S ${_b3}/blake3_sse41_x86-64_unix.S
  ${_b3}/blake3_avx2_x86-64_unix.S ${_b3}/blake3_avx512_x86-64_unix.S)
target_include_directories(blake3 SYSTEM PUBLIC ${_b3})
velmora_third_party(blake3 COVERS blake3 IDENTIFIED_BY ${_b3}/blake3.c)
# The assembly files carry no sanitizer instrumentation and need none.
set_source_files_properties(${_b3}/blake3_sse2_x86-64_unix.S ${_b3}/blake3_sse41_x86-64_unix.S
  ${_b3}/blake3_avx2_x86-64_unix.S ${_b3}/blake3_avx512_x86-64_unix.S
  PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all")

# The official BLAKE3 test vectors, for the base library's tests: the Rust
# crate's package leaves them out, the Go port's package ships the same file.
find_file(VELMORA_BLAKE3_VECTORS vectors.json
  PATHS /usr/share/gocode/src/lukechampine.com/blake3/testdata NO_DEFAULT_PATH REQUIRED)
find_package(nlohmann_json REQUIRED)

# QuickJS, built from the 2025-04-26 sources.
set(_qjs "${VELMORA_QUICKJS_DIR}")
add_library(quickjs STATIC
  ${_qjs}/quickjs.c ${_qjs}/libregexp.c ${_qjs}/libunicode.c ${_qjs}/cutils.c ${_qjs}/dtoa.c)
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE CONFIG_VERSION="2025-04-26")
target_compile_options(quickjs PRIVATE -w)
target_include_directories(quickjs SYSTEM PUBLIC ${_qjs})
target_link_libraries(quickjs PUBLIC m Threads::Threads)
velmora_third_party(quickjs COVERS quickjs IDENTIFIED_BY ${_qjs}/quickjs.c)
if(VELMORA_SANITIZE OR VELMORA_FUZZ)
  # UBSan reports shifts inside the interpreter's own sources (its bytecode
  # optimiser shifts signed values), which we do not patch: the interpreter
  # keeps AddressSanitizer and leaves out UBSan.
  # It is built at -O2 in the test build too: every editor start and most
  # of the application's cases parse the language module's script several
  # times, which took over half of such a case's time at -O0. clang 16
  # compiles quickjs.c with AddressSanitizer in 42 s at -O2 and 4 s at -O0.
  target_compile_options(quickjs PRIVATE -fno-sanitize=undefined -O2)
endif()

# libFLAC 1.5.0, whose encoder runs on several threads, built from the source
# package's library sources with the configuration in cmake/flac/config.h.
if(NOT VELMORA_FLAC_DIR OR NOT EXISTS "${VELMORA_FLAC_DIR}/src/libFLAC/stream_encoder.c")
  message(FATAL_ERROR "the dependency cache has no libFLAC sources: run scripts/bootstrap")
endif()
set(_flac "${VELMORA_FLAC_DIR}/src/libFLAC")
add_library(flac STATIC
  ${_flac}/bitmath.c ${_flac}/bitreader.c ${_flac}/bitwriter.c ${_flac}/cpu.c ${_flac}/crc.c
  ${_flac}/fixed.c ${_flac}/fixed_intrin_sse2.c ${_flac}/fixed_intrin_ssse3.c
  ${_flac}/fixed_intrin_sse42.c ${_flac}/fixed_intrin_avx2.c ${_flac}/float.c ${_flac}/format.c
  ${_flac}/lpc.c ${_flac}/lpc_intrin_sse2.c ${_flac}/lpc_intrin_sse41.c ${_flac}/lpc_intrin_avx2.c
  ${_flac}/lpc_intrin_fma.c ${_flac}/md5.c ${_flac}/memory.c ${_flac}/metadata_iterators.c
  ${_flac}/metadata_object.c ${_flac}/stream_decoder.c ${_flac}/stream_encoder.c
  ${_flac}/stream_encoder_intrin_sse2.c ${_flac}/stream_encoder_intrin_ssse3.c
  ${_flac}/stream_encoder_intrin_avx2.c ${_flac}/stream_encoder_framing.c ${_flac}/window.c)
target_compile_definitions(flac PRIVATE HAVE_CONFIG_H PUBLIC FLAC__NO_DLL)
target_include_directories(flac PRIVATE ${PROJECT_SOURCE_DIR}/cmake/flac ${_flac}/include)
target_include_directories(flac SYSTEM PUBLIC ${VELMORA_FLAC_DIR}/include)
# Optimised in every build: a stem holds a whole song.
target_compile_options(flac PRIVATE -w -O2)
target_link_libraries(flac PUBLIC m Threads::Threads)
velmora_third_party(flac COVERS flac IDENTIFIED_BY ${_flac}/stream_encoder.c)

# ONNX Runtime C API headers only; the library is loaded at run time by path.
add_library(onnxruntime_headers INTERFACE)
target_include_directories(onnxruntime_headers SYSTEM INTERFACE ${VELMORA_ORT_INCLUDE_DIR})
velmora_third_party(onnxruntime_headers COVERS onnxruntime_headers
  IDENTIFIED_BY ${VELMORA_ORT_INCLUDE_DIR}/onnxruntime_c_api.h)
# The CPU runtime the programs are built and tested against. It is loaded at
# run time by path (setup installs the user's own), so nothing links it.
velmora_third_party(onnxruntime IDENTIFIED_BY ${VELMORA_ORT_LIBRARY})

find_program(VELMORA_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)

# Dear ImGui 1.90.1 from Debian's source package, in two static libraries:
# `imgui` (the toolkit, its demo window's style editor and the std::string
# helpers), which headless code and the logic units link, and
# `imgui_backends` (GLFW and OpenGL 3), which only the window unit links.
if(NOT VELMORA_IMGUI_DIR OR NOT VELMORA_PHOSPHOR_DIR)
  message(FATAL_ERROR "the dependency cache has no Dear ImGui or Phosphor: run scripts/bootstrap")
endif()
set(_im "${VELMORA_IMGUI_DIR}")
add_library(imgui STATIC
  ${_im}/imgui.cpp ${_im}/imgui_draw.cpp ${_im}/imgui_tables.cpp ${_im}/imgui_widgets.cpp
  ${_im}/imgui_demo.cpp ${_im}/misc/cpp/imgui_stdlib.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${_im} ${_im}/misc/cpp)
target_compile_definitions(imgui PUBLIC
  "IMGUI_USER_CONFIG=\"${PROJECT_SOURCE_DIR}/cmake/imgui/velmora_imconfig.h\"")
target_compile_options(imgui PRIVATE -w)
# The configuration's assertion ends the program through the base library.
target_link_libraries(imgui PUBLIC velmora_base)
# The atlas rasteriser (stb_truetype, in imgui_draw.cpp) is optimised in every
# build: at -O0 under the sanitizers the editor's atlas takes 4 s to build.
set_source_files_properties(${_im}/imgui_draw.cpp PROPERTIES COMPILE_OPTIONS -O2)
if(VELMORA_IMGUI_STB_DIR)
  # The repacked sources lack stb's headers: Debian's libstb-dev provides them.
  target_include_directories(imgui SYSTEM PRIVATE ${VELMORA_IMGUI_STB_DIR})
  target_compile_definitions(imgui PRIVATE
    "IMGUI_STB_TRUETYPE_FILENAME=<stb_truetype.h>" "IMGUI_STB_RECT_PACK_FILENAME=<stb_rect_pack.h>")
  velmora_third_party(stb IDENTIFIED_BY ${VELMORA_IMGUI_STB_DIR}/stb_truetype.h)
endif()
velmora_third_party(imgui COVERS imgui IDENTIFIED_BY ${_im}/imgui.cpp)

find_package(glfw3 3.3 REQUIRED)
velmora_imported_location(_glfw_library glfw)
velmora_third_party(glfw3 COVERS glfw IDENTIFIED_BY ${_glfw_library})
find_package(OpenGL REQUIRED)
add_library(imgui_backends STATIC
  ${_im}/backends/imgui_impl_glfw.cpp ${_im}/backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui_backends SYSTEM PUBLIC ${_im}/backends)
target_compile_options(imgui_backends PRIVATE -w)
target_link_libraries(imgui_backends PUBLIC imgui glfw OpenGL::GL ${CMAKE_DL_LIBS})
velmora_third_party(imgui_backends COVERS imgui_backends
  IDENTIFIED_BY ${_im}/backends/imgui_impl_glfw.cpp)
if(NOT VELMORA_IMGUI_GL_LOADER)
  # Without the bundled loader the backend takes the system's GL prototypes.
  target_compile_definitions(imgui_backends PRIVATE IMGUI_IMPL_OPENGL_LOADER_CUSTOM)
  target_compile_options(imgui_backends PRIVATE
    -include "${PROJECT_SOURCE_DIR}/cmake/imgui/gl_prototypes.h")
endif()

# The embedded fonts: DejaVu from fonts-dejavu-core (Sans Oblique from
# fonts-dejavu-extra), Phosphor from the cache.
set(_dejavu /usr/share/fonts/truetype/dejavu)
find_file(VELMORA_FONT_SANS DejaVuSans.ttf PATHS ${_dejavu} NO_DEFAULT_PATH REQUIRED)
find_file(VELMORA_FONT_SANS_BOLD DejaVuSans-Bold.ttf PATHS ${_dejavu} NO_DEFAULT_PATH REQUIRED)
find_file(VELMORA_FONT_SANS_OBLIQUE DejaVuSans-Oblique.ttf PATHS ${_dejavu} NO_DEFAULT_PATH REQUIRED)
find_file(VELMORA_FONT_SERIF DejaVuSerif.ttf PATHS ${_dejavu} NO_DEFAULT_PATH REQUIRED)
find_file(VELMORA_FONT_MONO DejaVuSansMono.ttf PATHS ${_dejavu} NO_DEFAULT_PATH REQUIRED)
velmora_third_party(dejavu
  COVERS ${VELMORA_FONT_SANS} ${VELMORA_FONT_SANS_BOLD} ${VELMORA_FONT_SERIF} ${VELMORA_FONT_MONO}
  IDENTIFIED_BY ${VELMORA_FONT_SANS})
velmora_third_party(dejavu_extra COVERS ${VELMORA_FONT_SANS_OBLIQUE}
  IDENTIFIED_BY ${VELMORA_FONT_SANS_OBLIQUE})
find_file(VELMORA_FONT_PHOSPHOR Phosphor.ttf PATHS ${VELMORA_PHOSPHOR_DIR} NO_DEFAULT_PATH REQUIRED)
velmora_third_party(phosphor COVERS ${VELMORA_FONT_PHOSPHOR} IDENTIFIED_BY ${VELMORA_FONT_PHOSPHOR})
find_program(VELMORA_ZSTD zstd REQUIRED)

# libpng, for the screen capture, the window icon and voice portraits.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng16)
velmora_third_party(png COVERS PkgConfig::PNG IDENTIFIED_BY ${PNG_LINK_LIBRARIES})
