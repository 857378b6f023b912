# The tests of the Windows build, cross-compiled and run under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
# The core's tests run as they are, the transport's against WinHTTP; the settings' tests that rest on POSIX
# modes and owner ids give way to the Windows ones of this folder (DPAPI, %APPDATA%, the ACL checks).
set(KEELWICK_TESTS ${CMAKE_CURRENT_SOURCE_DIR})

add_library(keelwick_test_support STATIC ${KEELWICK_TESTS}/support/ScriptedHttpServer.cpp)
target_include_directories(keelwick_test_support PUBLIC ${KEELWICK_TESTS})
target_link_libraries(keelwick_test_support PUBLIC keelwick_core GTest::gtest Threads::Threads ws2_32)

file(GLOB KEELWICK_CORE_TESTS CONFIGURE_DEPENDS
  ${KEELWICK_TESTS}/gateway/*.cpp
  ${KEELWICK_TESTS}/schema/*.cpp
  ${KEELWICK_TESTS}/statements/*.cpp
  ${KEELWICK_TESTS}/scan/*.cpp
  ${KEELWICK_TESTS}/output/*.cpp
  ${KEELWICK_TESTS}/windows/*.cpp)
# The CA file's reading is libcurl's alone: Windows refuses a CA file (windows/wine_e2e.sh shows how).
list(FILTER KEELWICK_CORE_TESTS EXCLUDE REGEX "/gateway/CaFileTest\\.cpp$")
add_executable(keelwick_core_tests ${KEELWICK_CORE_TESTS})
target_link_libraries(keelwick_core_tests PRIVATE keelwick_test_support GTest::gtest_main)
target_compile_definitions(keelwick_core_tests PRIVATE KEELWICK_FIXTURES="${KEELWICK_TESTS}/fixtures"
                                                   KEELWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_compile_options(keelwick_core_tests PRIVATE -include ${KEELWICK_TESTS}/windows/PosixForTests.h)
# One ctest entry for the whole runner: discovering each case would start Wine once per case.
# The JSON read-back test starts the Linux /usr/bin/python3 through popen, which a program under Wine cannot.
add_test(NAME windows_core_tests
         COMMAND keelwick_core_tests --gtest_filter=-RowWriterTest.JsonGivesBackEveryByteThroughSurrogateEscape)
set_tests_properties(windows_core_tests PROPERTIES LABELS "core;windows" TIMEOUT 600)
