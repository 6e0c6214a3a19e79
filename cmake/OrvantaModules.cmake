# One static library per kit folder and one per platform backend, each with its sources
# listed in its own folder's CMakeLists.txt. A target without sources yet is an
# INTERFACE library, so it can be linked before its first source exists.
function(orvanta_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# A platform backend: an orvanta_library whose name is recorded, so that a portable
# target can be checked never to reach it (orvanta_forbid_backends).
function(orvanta_backend name)
  orvanta_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ORVANTA_BACKENDS ${name})
endfunction()

# Every target `target` links, directly or through others, in `result`.
function(orvanta_link_closure target result)
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    # A static library's private links appear in its interface as $<LINK_ONLY:name>.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND pending ${interface})
    endif()
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND pending ${direct})
      endif()
    endif()
  endwhile()
  set(${result} ${seen} PARENT_SCOPE)
endfunction()

# Stops the configuration when `target` links a backend, directly or not. Called once
# every target is declared (a target's links are known only then).
function(orvanta_forbid_backends target)
  orvanta_link_closure(${target} closure)
  get_property(backends GLOBAL PROPERTY ORVANTA_BACKENDS)
  set(reached)
  foreach(backend ${backends})
    if(backend IN_LIST closure)
      list(APPEND reached ${backend})
    endif()
  endforeach()
  if(reached)
    list(JOIN reached ", " names)
    message(FATAL_ERROR "${target} must stay portable but links the backend(s) ${names}; "
                        "backends reach the program through OrvantaPlatform")
  endif()
endfunction()

# One GoogleTest executable, registered test by test with CTest. Unit executables link
# portable targets and the fakes of tests/support; end-to-end executables add a backend.
function(orvanta_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} OrvantaTestSupport GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # gtest_discover_tests splits list values given in PROPERTIES, so a second label would
  # be lost; the labels are set by a script CTest runs after the discovered tests.
  if(ARG_LABELS)
    set(labels_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(CONFIGURE OUTPUT "${labels_script}" @ONLY CONTENT
      "if(@name@_TESTS)\n  set_tests_properties(\${@name@_TESTS} PROPERTIES LABELS \"@ARG_LABELS@\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_script}")
  endif()
endfunction()
