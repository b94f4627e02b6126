#!/usr/bin/env bash
# Builds Biometria-<version>-setup.exe from a Windows build folder (scripts/windows-cliente): installs the build into
# <build>/instalacao, lists what it installed for the uninstaller, and runs Debian's makensis. Prints the
# installer's path.
#   windows/instalador/constroi.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
aqui=$(cd "$(dirname "$0")" && pwd)
versao=$(cat "$build/versao.txt")
origem=$build/instalacao
listas=$build/instalador
rm -rf "$origem" "$listas"
mkdir -p "$listas"
# Stripped: the programs, DLLs and plugins lose their symbols and debug information.
cmake --install "$build" --prefix "$origem" --strip >/dev/null
# The uninstaller removes these and nothing else; folders only once empty, deepest first.
(cd "$origem" && find . -type f | LC_ALL=C sort | sed 's|^\./||; s|/|\\|g; s|.*|Delete "$INSTDIR\\&"|') \
    >"$listas/arquivos.nsh"
(cd "$origem" && find . -mindepth 1 -type d | LC_ALL=C sort -r | sed 's|^\./||; s|/|\\|g; s|.*|RMDir "$INSTDIR\\&"|') \
    >"$listas/pastas.nsh"
# The installer tries each of these for writing before it writes any.
(cd "$origem" && find . -type f | LC_ALL=C sort | sed 's|^\./||; s|/|\\|g; s|.*|!insertmacro ConfereGravavel "&"|') \
    >"$listas/gravaveis.nsh"
saida=$build/Biometria-$versao-setup.exe
makensis -V2 -DVERSAO="$versao" -DORIGEM="$origem" -DLISTAS="$listas" -DDEFINICOES="$build/instalador.nsh" \
    -DSAIDA="$saida" "$aqui/Biometria.nsi" >&2
echo "$saida"
