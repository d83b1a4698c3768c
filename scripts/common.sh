# Sourced by the run, test and bench commands: missing packages, the build, a private X server.

VELK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VELK_JOBS=$(nproc 2>/dev/null || echo 2)

# Installs whichever of the named Debian packages are missing (as root, or through sudo).
velk_need_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    echo "velk: installing ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

VELK_BUILD_PACKAGES=(cmake make g++ pkg-config freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri)
# Building the Debian package: dpkg-buildflags and dpkg-shlibdeps, and file, with which CPack tells
# which files to ask dpkg-shlibdeps about.
VELK_PACKAGING_PACKAGES=(dpkg-dev file)

# velk_build <dir> [cmake options...]: configures (once) and builds the tree in <dir>.
velk_build() {
    local dir=$1
    shift
    cmake -S "$VELK_ROOT" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$VELK_JOBS"
}

# Starts Xvfb on a free display, exports DISPLAY and stops the server when the shell exits.
velk_start_xvfb() {
    local numfile
    numfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numfile" 2>/dev/null &
    VELK_XVFB_PID=$!
    trap 'kill "$VELK_XVFB_PID" 2>/dev/null' EXIT
    local i
    for i in $(seq 100); do
        [ -s "$numfile" ] && break
        sleep 0.1
    done
    [ -s "$numfile" ] || { echo "velk: Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$(tr -d '[:space:]' <"$numfile")"
    rm -f "$numfile"
}
