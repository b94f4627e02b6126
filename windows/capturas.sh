#!/usr/bin/env bash
# Renders the windows as the Windows build draws them, under Wine, into a folder (docs/windows/ from
# scripts/windows-cliente capturas): real windows on Qt's Windows platform with its default style (windowsvista), on
# the display that scripts/wine-comum.sh starts.
#   windows/capturas.sh <Windows build folder> <output folder>
set -euo pipefail
build=$1
saida=$2
[[ -n ${DISPLAY:-} ]] || { echo "capturas.sh: sem DISPLAY (o Xvfb de scripts/wine-comum.sh)" >&2; exit 1; }
mkdir -p "$saida"
WINEDEBUG=-all wine "$build/bin/capturas.exe" "$(winepath -w "$saida")"
