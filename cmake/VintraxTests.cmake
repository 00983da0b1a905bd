# The one way a test folder adds a target: a GoogleTest executable, or a
# program or module the tests run or load.
#
#   vintrax_test(<name>
#     SOURCES <file>...             relative to the calling folder, or absolute
#     [LIBRARIES <target>...]       linked privately
#     [DEFINITIONS <definition>...] private compile definitions
#     [DEPENDS <target>...]         built first: programs and modules it runs or loads
#     [DISCOVERY_MODE <mode>] [DISCOVERY_TIMEOUT <seconds>]
#     [PROGRAM | MODULE])
#
# Every target gets the source folder on its include path and the project's
# warnings (vintrax_warnings). By default it is a GoogleTest executable with GoogleTest's main,
# registered through vintrax_add_gtest (cmake/WineTests.cmake) with the
# discovery settings given. PROGRAM makes a plain executable the tests start,
# MODULE a loadable module named without a "lib" prefix; neither is
# registered as a test.
include_guard(GLOBAL)
include(WineTests)

function(vintrax_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PROGRAM;MODULE" "DISCOVERY_MODE;DISCOVERY_TIMEOUT"
                        "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vintrax_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "vintrax_test(${name}): no SOURCES")
  endif()
  if(arg_PROGRAM AND arg_MODULE)
    message(FATAL_ERROR "vintrax_test(${name}): PROGRAM or MODULE, not both")
  endif()

  if(arg_MODULE)
    add_library(${name} MODULE ${arg_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    add_executable(${name} ${arg_SOURCES})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  vintrax_warnings(${name})

  if(arg_PROGRAM OR arg_MODULE)
    return()
  endif()
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  set(discovery)
  foreach(setting IN ITEMS DISCOVERY_MODE DISCOVERY_TIMEOUT)
    if(DEFINED arg_${setting})
      list(APPEND discovery ${setting} ${arg_${setting}})
    endif()
  endforeach()
  vintrax_add_gtest(${name} ${discovery})
endfunction()
