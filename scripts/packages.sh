#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, plus any named on the
# command line, when they are missing (apt-get, with sudo when not root).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtkmm-3.0-dev libwebkit2gtk-4.1-dev libegl-dev libsqlite3-dev nlohmann-json3-dev libgtest-dev
  librsvg2-bin hunspell-en-us
  fonts-noto-cjk bubblewrap xdg-dbus-proxy
  xvfb xauth openbox x11-utils xdotool libxtst-dev
  clang libclang-rt-14-dev
  desktop-file-utils appstream
  dpkg-dev file lintian man-db
  mutter xwayland dbus-daemon at-spi2-core
  libegl-mesa0 libgl1-mesa-dri sqlite3
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
