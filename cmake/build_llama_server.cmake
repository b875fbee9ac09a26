# Script mode: cmake -DSOURCE_DIR=... -DCACHE_DIR=... -DOUTPUT=... -DJOBS=...
#   -DC_COMPILER=... -DCXX_COMPILER=... -P build_llama_server.cmake
#
# Copies CACHE_DIR/llama-server to OUTPUT, building it first when the cache
# does not hold it. Only the server target is built: Release, CPU only, no
# network library, no tests, examples or web page. GGML_NATIVE stays off for
# the same reason as whisper.cpp's: a native build can pick instructions that
# another machine of ours lacks.
foreach(var SOURCE_DIR CACHE_DIR OUTPUT JOBS C_COMPILER CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_llama_server: ${var} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/engine_build.cmake)

set(cached ${CACHE_DIR}/llama-server)
engine_lock(${CACHE_DIR})
if(NOT EXISTS ${cached})
  set(work ${CACHE_DIR}/build)
  engine_build(${SOURCE_DIR} ${work} llama-server
    -DBUILD_SHARED_LIBS=OFF
    -DGGML_NATIVE=OFF -DGGML_AVX2=ON -DGGML_FMA=ON -DGGML_F16C=ON
    -DGGML_OPENMP=OFF -DGGML_BLAS=OFF -DGGML_CCACHE=OFF
    -DGGML_CUDA=OFF -DGGML_VULKAN=OFF -DGGML_METAL=OFF
    -DLLAMA_OPENSSL=OFF
    -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_EXAMPLES=OFF -DLLAMA_BUILD_APP=OFF
    -DLLAMA_BUILD_TOOLS=ON -DLLAMA_BUILD_SERVER=ON
    -DLLAMA_BUILD_UI=OFF -DLLAMA_USE_PREBUILT_UI=OFF)
  # Renamed into place, so that a cache entry is always a whole program.
  file(COPY_FILE ${work}/bin/llama-server ${cached}.tmp)
  file(RENAME ${cached}.tmp ${cached})
  file(REMOVE_RECURSE ${work})
endif()

get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
file(COPY_FILE ${cached} ${OUTPUT}.tmp)
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
