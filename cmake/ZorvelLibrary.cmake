# zorvel_library(NAME [DEPS lib...] [SOURCES file...])
# Builds the static library of one subsystem directory from every .cpp in it
# (and the listed extra sources). A directory with headers only becomes an
# interface library, so callers link it the same way.
function(zorvel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND _srcs ${ARG_SOURCES})
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zorvel_test(NAME LIBS lib... [SOURCES file...] [SEPARATE file...])
# One GoogleTest executable from every .cpp in the current test directory
# (or the listed sources); its cases are registered with CTest
# (zorvel_add_gtests). The sources are compiled in batches (a unity build):
# test files share most of their headers, and parsing those once per batch
# instead of once per file cuts the time to build the tests. Files whose file-local names clash with
# another file's are listed under SEPARATE and compiled on their own.
#
# PARALLEL marks an executable whose cases run searches on several threads:
# its cases get the CTest label `parallel` and the executable joins the target
# parallel-tests, which the ThreadSanitizer build builds and runs alone. CTest
# runs those cases one at a time, with no other case beside them: some check
# how the workers share the work, which a worker starved of its core by
# another test's process does not do.
function(zorvel_test name)
  cmake_parse_arguments(ARG "PARALLEL" "" "LIBS;SOURCES;SEPARATE" ${ARGN})
  foreach(_file IN LISTS ARG_SEPARATE)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${_file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  if(ARG_SOURCES)
    set(_srcs ${ARG_SOURCES})
  else()
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZORVEL_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 16)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE ZORVEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(ARG_PARALLEL)
    zorvel_add_gtests(${name} PROPERTIES LABELS parallel RUN_SERIAL TRUE)
    add_dependencies(parallel-tests ${name})
  else()
    zorvel_add_gtests(${name})
  endif()
endfunction()

# zorvel_add_gtests(TARGET [TEST_FILTER filter] [PROPERTIES name value...])
# Registers the cases of the GoogleTest executable TARGET with CTest. By
# default every case is its own CTest entry (listed when the tests are run,
# so a rebuild never leaves the list stale). With ZORVEL_TEST_SHARDS set to
# N > 0 the executable is instead registered as N entries TARGET.shard<i>,
# each running every N-th case (GoogleTest's sharding): every case still
# runs, but the executable starts N times instead of once per case, which
# matters where starting it is slow (the sanitizer build). TEST_FILTER
# selects the cases in either mode; the PROPERTIES are set on every entry.
function(zorvel_add_gtests target)
  cmake_parse_arguments(ARG "" "TEST_FILTER" "PROPERTIES" ${ARGN})
  if(ZORVEL_TEST_SHARDS GREATER 0)
    set(_args)
    if(ARG_TEST_FILTER)
      set(_args --gtest_filter=${ARG_TEST_FILTER})
    endif()
    math(EXPR _last "${ZORVEL_TEST_SHARDS} - 1")
    foreach(_index RANGE ${_last})
      set(_test ${target}.shard${_index})
      add_test(NAME ${_test} COMMAND ${target} ${_args})
      if(ARG_PROPERTIES)
        set_tests_properties(${_test} PROPERTIES ${ARG_PROPERTIES})
      endif()
      set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT GTEST_TOTAL_SHARDS=${ZORVEL_TEST_SHARDS}
                                                               GTEST_SHARD_INDEX=${_index})
    endforeach()
  else()
    set(_args)
    if(ARG_TEST_FILTER)
      set(_args TEST_FILTER ${ARG_TEST_FILTER})
    endif()
    if(ARG_PROPERTIES)
      list(APPEND _args PROPERTIES ${ARG_PROPERTIES})
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${_args})
  endif()
endfunction()
