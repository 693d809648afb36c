# Helpers shared by every folder of the build.

# quba_add_subdirectories(): adds every direct subfolder that has a CMakeLists.txt,
# so a new folder joins the build without touching its parent.
function(quba_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# quba_test_labels(<out-var> [labels...]): the ctest labels of a test defined in the current
# folder. The kind (unit, integration or e2e) is the folder under tests/ the test lives in;
# the caller adds `display` and `audio` where the test needs an X server or the sound layer.
# A unit test may need neither, so `ctest -L unit` runs anywhere in seconds.
set(QUBA_TEST_KINDS unit integration e2e)
set(QUBA_TEST_NEEDS display audio)
function(quba_test_labels out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" kind "${rel}")
  if(NOT kind IN_LIST QUBA_TEST_KINDS)
    message(FATAL_ERROR "tests live under tests/{${QUBA_TEST_KINDS}}; ${CMAKE_CURRENT_SOURCE_DIR} is not")
  endif()
  foreach(label ${ARGN})
    if(NOT label IN_LIST QUBA_TEST_NEEDS)
      message(FATAL_ERROR "test label '${label}' in ${rel}: the kind comes from the folder; "
                          "other labels are one of: ${QUBA_TEST_NEEDS}")
    endif()
    if(kind STREQUAL "unit")
      message(FATAL_ERROR "a test that needs '${label}' belongs under tests/integration, not ${rel}")
    endif()
  endforeach()
  set(${out} ${kind} ${ARGN} PARENT_SCOPE)
endfunction()

# quba_add_gtest(NAME <name> SOURCES <files...> LIBS <targets...>
#                [ENV <VAR=value...>] [LABELS display|audio...] [TIMEOUT <s>] [SERIAL])
# One GoogleTest program; every TEST in it becomes a ctest case, labelled by
# quba_test_labels.
include(GoogleTest)
function(quba_add_gtest)
  cmake_parse_arguments(T "SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  quba_test_labels(labels ${T_LABELS})
  if("unit" IN_LIST labels)
    # No display and no sound device: one that a unit test tried to open would fail.
    list(APPEND T_ENV QUBA_TEST_KIND=unit DISPLAY= SDL_AUDIODRIVER=none)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    QUBA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUBA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                       PROPERTIES ${props})
  # Labels and environment are lists, which the discovery script would cut to their first
  # item: a file of our own, read by ctest after the discovered list, sets them whole.
  set(script "foreach(t IN LISTS ${T_NAME}_TESTS)\n")
  string(APPEND script "  set_tests_properties(\"\${t}\" PROPERTIES LABELS [==[${labels}]==])\n")
  if(T_ENV)
    string(APPEND script "  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT [==[${T_ENV}]==])\n")
  endif()
  string(APPEND script "endforeach()\n")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake CONTENT "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
               ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
endfunction()
