# The one way a folder of this tree becomes a library and its tests; used by
# every folder's CMakeLists.txt, by the main build and by the fuzzing build.
# HALCYON_ROOT is the top of the source tree; HALCYON_TESTS says whether test
# programs are wanted (the fuzzing build has none).

# halcyon_tests(NAME SOURCES file... [DEPS target...] [LABELS label...] [TIMEOUT seconds])
# A GoogleTest program whose tests CTest finds by itself. Tests that start
# threads go into a program labelled `tsan`: `./run test --tsan` runs that label.
#
# Under Wine every program start costs a third of a second, so there each test
# program is one CTest test (CTest puts Wine, the cross-compiling emulator, in
# front of it); the sources of HALCYON_LINUX_ONLY_TESTS are left out and the
# cases of HALCYON_LINUX_ONLY_CASES filtered out.
function(halcyon_tests name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(WIN32)
    foreach(source ${T_SOURCES})
      get_filename_component(absolute ${source} ABSOLUTE)
      file(RELATIVE_PATH relative ${HALCYON_ROOT} ${absolute})
      if(relative IN_LIST HALCYON_LINUX_ONLY_TESTS)
        list(REMOVE_ITEM T_SOURCES ${source})
      endif()
    endforeach()
    if(NOT T_SOURCES)
      return()
    endif()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    HALCYON_SOURCE_DIR="${HALCYON_ROOT}" HALCYON_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    list(JOIN HALCYON_LINUX_ONLY_CASES ":" skipped)
    add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${skipped})
    set_tests_properties(${name} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()

# halcyon_library(NAME SOURCES file... [TESTS file...] [THREAD_TESTS file...] [DEPS target...])
# The library of one folder, named after it, from the sources listed (paths
# relative to the folder); its tests sit beside the sources and form the
# program NAME_tests, the ones that start threads NAME_thread_tests.
function(halcyon_library name)
  cmake_parse_arguments(L "" "" "SOURCES;TESTS;THREAD_TESTS;DEPS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_link_libraries(${name} PUBLIC ${L_DEPS})
  if(NOT HALCYON_TESTS)
    return()
  endif()
  if(L_TESTS)
    halcyon_tests(${name}_tests SOURCES ${L_TESTS} DEPS ${name})
  endif()
  if(L_THREAD_TESTS)
    halcyon_tests(${name}_thread_tests SOURCES ${L_THREAD_TESTS} DEPS ${name} LABELS tsan)
  endif()
endfunction()
