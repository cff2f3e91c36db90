# mq_embed_file(<target> FILE <file> SYMBOL <name>): compiles <file> into
# <target> as the read-only bytes
#   extern "C++" const unsigned char <name>[];  const std::size_t <name>_size;
# (declared by whoever uses them). The source is generated at build time, so
# a changed file is embedded anew.
#
# Run as a script (cmake -P) with INPUT, OUTPUT and SYMBOL, it writes that
# source.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
  file(WRITE "${OUTPUT}"
    "// Generated from ${INPUT} by cmake/EmbedFile.cmake.\n"
    "#include <cstddef>\n"
    "extern const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
    "extern const std::size_t ${SYMBOL}_size = ${size};\n")
  return()
endif()

set(MQ_EMBED_FILE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(mq_embed_file target)
  cmake_parse_arguments(ARG "" "FILE;SYMBOL" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_SYMBOL}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_FILE} -DOUTPUT=${out} -DSYMBOL=${ARG_SYMBOL} -P ${MQ_EMBED_FILE_SCRIPT}
    DEPENDS ${ARG_FILE} ${MQ_EMBED_FILE_SCRIPT}
    COMMENT "Embedding ${ARG_FILE}")
  target_sources(${target} PRIVATE ${out})
endfunction()
