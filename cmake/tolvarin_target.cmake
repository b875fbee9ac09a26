# Flags every target of ours gets: warnings, and the sanitizers when asked for.
# Third-party code (whisper.cpp, ggml) is built without them.
set(TOLVARIN_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
set(TOLVARIN_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)

function(tolvarin_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # Sanitized builds keep line tables only and optimize at -O1 (the later
  # flags win over the build type's -O2 -g): reports still name file and
  # line, and the tests, which are most of what such a build compiles,
  # build a fifth faster for the line tables and an eighth faster again for
  # -O1, with the sanitizers' checks running no slower to speak of.
  if(TOLVARIN_SANITIZE OR TOLVARIN_TSAN)
    target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>")
  endif()
  if(TOLVARIN_SANITIZE)
    target_compile_options(${target} PRIVATE ${TOLVARIN_SANITIZE_FLAGS})
    target_link_options(${target} PUBLIC ${TOLVARIN_SANITIZE_FLAGS})
  elseif(TOLVARIN_TSAN)
    target_compile_options(${target} PRIVATE ${TOLVARIN_TSAN_FLAGS})
    target_link_options(${target} PUBLIC ${TOLVARIN_TSAN_FLAGS})
  endif()
endfunction()

# One static library per source folder: tolvarin_library(<name> <sources...>)
function(tolvarin_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  tolvarin_defaults(${name})
endfunction()

# The library of one source folder: every .cpp below it. A folder without
# sources yet gives a header-only (INTERFACE) library, so dependents can link
# it already. Link with tolvarin_link(<name> PUBLIC ... PRIVATE ...).
function(tolvarin_folder_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    tolvarin_library(${name} ${sources})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
  endif()
endfunction()

function(tolvarin_link name)
  cmake_parse_arguments(L "" "" "PUBLIC;PRIVATE" ${ARGN})
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${L_PUBLIC})
  else()
    target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  endif()
endfunction()
