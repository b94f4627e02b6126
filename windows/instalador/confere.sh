#!/usr/bin/env bash
# Checks the installer under Wine, in a fresh prefix of its own: a silent install into an accented folder; the road of
# tests/windows/estacao.sh run from the installed place (signs in, searches, enrols); the installer run again over it
# (an upgrade), which keeps SISTEMA.INI, log.txt and bkpdig byte for byte; a silent uninstall that removes the
# programs, the shortcuts and the registry entries and keeps that data.
#   windows/instalador/confere.sh <Windows build folder> <Linux bin folder>
set -euo pipefail
build=$(cd "$1" && pwd)
linux=$2
aqui=$(cd "$(dirname "$0")" && pwd)
raiz=$(cd "$aqui/../.." && pwd)

instalador=$(bash "$aqui/constroi.sh" "$build")
echo "instalador: $(basename "$instalador"), $(du -k "$instalador" | cut -f1) KiB"

export WINEPREFIX=$build/prefixo-instalador
wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wine wineboot -i </dev/null >/dev/null 2>&1
# No blank in the name: NSIS takes /D= only unquoted, and Wine quotes an argument with blanks.
pasta_win='C:\Ponto\Instalação_Biometria'
pasta="$WINEPREFIX/drive_c/Ponto/Instalação_Biometria"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Biometria"
chave='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Biometria'

falhas=0
confere() { # condition description
    if eval "$1"; then echo "ok: $2"; else echo "FALHOU: $2"; falhas=$((falhas + 1)); fi
}
instalados=(Biometria.exe enviacomando.exe pendencias.exe Qt6Core.dll Qt6Widgets.dll Qt6Svg.dll libcurl.dll
            libxml2.dll libstdc++-6.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll
            iconengines/qsvgicon.dll translations/qtbase_pt_BR.qm qt.conf Desinstalar.exe)
todos_instalados() { local f; for f in "${instalados[@]}"; do [[ -f $pasta/$f ]] || { echo "  falta $f"; return 1; }; done; }
nenhum_instalado() { local f; for f in "${instalados[@]}"; do [[ ! -e $pasta/$f ]] || { echo "  ficou $f"; return 1; }; done; }

wine "$instalador" /S "/D=$pasta_win" </dev/null
wineserver -w
confere todos_instalados "instalação silenciosa em $pasta_win"
confere '[[ -f "$menu/Biometria.lnk" && -f "$menu/Desinstalar Biometria.lnk" ]]' "atalhos no menu Iniciar"
confere 'wine reg query "$chave" /v QuietUninstallString /reg:64 2>/dev/null | grep -q "Desinstalar.exe"' \
    "desinstalação registrada"
echo "pasta instalada: $(du -sk "$pasta" | cut -f1) KiB"

# The client from the installed place, against the reference server: sign-in, search, enrolment.
confere 'bash "$raiz/tests/windows/estacao.sh" "$build/bin/tst_estacao.exe" "$linux" "$build/estacao-instalada" "$pasta"' \
    "o cliente instalado entra, pesquisa e cadastra"
rm -f "$pasta/tst_estacao.exe" "$pasta/Qt6Test.dll"
dados() { (cd "$pasta" && find SISTEMA.INI log.txt bkpdig -type f -exec sha256sum {} + | LC_ALL=C sort); }
antes=$(dados)
confere '[[ $(grep -c bkpdig <<<"$antes") -ge 1 ]]' "dados da estação: SISTEMA.INI, log.txt e um backup"

wine "$instalador" /S "/D=$pasta_win" </dev/null
wineserver -w
confere todos_instalados "atualização sobre a instalação"
confere '[[ $(dados) == "$antes" ]]' "a atualização manteve SISTEMA.INI, log.txt e bkpdig"

wine "$pasta/Desinstalar.exe" /S </dev/null
wineserver -w
confere nenhum_instalado "desinstalação silenciosa removeu os programas"
confere '[[ ! -e "$menu" ]]' "desinstalação removeu os atalhos"
confere '! wine reg query "$chave" /reg:64 >/dev/null 2>&1' "desinstalação removeu o registro"
confere '[[ $(dados) == "$antes" ]]' "a desinstalação manteve SISTEMA.INI, log.txt e bkpdig"
wineserver -k >/dev/null 2>&1 || true

((falhas == 0)) || { echo "instalador: $falhas falha(s)"; exit 1; }
echo "instalador: tudo certo"
