# Helpers that keep every test, fuzz target and benchmark declared the same way.

# dl_add_test(<name> LABEL <subsystem> SOURCES ... [LIBS ...] [ENV VAR=value ...])
# One GoogleTest executable; each case becomes a CTest test carrying the subsystem label.
function(dl_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "dl_add_test(${name}): LABEL is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} dl_warnings GTest::gtest GTest::gmock
                        GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    DL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The environment reaches both the discovery run and every test through a launcher, since a
  # list-valued ENVIRONMENT property does not survive the generated test script.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;${T_ENV}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
endfunction()

# dl_add_fuzzer(<name> LABEL <subsystem> SOURCES ... [LIBS ...])
# A libFuzzer target; with DL_FUZZ it is built and run as a test for DL_FUZZ_RUNS iterations,
# seeded from fuzz/corpus/<name> when that folder exists.
function(dl_add_fuzzer name)
  cmake_parse_arguments(F "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT DL_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} dl_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  file(MAKE_DIRECTORY ${scratch})
  set(seeds)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set(seeds ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  add_test(NAME fuzz.${name}
           COMMAND ${name} -runs=${DL_FUZZ_RUNS} -max_total_time=120 -timeout=10 ${scratch} ${seeds})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS "${F_LABEL};fuzz" TIMEOUT 300)
endfunction()

# dl_add_subdirectories([FIRST <folder>...]): adds every immediate subfolder that has a
# CMakeLists.txt, so that modules are added by creating their folder and nothing else has to
# change. The FIRST folders come before the others, which may use what they set.
function(dl_add_subdirectories)
  cmake_parse_arguments(S "" "" "FIRST" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  if(S_FIRST)
    list(REMOVE_ITEM children ${S_FIRST})
    list(PREPEND children ${S_FIRST})
  endif()
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# dl_add_library(<name> [DIR <folder>] LIBS ...): a static library of every .cpp in the folder.
function(dl_add_library name)
  cmake_parse_arguments(L "" "" "LIBS;PUBLIC_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_LIBS} dl_warnings)
  else()
    add_library(${name} INTERFACE)
    if(L_PUBLIC_LIBS)
      target_link_libraries(${name} INTERFACE ${L_PUBLIC_LIBS})
    endif()
  endif()
endfunction()
