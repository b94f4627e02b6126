#!/usr/bin/env bash
# Renders the windows as the Windows build draws them, under Wine, into a folder (docs/windows/ from
# scripts/windows-cliente capturas): the Windows programs' own text and image code, with Qt's "windows" style on the
# offscreen platform. Qt's Windows platform under Wine on Xvfb fails to create the fixed-size dialogs
# (CreateWindowEx), so it is not used here.
#   windows/capturas.sh <Windows build folder> <output folder>
set -euo pipefail
build=$1
saida=$2
mkdir -p "$saida"
WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/dejavu WINEDEBUG=-all \
    wine "$build/bin/capturas.exe" -style windows "$(winepath -w "$saida")"
