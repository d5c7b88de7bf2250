# Helpers every folder uses, so that tests, benchmarks and fuzz targets are
# declared the same way everywhere.

# korvi_add_tests(<name> SOURCES ... LIBS ...): one gtest executable per folder,
# each test registered with CTest.
function(korvi_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KORVI_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  # The race detector makes code 5 to 15 times slower: its tree gives each
  # test four times the time.
  if(KORVI_TSAN)
    set(timeout 480)
  else()
    set(timeout 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout})
endfunction()

# korvi_add_bench(<area> SOURCES ... LIBS ...): bench/bench_<area>, never run by CTest.
function(korvi_add_bench area)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${area} ${ARG_SOURCES})
  target_link_libraries(bench_${area} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# korvi_add_fuzz(<area> SOURCES ... LIBS ... CORPUS dir): with KORVI_FUZZ a libFuzzer
# binary fuzz_<area>; in every build a replay binary that runs the seed corpus as a test.
function(korvi_add_fuzz area)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(KORVI_FUZZ)
    add_executable(fuzz_${area} ${ARG_SOURCES})
    target_compile_options(fuzz_${area} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${area} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${area} PRIVATE ${ARG_LIBS})
  endif()
  if(KORVI_TESTS)
    add_executable(replay_${area} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(replay_${area} PRIVATE ${ARG_LIBS})
    add_test(NAME fuzz_corpus_${area} COMMAND replay_${area} ${ARG_CORPUS})
  endif()
endfunction()

# korvi_add_library(<name> [DEPS ...]): the folder's library from every .cpp in
# it (header-only while it has none), its tests from every .cpp in tests/.
function(korvi_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    string(REPLACE "korvi_" "" short ${name})
    korvi_add_tests(${short}_tests SOURCES ${test_sources} LIBS ${name} korvi_testsupport)
  endif()
endfunction()

# korvi_add_subsystem(<name> FOLDERS ... [DEPS ...]): one library for a subsystem
# whose code is split into sub-folders by concern, from every .cpp in those
# folders; each folder's tests/ builds into its own gtest executable
# (<subsystem>_<folder>_tests).
function(korvi_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  set(sources)
  foreach(folder ${ARG_FOLDERS})
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  add_library(${name} ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  string(REPLACE "korvi_" "" short ${name})
  foreach(folder ${ARG_FOLDERS})
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tests/*.cpp)
    if(test_sources)
      korvi_add_tests(${short}_${folder}_tests SOURCES ${test_sources} LIBS ${name} korvi_testsupport)
    endif()
  endforeach()
endfunction()
