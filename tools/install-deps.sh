#!/bin/sh
# Installs what building, running and testing need on Debian 12 (as root).
set -eu
packages="cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libcups2-dev libbenchmark-dev
  fonts-liberation fontconfig locales
  xvfb xauth xdotool x11-utils imagemagick libx11-dev libxcb1-dev
  cups cups-client cups-bsd cups-filters poppler-utils ghostscript enscript
  clang libclang-rt-14-dev util-linux"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
fi
# The date-time tests read these regional settings.
for l in en_US.UTF-8 fr_FR.UTF-8 de_DE.UTF-8; do
  if ! locale -a 2>/dev/null | grep -qi "^$(echo "$l" | sed 's/UTF-8/utf8/')\$"; then
    sed -i -E "s/^# *($l)/\\1/" /etc/locale.gen
    need_gen=1
  fi
done
[ -z "${need_gen:-}" ] || locale-gen >/dev/null
