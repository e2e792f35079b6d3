# Whether this machine can run the Windows build's test programs under Wine;
# sets QUILLAN_WINE_TESTS for the test folders. 64-bit programs run wherever
# Wine does; 32-bit ones only where the kernel executes 32-bit programs,
# which tests/wine/wine-loader finds out (QUILLAN_WINE_32BIT=off in the
# environment holds them back, as if the kernel could not). Where they
# cannot, the tests that need Wine are not added, and the reason is one line
# of the configure output and of test-notes.txt in the build tree, which
# test.sh prints.
set(QUILLAN_WINE_32BIT AUTO CACHE STRING
  "Whether 32-bit Windows programs run under Wine here: AUTO asks the machine, ON or OFF sets the answer")
set_property(CACHE QUILLAN_WINE_32BIT PROPERTY STRINGS AUTO ON OFF)

set(notes ${PROJECT_BINARY_DIR}/test-notes.txt)
file(REMOVE ${notes})
set(QUILLAN_WINE_TESTS ON)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  if(QUILLAN_WINE_32BIT STREQUAL AUTO)
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tests/wine/wine-loader --32-bit
      OUTPUT_VARIABLE answer RESULT_VARIABLE runs OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT runs EQUAL 0)
      set(QUILLAN_WINE_TESTS OFF)
    endif()
  elseif(NOT QUILLAN_WINE_32BIT)
    set(QUILLAN_WINE_TESTS OFF)
    set(answer "QUILLAN_WINE_32BIT is ${QUILLAN_WINE_32BIT}")
  endif()
endif()

if(NOT QUILLAN_WINE_TESTS)
  set(note "Tests under Wine not added to this ${CMAKE_SYSTEM_PROCESSOR} build: ${answer}; its tests without Wine run, and the launcher's Wine tests run in the mingw-x86_64 build")
  message(STATUS "${note}")
  file(WRITE ${notes} "${note}\n")
endif()
