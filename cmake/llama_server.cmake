# llama-server, the local writer's engine, built from the llama.cpp source that
# scripts/fetch_llama.sh unpacks, and placed beside the tolvarin executable
# where the program looks for it. llama.cpp carries its own ggml, which must
# never meet whisper.cpp's in one link, so the server is a separate build of
# its own (cmake/build_llama_server.cmake) run as one step of ours.
#
# The built program is kept outside the build tree, keyed by the source
# digest and the recipe, so that a fresh clone or a new build folder on the
# same machine copies it instead of compiling llama.cpp again.
set(LLAMA_SOURCE_DIR ${PROJECT_SOURCE_DIR}/third_party/llama.cpp)
set(LLAMA_SOURCE_STAMP ${LLAMA_SOURCE_DIR}/.tolvarin-source)
if(NOT EXISTS ${LLAMA_SOURCE_DIR}/CMakeLists.txt OR NOT EXISTS ${LLAMA_SOURCE_STAMP})
  message(FATAL_ERROR "llama.cpp is missing: run scripts/setup.sh first")
endif()

set(LLAMA_SERVER_RECIPE ${PROJECT_SOURCE_DIR}/cmake/build_llama_server.cmake)
file(READ ${LLAMA_SOURCE_STAMP} llama_source_digest)
file(SHA256 ${LLAMA_SERVER_RECIPE} llama_recipe_digest)
string(SHA256 llama_server_key "${llama_source_digest}|${llama_recipe_digest}|${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}")
string(SUBSTRING ${llama_server_key} 0 24 llama_server_key)

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(llama_cache_root $ENV{XDG_CACHE_HOME})
else()
  set(llama_cache_root $ENV{HOME}/.cache)
endif()
set(TOLVARIN_LLAMA_SERVER_CACHE ${llama_cache_root}/tolvarin-build/llama-server
    CACHE PATH "Where built llama-server programs are kept between builds")
cmake_host_system_information(RESULT llama_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(TOLVARIN_LLAMA_SERVER_JOBS ${llama_cores} CACHE STRING "Parallel jobs of the llama-server build")

set(TOLVARIN_LLAMA_SERVER ${CMAKE_BINARY_DIR}/src/shell/llama-server)
add_custom_command(
  OUTPUT ${TOLVARIN_LLAMA_SERVER}
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${LLAMA_SOURCE_DIR}
    -DCACHE_DIR=${TOLVARIN_LLAMA_SERVER_CACHE}/${llama_server_key}
    -DOUTPUT=${TOLVARIN_LLAMA_SERVER}
    -DJOBS=${TOLVARIN_LLAMA_SERVER_JOBS}
    -DC_COMPILER=${CMAKE_C_COMPILER}
    -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    -P ${LLAMA_SERVER_RECIPE}
  DEPENDS ${LLAMA_SOURCE_STAMP} ${LLAMA_SERVER_RECIPE}
  COMMENT "Placing llama-server beside tolvarin (built once per source, then taken from the cache)"
  USES_TERMINAL
  VERBATIM)
add_custom_target(llama_server DEPENDS ${TOLVARIN_LLAMA_SERVER})
add_dependencies(tolvarin llama_server)
