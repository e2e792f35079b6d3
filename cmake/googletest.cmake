# GoogleTest from Debian's source package, built with the same compiler and
# flags as the code under test (native, sanitizers and MinGW alike).
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# A unit test program that runs on every build: natively each case is a test
# of its own; in a Windows build the whole program is one test under Wine
# (one Wine start), where Wine can run it.
function(quillan_unit_tests target wine_test)
  if(CMAKE_CROSSCOMPILING)
    if(QUILLAN_WINE_TESTS)
      add_test(NAME ${wine_test} COMMAND ${target})
      set_tests_properties(${wine_test} PROPERTIES LABELS "unit;wine" TIMEOUT 300)
    endif()
  else()
    gtest_discover_tests(${target} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
