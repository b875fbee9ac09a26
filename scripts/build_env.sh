# Sourced by the build scripts with $here set to the clone. Every cache the
# build fills lives outside the clone, so that a fresh clone on the same
# machine (as CI makes for each run) starts warm:
# - ccache keeps its own folder (~/.cache/ccache unless configured); with
#   the clone as base folder and the working folder left out of the hash, a
#   compile in one clone is a hit in another one.
# - npm keeps the packages that carry the vendored sources, and the
#   front-end's dependencies, under the build cache.
# - the vendored engines are built once into the build cache (see
#   cmake/build_cache.cmake).
tolvarin_build_cache="${XDG_CACHE_HOME:-$HOME/.cache}/tolvarin-build"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export npm_config_cache="${npm_config_cache:-$tolvarin_build_cache/npm}"
