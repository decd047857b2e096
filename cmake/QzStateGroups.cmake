# The state-group rule, checked from the sources (run by ctest): every
# mutable word a header of src declares `extern` belongs to a group whose
# reset is checked by running it, that is, its name
# - is an entry X(name, ...) of a named list (#define LIST(X) ...), from
#   which the group's definitions and reset are made, or
# - is named in tests/e2e/state_reset_test.cpp, the test that moves every
#   word away, runs the program's reset and finds its start value back, or
# - carries "no reset:" and the reason on its declaration's line (a lock or
#   an event made once and kept for the whole process).
# Being named by a reset function is not enough: the test must see it reset.
# Read-only views (extern const, a `const&` reference) are not checked.
# Usage: cmake -DQZ_ROOT=<source tree> -P QzStateGroups.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT QZ_ROOT)
  message(FATAL_ERROR "QZ_ROOT is not set")
endif()

set(listed " ")
set(words "")
set(resetTest ${QZ_ROOT}/tests/e2e/state_reset_test.cpp)
if(EXISTS ${resetTest})
  file(READ ${resetTest} text)
  string(REPLACE ";" " " text "${text}")
  string(APPEND listed " ${text} ")
endif()
file(GLOB_RECURSE files RELATIVE ${QZ_ROOT} ${QZ_ROOT}/src/*.h ${QZ_ROOT}/src/*.cpp)
foreach(rel ${files})
  file(READ ${QZ_ROOT}/${rel} text)
  # One list element a line: semicolons and brackets would split or join them.
  # (A backslash before a line's end would escape the list's separator.)
  string(REPLACE ";" "@" text "${text}")
  string(REPLACE "\\\n" " @CONT@\n" text "${text}")
  string(REGEX REPLACE "\\[[^]\n]*\\]" "" text "${text}")
  string(REGEX REPLACE "[][]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(mode "")
  foreach(line IN LISTS lines)
    if(mode STREQUAL "list")
      string(REGEX MATCHALL "X\\([A-Za-z_0-9]+" entries "${line}")
      string(APPEND listed " ${entries} ")
      if(NOT line MATCHES "@CONT@$")
        set(mode "")
      endif()
      continue()
    endif()
    if(line MATCHES "^#define [A-Za-z_0-9]+\\(X\\)")
      string(REGEX MATCHALL "X\\([A-Za-z_0-9]+" entries "${line}")
      string(APPEND listed " ${entries} ")
      set(mode "list")
      if(NOT line MATCHES "@CONT@$")
        set(mode "")
      endif()
    elseif(rel MATCHES "\\.h$" AND line MATCHES "^[ \t]*extern "
           AND NOT line MATCHES "extern \"C\"|extern const|const&|const &")
      string(REGEX REPLACE "//.*" "" decl "${line}")
      if(decl MATCHES "([A-Za-z_][A-Za-z_0-9]*)[ \t]*@")
        set(word ${CMAKE_MATCH_1})
        if(NOT line MATCHES "no reset: ")
          list(APPEND words "${rel}:${word}")
        endif()
      endif()
    endif()
  endforeach()
endforeach()

string(REGEX REPLACE "X\\(" " " listed "${listed}")
set(failures "")
foreach(entry ${words})
  string(REGEX MATCH "[^:]+$" word "${entry}")
  if(NOT listed MATCHES "[^A-Za-z_0-9]${word}[^A-Za-z_0-9]")
    list(APPEND failures "${entry} is declared extern and mutable, but no group lists it and the reset test (tests/e2e/state_reset_test.cpp) does not name it")
  endif()
endforeach()
list(LENGTH words checked)
if(failures)
  list(JOIN failures "\n" out)
  message(FATAL_ERROR "${out}")
endif()
message(STATUS "${checked} mutable words, each in a group")
