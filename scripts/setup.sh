#!/usr/bin/env bash
# Installs everything Tolvarin needs to build, run and test on Debian 12.
# Safe to run again: it only installs what is missing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/scripts/build_env.sh"
. "$here/scripts/phases.sh"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git ca-certificates xz-utils
  nlohmann-json3-dev libicu-dev libcurl4-openssl-dev libssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libmd4c-dev libmd4c-html0-dev
  libzip-dev zipcmp zipmerge ziptool zip unzip
  libpng-dev libsodium-dev libsecret-1-dev libglib2.0-dev
  libpulse-dev pulseaudio pipewire pipewire-pulse wireplumber
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev
  libx11-dev libxtst-dev libxrandr-dev libxcb1-dev libxcb-shm0-dev libwayland-dev
  xvfb xauth dbus-x11 gnome-keyring libgcr-3-dev minisign
  sox libsox-fmt-pulse espeak-ng
  ffmpeg curl ripgrep
  chromium
  libbenchmark-dev googletest libgtest-dev libgmock-dev
  libfdk-aac-dev libbrotli-dev
  xdotool desktop-file-utils librsvg2-bin
  sway mutter grim xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk xwayland gnome-settings-daemon-common
  dconf-service dconf-gsettings-backend
)

# FDK AAC lives in Debian's non-free component. Add a deb822 source for it,
# taking the mirror from the machine's own Debian source rather than naming one.
ensure_non_free() {
  if apt-cache policy libfdk-aac-dev 2>/dev/null | grep -q 'Candidate: [0-9]'; then
    return 0
  fi
  local target=/etc/apt/sources.list.d/tolvarin-non-free.sources
  local uri="" suites="" signed=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # First stanza whose URIs point at the main archive (not the security one).
    eval "$(awk '
      BEGIN { RS=""; FS="\n" }
      {
        u=""; s=""; k="";
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/)      { u = $i; sub(/^URIs:[ \t]*/, "", u) }
          if ($i ~ /^Suites:/)    { s = $i; sub(/^Suites:[ \t]*/, "", s) }
          if ($i ~ /^Signed-By:/) { k = $i; sub(/^Signed-By:[ \t]*/, "", k) }
        }
        if (u != "" && u !~ /security/ && s !~ /security/) {
          printf "uri=%c%s%c; suites=%c%s%c; signed=%c%s%c\n", 39, u, 39, 39, s, 39, 39, k, 39
          exit
        }
      }' /etc/apt/sources.list.d/debian.sources)"
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri="$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)"
    suites="$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $(i+1); exit } }' /etc/apt/sources.list)"
  fi
  if [ -z "$uri" ]; then
    echo "setup: cannot find the Debian mirror in the apt sources; add the non-free component by hand" >&2
    exit 1
  fi
  [ -n "$suites" ] || suites="bookworm"
  [ -n "$signed" ] || signed="/usr/share/keyrings/debian-archive-keyring.gpg"
  {
    echo "Types: deb"
    echo "URIs: $uri"
    echo "Suites: $suites"
    echo "Components: non-free"
    echo "Signed-By: $signed"
  } | $SUDO tee "$target" >/dev/null
  $SUDO apt-get update -qq
}

phase_begin packages
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js with npm builds the front-end and fetches whisper.cpp; a machine that
# already has a Node.js (with its own npm) keeps it.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  ensure_non_free
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

phase_end

phase_begin sources
"$here/scripts/fetch_whisper.sh"
"$here/scripts/fetch_llama.sh"
# The front-end's packages from its lock file, when node_modules is missing or
# older than the lock; the npm cache lives outside the clone.
if [ ! -f "$here/frontend/node_modules/.package-lock.json" ] ||
   [ "$here/frontend/package-lock.json" -nt "$here/frontend/node_modules/.package-lock.json" ]; then
  (cd "$here/frontend" &&
    npm_config_cache="${XDG_CACHE_HOME:-$HOME/.cache}/tolvarin-build/npm" npm ci --no-audit --no-fund)
fi
phase_end
