#!/usr/bin/env bash
# Renders the windows as the Windows build draws them, under Wine, into a folder (docs/windows/ from
# scripts/windows-cliente capturas): real windows on Qt's Windows platform with its default style (windowsvista), on
# the display that scripts/wine-comum.sh starts. The people are the demo company's: the Windows build has no
# generator, so the Linux build's capturas (KRV_BUILD_LINUX, by default build/) writes them to a file.
#   windows/capturas.sh <Windows build folder> <output folder>
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=$1
saida=$2
linux=${KRV_BUILD_LINUX:-$raiz/build}
[[ -n ${DISPLAY:-} ]] || { echo "capturas.sh: sem DISPLAY (o Xvfb de scripts/wine-comum.sh)" >&2; exit 1; }
mkdir -p "$saida"
cmake --build "$linux" --target capturas
pessoas="$build/pessoas-demo.txt"
QT_QPA_PLATFORM=offscreen "$linux/bin/capturas" --pessoas "$pessoas" 2>/dev/null
CAPTURAS_PESSOAS=$(winepath -w "$pessoas") WINEDEBUG=-all wine "$build/bin/capturas.exe" "$(winepath -w "$saida")"
