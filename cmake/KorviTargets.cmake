# Helpers every folder uses, so that tests, benchmarks and fuzz targets are
# declared the same way everywhere.

# The test programs' own code (not the code they test) without optimisation:
# scripts/test's sanitizer trees ask for it, as a test file's expanded test
# macros take the compiler far longer to optimise than they take to run.
option(KORVI_UNOPTIMISED_TEST_CODE "Build test and corpus replay sources at -O0" OFF)
function(korvi_unoptimised_test_code target)
  if(KORVI_UNOPTIMISED_TEST_CODE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# korvi_add_tests(<name> SOURCES ... LIBS ...): one gtest executable per folder,
# each test registered with CTest.
function(korvi_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KORVI_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  korvi_unoptimised_test_code(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  # The race detector makes code 5 to 15 times slower: its tree gives each
  # test four times the time.
  if(KORVI_TSAN)
    set(timeout 480)
  else()
    set(timeout 120)
  endif()
  # Each test carries its program's name as its label, so that a step can run
  # the tests of the programs it built and no others (ctest -L).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${timeout} LABELS ${name})
  set_property(GLOBAL APPEND PROPERTY KORVI_TEST_PROGRAMS ${name})
endfunction()

# Once every folder is read, two lists for scripts/test, one name a line:
# <build>/test-programs.txt every test program (corpus replays included), and
# <build>/program-tests.txt those that start the real korvi or korvi-testhost
# (they depend on the program they start), for the release step.
function(korvi_write_program_tests)
  get_property(programs GLOBAL PROPERTY KORVI_TEST_PROGRAMS)
  set(all "")
  set(starters "")
  foreach(program ${programs})
    string(APPEND all "${program}\n")
    get_target_property(deps ${program} MANUALLY_ADDED_DEPENDENCIES)
    if(deps AND ("korvi" IN_LIST deps OR "korvi-testhost" IN_LIST deps))
      string(APPEND starters "${program}\n")
    endif()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/test-programs.txt "${all}")
  file(WRITE ${CMAKE_BINARY_DIR}/program-tests.txt "${starters}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korvi_write_program_tests)

# korvi_add_bench(<area> SOURCES ... LIBS ...): bench/bench_<area>, never run by CTest.
function(korvi_add_bench area)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${area} ${ARG_SOURCES})
  target_link_libraries(bench_${area} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# korvi_add_fuzz(<area> SOURCES ... LIBS ... CORPUS dir): with KORVI_FUZZ a libFuzzer
# binary fuzz_<area> (all of them: target korvi_fuzz_targets) and a test that
# runs it for KORVI_FUZZ_SECONDS; with tests a replay binary that runs the seed
# corpus as a test.
set(KORVI_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz target's test runs it")
# One input taking longer than this is a hang, reported as a crash.
set(KORVI_FUZZ_INPUT_SECONDS 10 CACHE STRING "Longest a fuzz target may take over one input")
if(KORVI_FUZZ AND NOT TARGET korvi_fuzz_targets)
  add_custom_target(korvi_fuzz_targets)
endif()
function(korvi_add_fuzz area)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(KORVI_FUZZ)
    add_executable(fuzz_${area} ${ARG_SOURCES})
    target_compile_options(fuzz_${area} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${area} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${area} PRIVATE ${ARG_LIBS})
    add_dependencies(korvi_fuzz_targets fuzz_${area})
    # A short run from the seed corpus: what it finds goes to found/<area>
    # (the seed folder is never written), a crashing input to crashes/, and
    # any crash, leak, sanitizer report or input slower than the per-input
    # limit fails the test.
    set(found ${CMAKE_CURRENT_BINARY_DIR}/found/${area})
    set(crashes ${CMAKE_CURRENT_BINARY_DIR}/crashes)
    file(MAKE_DIRECTORY ${found} ${crashes})
    add_test(NAME fuzz_run_${area}
             COMMAND fuzz_${area} -max_total_time=${KORVI_FUZZ_SECONDS} -timeout=${KORVI_FUZZ_INPUT_SECONDS}
                     -print_final_stats=1 -artifact_prefix=${crashes}/${area}- ${found} ${ARG_CORPUS})
    math(EXPR limit "${KORVI_FUZZ_SECONDS} * 4 + 60")
    set_tests_properties(fuzz_run_${area} PROPERTIES TIMEOUT ${limit} LABELS fuzz_run)
  endif()
  if(KORVI_TESTS)
    add_executable(replay_${area} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    korvi_unoptimised_test_code(replay_${area})
    target_link_libraries(replay_${area} PRIVATE ${ARG_LIBS})
    add_test(NAME fuzz_corpus_${area} COMMAND replay_${area} ${ARG_CORPUS})
    set_tests_properties(fuzz_corpus_${area} PROPERTIES LABELS replay_${area})
    set_property(GLOBAL APPEND PROPERTY KORVI_TEST_PROGRAMS replay_${area})
  endif()
endfunction()

# Every library's folders and the libraries of ours it links, one line each in
# <build>/libraries.txt ("name folder,folder dep,dep"), read once every folder
# is read, for the layer test: an include of a folder must come with a link to
# its library.
function(korvi_record_library name folders)
  set(relative)
  foreach(folder ${folders})
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${folder})
    list(APPEND relative ${path})
  endforeach()
  list(JOIN relative "," relative)
  set_property(GLOBAL APPEND PROPERTY KORVI_LIBRARIES "${name} ${relative}")
endfunction()
function(korvi_write_libraries)
  get_property(libraries GLOBAL PROPERTY KORVI_LIBRARIES)
  set(text "")
  foreach(entry ${libraries})
    string(REPLACE " " ";" parts "${entry}")
    list(GET parts 0 name)
    get_target_property(type ${name} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${name} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${name} LINK_LIBRARIES)
    endif()
    set(ours)
    foreach(link ${links})
      if(link MATCHES "^korvi_")
        list(APPEND ours ${link})
      endif()
    endforeach()
    list(JOIN ours "," ours)
    string(APPEND text "${entry} ${ours}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/libraries.txt "${text}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL korvi_write_libraries)

# korvi_add_library(<name> [DEPS ...]): the folder's library from every .cpp in
# it (header-only while it has none), its tests from every .cpp in tests/.
function(korvi_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  korvi_record_library(${name} "${CMAKE_CURRENT_SOURCE_DIR}")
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

# korvi_add_subsystem(<name> FOLDERS ... [DEPS ...] [TESTS_NAMED <prefix>]): one
# library for a subsystem whose code is split into sub-folders by concern, from
# every .cpp in those folders and in the subsystem's root (what the whole
# library shares, such as its logger); each folder's tests/ builds into its own
# gtest executable (<subsystem>_<folder>_tests, or <prefix>_<folder>_tests).
function(korvi_add_subsystem name)
  cmake_parse_arguments(ARG "" "TESTS_NAMED" "FOLDERS;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(folders)
  if(sources)
    list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  foreach(folder ${ARG_FOLDERS})
    list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  endforeach()
  korvi_record_library(${name} "${folders}")
  foreach(folder ${ARG_FOLDERS})
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  add_library(${name} ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  string(REPLACE "korvi_" "" short ${name})
  if(ARG_TESTS_NAMED)
    set(short ${ARG_TESTS_NAMED})
  endif()
  foreach(folder ${ARG_FOLDERS})
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tests/*.cpp)
    if(test_sources)
      korvi_add_tests(${short}_${folder}_tests SOURCES ${test_sources} LIBS ${name} korvi_testsupport)
    endif()
  endforeach()
endfunction()
