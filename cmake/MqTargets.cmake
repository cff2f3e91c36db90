# Warnings that hold for every target of ours (not for third-party code).
add_library(mq_warnings INTERFACE)
target_compile_options(mq_warnings INTERFACE -Wall -Wextra -Werror)

# mq_library(<name> SOURCES ... DEPS ...): one library target per module.
# Headers are included by their path below src/, e.g. "vellum/ivec.hpp".
function(mq_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE mq_warnings)
endfunction()

# mq_test(<name> SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s]): one GoogleTest
# binary registered as one CTest test. The "concurrency" label marks the tests
# that CI also runs under ThreadSanitizer; "program" the suites that drive the
# whole program, which CI runs in the plain tree (see plain_suites).
function(mq_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main mq_warnings)
  mq_use_test_precompiled_headers(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if("program" IN_LIST ARG_LABELS)
    add_dependencies(plain_suites ${name})
  else()
    add_dependencies(sanitized_suites ${name})
  endif()
endfunction()

# The environment of tests that run GTK and WebKit:
# - under LeakSanitizer, what those and the system libraries below them keep
#   until the end is ignored (tests/support/lsan-system.supp names only system
#   libraries);
# - under UBSan, the vptr check passes over the standard library's shared_ptr
#   code when JavaScriptCore runs it (tests/support/ubsan-system.supp says why);
#   every other report still ends the process.
set(MQ_GTK_TEST_ENV
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-system.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${PROJECT_SOURCE_DIR}/tests/support/ubsan-system.supp")

# mq_embedded_frontend(<target> DIST <folder> [BUILD <command...>]): an object
# library holding the files of <folder> and context::embedded_frontend()
# (src/context/embedded_assets.hpp), made by the embed_assets tool. Objects,
# not an archive: mq_context refers to the function, so the linker must take
# it whatever the order of the libraries.
# It runs BUILD first, then embed_assets, on every build; both leave their
# outputs untouched when nothing changed, so nothing is relinked then.
function(mq_embedded_frontend target)
  cmake_parse_arguments(ARG "" "DIST" "BUILD" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(build_step)
  if(ARG_BUILD)
    set(build_step COMMAND ${ARG_BUILD})
  endif()
  add_custom_target(${target}_files
    ${build_step}
    COMMAND embed_assets --dist ${ARG_DIST} --out ${out} --name ${target}
    BYPRODUCTS ${out}/${target}.bin ${out}/${target}.S ${out}/${target}.cpp
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Embedding ${ARG_DIST}"
    VERBATIM)
  add_dependencies(${target}_files embed_assets)
  add_library(${target} OBJECT ${out}/${target}.S ${out}/${target}.cpp)
  set_source_files_properties(${out}/${target}.S PROPERTIES OBJECT_DEPENDS ${out}/${target}.bin)
  add_dependencies(${target} ${target}_files)
  target_link_libraries(${target} PUBLIC mq_context PRIVATE mq_warnings)
endfunction()
