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
# (or the listed sources); each test case is registered with CTest. The
# sources are compiled in batches (a unity build): test files share most of
# their headers, and parsing those once per batch instead of once per file
# cuts the time to build the tests. Files whose file-local names clash with
# another file's are listed under SEPARATE and compiled on their own.
function(zorvel_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;SEPARATE" ${ARGN})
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
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZORVEL_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE ZORVEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
endfunction()
