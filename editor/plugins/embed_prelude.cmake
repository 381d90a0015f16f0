# cmake -DINPUT=<host_prelude.js> -DOUTPUT=<host_prelude_text.cpp> -P embed_prelude.cmake
#
# Writes the prelude's text into a C++ source as one raw string literal,
# whose delimiter the script must not contain.
file(READ "${INPUT}" text)
set(delimiter "velmora_prelude")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"velmora/plugins/host/host_prelude.hpp\"\n\n"
  "namespace velmora::plugins::host {\n\n"
  "namespace {\n"
  "constexpr char text[] = R\"${delimiter}(${text})${delimiter}\";\n"
  "}  // namespace\n\n"
  "std::string_view host_prelude() {\n"
  "    return {text, sizeof text - 1};\n"
  "}\n\n"
  "}  // namespace velmora::plugins::host\n")
