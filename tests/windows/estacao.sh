#!/usr/bin/env bash
# The road of a Windows station under Wine (see tst_estacao.cpp): a demo company on the reference server built for
# Linux, the program installed into "Instalação Biometria" with the DLLs of its build folder, the stand-in scanner in
# "Leitor ação" on PATH and a library that must not load in the current folder.
#   estacao.sh <tst_estacao.exe> <Linux bin folder> <work folder> [installed folder]
# With an installed folder (the installer's check) the program runs from there, beside what the installer put
# there; the test's own pieces (the program and Qt Test) are added to it. The windows are real ones, on Qt's Windows
# platform with its default style: expects WINEPREFIX, DISPLAY and a UTF-8 locale (scripts/windows-cliente sets them).
set -euo pipefail
programa=$1 linux=$2 trabalho=$3
bin=$(dirname "$programa")

rm -rf "$trabalho"
mkdir -p "$trabalho/servidor" "$trabalho/atual"
instalacao=${4:-"$trabalho/Instalação Biometria"}
leitor="$trabalho/Leitor ação"
mkdir -p "$instalacao" "$leitor"

documento=12345678000199
porta=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$linux/syncadmin" gera-config "$trabalho/servidor" "$documento" "$porta" >/dev/null
"$linux/syncadmin" -c "$trabalho/servidor/syncserver.ini" demo "$documento" 200 operador >/dev/null
printf 'E9001;Açucena Lopes Peçanha;Analista de RH\n' >"$trabalho/servidor/pessoas.csv"
"$linux/syncadmin" -c "$trabalho/servidor/syncserver.ini" importa "$documento" "$trabalho/servidor/pessoas.csv" >/dev/null
senha=$(head -c 12 /dev/urandom | base64 | tr -d '+/=' | cut -c1-10)
printf '%s\n' "$senha" | "$linux/syncadmin" -c "$trabalho/servidor/syncserver.ini" operador "$documento" operador >/dev/null

"$linux/syncserver" "$trabalho/servidor/syncserver.ini" >"$trabalho/servidor/syncserver.log" 2>&1 &
servidor=$!
trap 'kill "$servidor" 2>/dev/null; wait "$servidor" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -q ouvindo "$trabalho/servidor/syncserver.log" && break
    kill -0 "$servidor" 2>/dev/null || { cat "$trabalho/servidor/syncserver.log" >&2; exit 1; }
    sleep 0.1
done

# The installed folder: the program with the DLLs and plugins of the build folder, and the settings that
# gera-config wrote for this server (DEBUG on, so log.txt is written there too).
cp "$programa" "$instalacao/"
if [[ -n ${4:-} ]]; then
    cp "$bin/Qt6Test.dll" "$instalacao/"
else
    cp "$bin"/*.dll "$instalacao/"
    rm -f "$instalacao/UFScanner.dll" "$instalacao/UFMatcher.dll"
    for sub in platforms styles imageformats iconengines; do cp -r "$bin/$sub" "$instalacao/"; done
fi
sed 's/^DEBUG=0/DEBUG=1/' "$trabalho/servidor/SISTEMA.INI" >"$instalacao/SISTEMA.INI"
cp "$bin/UFScanner.dll" "$bin/UFMatcher.dll" "$leitor/"
# The current folder holds a scanner library that cannot capture: loading it would fail the enrolment.
cp "$bin/sem-captura/UFScanner.dll" "$trabalho/atual/"

cd "$trabalho/atual"
export WINEPATH
WINEPATH=$(winepath -w "$leitor")
export KRV_ESTACAO_LOGIN=operador KRV_ESTACAO_SENHA=$senha KRV_ESTACAO_PESSOA=acucena
export KRV_ESTACAO_NOME="Açucena Lopes Peçanha" KRV_ESTACAO_LEITOR=$WINEPATH
export UFS_CENARIO=$trabalho/cenario.txt
printf 'qualidade = 91, 95\n' >"$UFS_CENARIO"
UFS_CENARIO=$(winepath -w "$UFS_CENARIO")
[[ -n ${DISPLAY:-} ]] || { echo "estacao.sh: sem DISPLAY (o Xvfb de scripts/wine-comum.sh)" >&2; exit 1; }
WINEQT_FORCE_STDERR_LOGGING=1 WINEDEBUG=-all wine "$instalacao/$(basename "$programa")"
# The diagnostic log beside the program (Windows-1252) recorded the send.
if ! iconv -f WINDOWS-1252 -t UTF-8 "$instalacao/log.txt" | grep -q "Retorno: 100"; then
    echo "log.txt sem o envio esperado" >&2
    exit 1
fi
