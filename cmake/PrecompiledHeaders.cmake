# Precompiled headers shared by the tests of a tree. GoogleTest, GoogleMock
# and nlohmann-json were parsed again for each of some 260 test sources, a
# third of their compile time under ASan; they are now parsed once per tree.
# (The module libraries compile without: their sources include less, and
# loading the 115 MB header file cost them more than it saved.) The headers
# are only added to what a source includes, so every source still compiles
# without them: -DMQ_PRECOMPILED_HEADERS=OFF checks that.
#
# The compiler cache takes these sources only with CCACHE_SLOPPINESS
# pch_defines,time_macros (scripts/dev.sh sets it).
option(MQ_PRECOMPILED_HEADERS "Share precompiled headers between the tests of a tree" ON)

# mq_use_test_precompiled_headers(<target>): <target> compiles with the tests'
# precompiled headers. Their holder links what every test links, so that it
# is built with its users' flags and definitions; CMake adds -Winvalid-pch,
# and -Werror makes a mismatch an error rather than a slow build. (fmt stays
# out: only some tests link it, and its definitions would differ.)
# Every test compiles with -pthread (they all run GoogleTest's threads), as
# those that take GLib's flags do: the header file is valid for both only
# when _REENTRANT is defined alike.
function(mq_use_test_precompiled_headers target)
  if(MQ_PRECOMPILED_HEADERS)
    target_compile_options(${target} PRIVATE -pthread)
    target_precompile_headers(${target} REUSE_FROM mq_test_precompiled_headers)
  endif()
endfunction()

if(MQ_PRECOMPILED_HEADERS)
  find_package(nlohmann_json 3.11 REQUIRED)
  # The holder compiles nothing but the headers (CMake wants one source).
  set(holder_source ${CMAKE_BINARY_DIR}/precompiled_headers_holder.cpp)
  file(CONFIGURE OUTPUT ${holder_source} CONTENT "")
  add_library(mq_test_precompiled_headers OBJECT ${holder_source})
  target_link_libraries(mq_test_precompiled_headers
                        PRIVATE nlohmann_json::nlohmann_json GTest::gmock mq_warnings)
  target_compile_options(mq_test_precompiled_headers PRIVATE -pthread)
  target_precompile_headers(mq_test_precompiled_headers PRIVATE
    <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional> <string>
    <string_view> <thread> <unordered_map> <utility> <variant> <vector>
    <nlohmann/json.hpp> <gmock/gmock.h> <gtest/gtest.h>)
endif()
