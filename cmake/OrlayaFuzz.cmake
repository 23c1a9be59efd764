# A fuzz target is one LLVMFuzzerTestOneInput. It is always built as a replay program that runs
# every file of its corpus (so the normal test suite exercises it with any compiler); with
# ORLAYA_FUZZ=ON (clang) it is also built as a libFuzzer executable for open-ended runs.
#
# libFuzzer steers only by the coverage of code compiled for it, and the sanitizers check only
# code they compiled: a target linking a library built without them fuzzes blind, with coverage
# from its own file alone. So a fuzz build compiles everything it builds, every library a target
# links included, with coverage and the address and undefined-behaviour sanitizers.
if(ORLAYA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(orlaya_add_fuzz_target name)
  cmake_parse_arguments(FZ "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_replay ${FZ_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${FZ_LIBS})
  orlaya_warnings(${name}_replay)
  add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${FZ_CORPUS})
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS "fuzz;unit" TIMEOUT 300)
  if(ORLAYA_FUZZ)
    add_executable(${name}_fuzzer ${FZ_SOURCES})
    target_link_libraries(${name}_fuzzer PRIVATE ${FZ_LIBS})
    target_compile_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()
