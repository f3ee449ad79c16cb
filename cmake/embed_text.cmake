# Writes a C++ header that holds the bytes of INPUT unchanged as the string
# constant NAME, so that a script kept as its own file (where it can be
# linted and run) is compiled into the module.
# cmake -DINPUT=file -DOUTPUT=header -DNAME=Identifier -P embed_text.cmake
file(READ "${INPUT}" text)
if(text MATCHES "\\)PY\"")
  message(FATAL_ERROR "${INPUT} holds the raw string's closing sequence )PY\"")
endif()
file(RELATIVE_PATH source "${CMAKE_CURRENT_LIST_DIR}/.." "${INPUT}")
file(WRITE "${OUTPUT}"
  "// Generated from ${source} by cmake/embed_text.cmake; edit that file.\n"
  "#pragma once\n\n"
  "namespace zorq::py {\n\n"
  "inline constexpr char ${NAME}[] = R\"PY(${text})PY\";\n\n"
  "}  // namespace zorq::py\n")
