#!/usr/bin/env bash
# Renders the windows as the Windows build draws them (Qt's Windows platform and style, under Wine on Xvfb) into a
# folder (docs/windows/ from scripts/windows-cliente capturas).
#   windows/capturas.sh <Windows build folder> <output folder>
set -euo pipefail
build=$1
saida=$2
mkdir -p "$saida"
# A Wine session started without a display cannot open windows on Xvfb: a new one starts under xvfb-run.
wineserver -k >/dev/null 2>&1 || true
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    env WINEDEBUG=-all WINEQT_FORCE_STDERR_LOGGING=1 wine "$build/bin/capturas.exe" "$(winepath -w "$saida")"
wineserver -k >/dev/null 2>&1 || true
ls "$saida"
