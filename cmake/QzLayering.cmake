# The layering rule, checked from the #include lines (run by ctest):
# - a file of src/<layer> includes headers of its own layer and of the layers
#   it may use, never of a layer above it (src/main.cpp and src/program.* may
#   use every layer);
# - inside src/game, a file of one floor (src/game/<floor>/) includes headers
#   of its own floor and of the floors below it: the screenframe (the screen
#   frame and the screen parts) uses no other floor; the workers use the
#   screenframe; the game's core the workers and the screenframe; the saves
#   the core; the screens
#   all of them, but no other screen's header (a screen reaches another one
#   through the screen services); every file of src/game lives on a floor;
# - only src/platform includes headers beyond the C++ standard library (the
#   operating system's and the libraries': GTK, SDL, POSIX, FreeType...);
#   tools/ keeps to the standard library as well.
# Usage: cmake -DQZ_ROOT=<source tree> -P QzLayering.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT QZ_ROOT)
  message(FATAL_ERROR "QZ_ROOT is not set")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/QzFloors.cmake)

# The C++ standard library (with the C headers it carries) and the compiler's
# vector intrinsics: what code outside src/platform may include.
set(standard
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes
  climits clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp csignal cstdarg
  cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution expected
  filesystem format forward_list fstream functional future initializer_list iomanip ios iosfwd iostream
  istream iterator latch limits list locale map memory memory_resource mutex new numbers numeric optional
  ostream queue random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
  sstream stack stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
  type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
  assert.h ctype.h errno.h float.h inttypes.h limits.h math.h stdarg.h stddef.h stdint.h stdio.h stdlib.h
  string.h time.h
  emmintrin.h tmmintrin.h smmintrin.h immintrin.h xmmintrin.h pmmintrin.h)

set(failures "")
file(GLOB_RECURSE files RELATIVE ${QZ_ROOT}
  ${QZ_ROOT}/src/*.h ${QZ_ROOT}/src/*.cpp ${QZ_ROOT}/tools/*.h ${QZ_ROOT}/tools/*.cpp)
foreach(rel ${files})
  string(REGEX MATCH "^src/([a-z]+)/" m "${rel}")
  set(layer "")
  if(m AND CMAKE_MATCH_1 IN_LIST layers)
    set(layer ${CMAKE_MATCH_1})
  endif()
  string(REGEX MATCH "^src/game/([a-z]+)/" fm "${rel}")
  set(floor "")
  if(fm AND CMAKE_MATCH_1 IN_LIST game_floors)
    set(floor ${CMAKE_MATCH_1})
  elseif(layer STREQUAL "game")
    list(JOIN game_floors ", " floor_names)
    list(APPEND failures "${rel}: lies outside the game's floors (${floor_names})")
  endif()
  get_filename_component(stem ${rel} NAME_WE)
  file(STRINGS ${QZ_ROOT}/${rel} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(h ${CMAKE_MATCH_1})
      if(NOT layer STREQUAL "platform" AND NOT h IN_LIST standard)
        list(APPEND failures "${rel}: <${h}> is an operating-system or library header (only src/platform may include it)")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*\"([a-z]+)/[^\"]+\"")
      set(to ${CMAKE_MATCH_1})
      if(layer AND to IN_LIST layers AND NOT to STREQUAL layer AND NOT to IN_LIST uses_${layer})
        list(APPEND failures "${rel}: includes a header of ${to}, which ${layer} may not use")
      endif()
      if(to STREQUAL "game" AND line MATCHES "#[ \t]*include[ \t]*\"game/([a-z]+)/")
        set(tf ${CMAKE_MATCH_1})
        if(floor AND tf IN_LIST game_floors AND NOT tf STREQUAL floor AND NOT tf IN_LIST floor_uses_${floor})
          list(APPEND failures "${rel}: includes a header of the game's ${tf}, which the game's ${floor} may not use")
        endif()
        if(floor STREQUAL "screen" AND tf STREQUAL "screen"
           AND line MATCHES "#[ \t]*include[ \t]*\"game/screen/([a-z_]+)\\.h\""
           AND NOT CMAKE_MATCH_1 STREQUAL stem)
          list(APPEND failures "${rel}: includes the header of another screen (${CMAKE_MATCH_1})")
        endif()
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*\"program\\.h\"")
      if(layer)
        list(APPEND failures "${rel}: includes the composition root")
      endif()
    elseif(NOT line MATCHES "#[ \t]*include[ \t]*\"")
      # A macro include (FreeType's FT_*_H) names a library header.
      if(NOT layer STREQUAL "platform")
        list(APPEND failures "${rel}: ${line} (only src/platform may include library headers)")
      endif()
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  list(LENGTH failures n)
  message(NOTICE "${text}")
  message(FATAL_ERROR "layering broken in ${n} places")
endif()
list(LENGTH files n)
message(STATUS "layering holds in ${n} files")
