# The vendored engines (whisper.cpp with its ggml, llama-server) are built
# once per machine and kept outside every build tree, so that a new build
# folder or a fresh clone copies or links them instead of compiling them
# again. Each entry is keyed by everything that decides what it holds.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(TOLVARIN_BUILD_CACHE_ROOT $ENV{XDG_CACHE_HOME}/tolvarin-build)
else()
  set(TOLVARIN_BUILD_CACHE_ROOT $ENV{HOME}/.cache/tolvarin-build)
endif()
cmake_host_system_information(RESULT tolvarin_host_cores QUERY NUMBER_OF_LOGICAL_CORES)

# tolvarin_engine_key(<out> <source stamp> <recipe> [<build options>...]):
# a short digest of the fetched source, the recipe that builds it (with the
# steps the recipes share), the compiler and the options handed to the
# engine's own build.
function(tolvarin_engine_key out source_stamp recipe)
  file(READ ${source_stamp} source_digest)
  file(SHA256 ${recipe} recipe_digest)
  file(SHA256 ${PROJECT_SOURCE_DIR}/cmake/engine_build.cmake shared_digest)
  set(what "${source_digest}|${recipe_digest}|${shared_digest}|${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}")
  if(ARGN)
    string(APPEND what "|${ARGN}")
  endif()
  # A changed recipe or source is a new key, found only by configuring again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${source_stamp} ${recipe} ${PROJECT_SOURCE_DIR}/cmake/engine_build.cmake)
  string(SHA256 key "${what}")
  string(SUBSTRING ${key} 0 24 key)
  set(${out} ${key} PARENT_SCOPE)
endfunction()
