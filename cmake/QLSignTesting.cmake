# Test programs on both hosts. On POSIX they use the system's GoogleTest; the Windows build
# compiles GoogleTest from source and, when cross-built, runs every test program under Wine in one
# throw-away prefix per test run.
include_guard(GLOBAL)

set(QLSIGN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(QLSIGN_UNDER_WINE OFF)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(QLSIGN_UNDER_WINE ON)
endif()

# qlsign_test_path(out path): the absolute path of the build host as a test program sees it. Wine
# maps the whole Unix file system to drive Z:.
function(qlsign_test_path out path)
  if(QLSIGN_UNDER_WINE)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# qlsign_wine_test(test...): lets CTest tests whose program is a Windows program run under Wine.
# They share the run's prefix, so they share one Windows user profile (personal store, key
# containers): they run one at a time.
function(qlsign_wine_test)
  if(QLSIGN_UNDER_WINE)
    set_tests_properties(${ARGN} PROPERTIES
      FIXTURES_REQUIRED wine_prefix
      RESOURCE_LOCK wine_user_profile)
  endif()
endfunction()

if(WIN32)
  set(QLSIGN_GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH
      "GoogleTest's source folder (Debian package googletest)")
  set(INSTALL_GTEST OFF)
  add_subdirectory(${QLSIGN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own sources are not held to our warning flags; its headers are system headers to
  # the tests already.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  # The names find_package(GTest) gives on POSIX (GoogleTest 1.12 makes them itself).
  foreach(library gtest gtest_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()

if(QLSIGN_UNDER_WINE)
  # Every executable target made after this point runs under the wrapper when CTest starts it.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      sh ${PROJECT_SOURCE_DIR}/cmake/wine/run-under-wine.sh ${QLSIGN_WINE_PREFIX})
  set(wine_prefix_script ${PROJECT_SOURCE_DIR}/cmake/wine/wine-prefix.sh)
  add_test(NAME wine_prefix_setup COMMAND sh ${wine_prefix_script} create ${QLSIGN_WINE_PREFIX})
  add_test(NAME wine_prefix_cleanup COMMAND sh ${wine_prefix_script} remove ${QLSIGN_WINE_PREFIX})
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 180)
  set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60)
endif()

# The tests of the directory being read run outside any desktop session: without a terminal the
# platform would otherwise ask in the desktop's PIN dialog and wait for the person at the screen.
# The tests of a dialog set their own session. Deferred to the end of the directory, so that it
# covers every test the directory adds.
function(qlsign_tests_without_desktop)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests AND NOT QLSIGN_UNDER_WINE)
    set_tests_properties(${tests} PROPERTIES
      ENVIRONMENT_MODIFICATION "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
  endif()
endfunction()

macro(qlsign_defer_tests_without_desktop)
  get_property(deferred DIRECTORY PROPERTY QLSIGN_WITHOUT_DESKTOP_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY QLSIGN_WITHOUT_DESKTOP_DEFERRED ON)
    cmake_language(DEFER CALL qlsign_tests_without_desktop)
  endif()
endmacro()

# GCC 12 and 13 at -O3 see impossible lengths inside the standard library's inlined string and
# vector code (a literal joined to a string, a vector resized or compared) and warn on the tests'
# plain uses of them; the library's own code is built without these exceptions.
function(qlsign_test_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overread
                                             -Wno-array-bounds)
  endif()
endfunction()

# qlsign_add_test(NAME name SOURCES ... LIBRARIES ...): one GoogleTest program, one CTest entry.
# The program finds the committed fixtures at QLSIGN_FIXTURES_DIR.
function(qlsign_add_test)
  qlsign_defer_tests_without_desktop()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  qlsign_test_warnings(${T_NAME})
  qlsign_test_path(fixtures_dir ${PROJECT_SOURCE_DIR}/tests/fixtures)
  target_compile_definitions(${T_NAME} PRIVATE QLSIGN_FIXTURES_DIR="${fixtures_dir}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600)
  qlsign_wine_test(${T_NAME})
endfunction()
