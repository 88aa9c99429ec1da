# Sourced by the build scripts: the compiler cache's settings, so that a clone in any folder hits the
# entries another clone left. Paths under the checkout are hashed relative to the build folder and
# the working folder is left out of the hash; the cache stays in the user's cache folder, large
# enough for all three presets. Settings the caller already made win.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd -P)}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-30G}"
