#!/usr/bin/env bash
# Checks the installer under Wine, in a fresh prefix of its own, on the display that scripts/wine-comum.sh started:
# - a silent install into an accented folder: the programs, stripped, with their icon, version and manifest; the
#   shortcuts and the "Apps and features" entry with the icon;
# - the road of tests/windows/estacao.sh run from the installed place (signs in, searches, enrols);
# - the upgrade refused, with nothing replaced, while the client (Biometria.exe itself) is open and while another
#   file of the installation is in use, each with its exit code and its reason in the installer's log; the uninstaller
#   refused the same way while the client is open; interactive, the question to close the client, cancelled, then
#   repeated until the client is closed, and the installation after it;
# - the upgrade once they are closed, which replaces every file and keeps SISTEMA.INI, log.txt and bkpdig byte for
#   byte;
# - the documented silent uninstall ("Desinstalar.exe /S _?=<pasta>"), which returns only once it has removed the
#   programs, the shortcuts and the registry entries, and keeps that data.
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
auxiliar=$build/bin/auxiliar_instalador.exe
mutex='Global\BiometriaKRV'

falhas=0
confere() { # condition description
    if eval "$1"; then echo "ok: $2"; else echo "FALHOU: $2"; falhas=$((falhas + 1)); fi
}
instalados=(Biometria.exe enviacomando.exe pendencias.exe Qt6Core.dll Qt6Widgets.dll Qt6Svg.dll libcurl.dll
            libxml2.dll libstdc++-6.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll
            iconengines/qsvgicon.dll translations/qtbase_pt_BR.qm qt.conf Desinstalar.exe)
# The host of 32-bit scanner libraries.
instalados+=(leitor32.exe)
todos_instalados() { local f; for f in "${instalados[@]}"; do [[ -f $pasta/$f ]] || { echo "  falta $f"; return 1; }; done; }
nenhum_instalado() { # files that may stay
    local f
    for f in "${instalados[@]}"; do
        [[ " $* " == *" $f "* || ! -e $pasta/$f ]] || { echo "  ficou $f"; return 1; }
    done
}
# Every file of the build's installed folder, as the installed copy holds it.
mapfile -t arquivos < <(cd "$build/instalacao" && find . -type f | LC_ALL=C sort)
programas() { (cd "$pasta" && sha256sum "${arquivos[@]}"); }
novos=$(cd "$build/instalacao" && sha256sum "${arquivos[@]}")
dados() { (cd "$pasta" && find SISTEMA.INI log.txt bkpdig -type f -exec sha256sum {} + | LC_ALL=C sort); }
registro() { # the installer's log, as text
    local f
    f=$(find "$WINEPREFIX/drive_c/users" -name Biometria-instalacao.log -print -quit)
    [[ -n $f ]] && iconv -f WINDOWS-1252 -t UTF-8 "$f"
}
# roda PROGRAM ARGS...: runs a Windows program to its end; its exit code in $rc.
roda() { set +e; wine "$@" </dev/null; rc=$?; set -e; }

roda "$instalador" /S "/D=$pasta_win"
wineserver -w
confere '((rc == 0))' "instalação silenciosa: código $rc"
confere todos_instalados "instalação silenciosa em $pasta_win"
confere '[[ -f "$menu/Biometria.lnk" && -f "$menu/Desinstalar Biometria.lnk" ]]' "atalhos no menu Iniciar"
confere 'wine reg query "$chave" /v QuietUninstallString /reg:64 2>/dev/null | grep -q "Desinstalar.exe"' \
    "desinstalação registrada"
confere 'registro | grep -q "versão .* instalada em"' "o registro do instalador anota a instalação"
echo "pasta instalada: $(du -sk "$pasta" | cut -f1) KiB"

# The installed programs as Windows reads them: icon, version information, manifest, no debug information; the
# shortcut and "Apps and features" show the client's icon.
confere 'python3 "$raiz/windows/recursos/confere.py" --sem-depuracao "$pasta/Biometria.exe" "$pasta/enviacomando.exe" \
             "$pasta/pendencias.exe" | grep -v "^ok"; (("${PIPESTATUS[0]}" == 0))' \
    "ícone, versão e manifesto dos programas instalados, sem depuração"
confere 'python3 "$raiz/windows/recursos/confere.py" --sem-depuracao-apenas $(find "$pasta" -name "*.dll") |
             grep -v "^ok"; (("${PIPESTATUS[0]}" == 0))' "DLLs e plugins instalados sem depuração"
confere 'wine reg query "$chave" /v DisplayIcon /reg:64 2>/dev/null | grep -q "Biometria.exe\",0"' \
    "\"Aplicativos e recursos\" com o ícone do Biometria.exe"
# Shell link: flag HasIconLocation (0x40), and the icon's place names the client.
confere 'python3 - "$menu/Biometria.lnk" <<"FIM"
import struct, sys
d = open(sys.argv[1], "rb").read()
sys.exit(0 if struct.unpack_from("<I", d, 0x14)[0] & 0x40 and "Biometria.exe".encode("utf-16-le") in d else 1)
FIM' "atalho do menu Iniciar com o ícone do Biometria.exe"

# The client from the installed place, against the reference server: sign-in, search, enrolment.
confere 'bash "$raiz/tests/windows/estacao.sh" "$build/bin/tst_estacao.exe" "$linux" "$build/estacao-instalada" "$pasta"' \
    "o cliente instalado entra, pesquisa e cadastra"
rm -f "$pasta/tst_estacao.exe" "$pasta/Qt6Test.dll"
confere '[[ $(dados | grep -c bkpdig) -ge 1 ]]' "dados da estação: SISTEMA.INI, log.txt e um backup"

# An older installation, as far as the check can tell: every installed file one line longer.
for f in "${arquivos[@]}"; do printf '\nversao-antiga\n' >>"$pasta/$f"; done
antigos=$(programas)

# The client open: the installer and the uninstaller refuse, and nothing changes.
pid_win=$(winepath -w "$build/processo.pid")
wine "$auxiliar" abre "$pid_win" "$pasta_win\\Biometria.exe" </dev/null
confere 'wine "$auxiliar" espera "$mutex" 30000' "o cliente aberto tem o mutex $mutex"
roda "$instalador" /S "/D=$pasta_win"
confere '((rc == 3))' "atualização com o cliente aberto: código $rc (3)"
confere '[[ $(programas) == "$antigos" ]]' "com o cliente aberto nenhum arquivo foi trocado"
confere 'registro | grep -q "O Biometria está aberto nesta máquina: a instalação não foi feita"' \
    "o registro do instalador diz por que parou"
roda "$pasta/Desinstalar.exe" /S "_?=$pasta_win"
confere '((rc == 3))' "desinstalação com o cliente aberto: código $rc (3)"
confere '[[ $(programas) == "$antigos" && -f $pasta/Desinstalar.exe ]]' "com o cliente aberto nada foi removido"

# Interactive with the client open, the operator's answers given through the dialogs' buttons: the installer asks to
# close the client; Cancelar leaves everything as it was (code 3); Repetir asks again while the client is still open,
# and goes on once it is closed, to the folder page and the installation, which replaces every file.
interativo() {
    (set +e; wine "$instalador" "/D=$pasta_win" </dev/null >/dev/null 2>&1; echo $? >"$build/interativo.rc") &
    interativo_pid=$!
}
clica() { wine "$auxiliar" clica "$1" 60000 </dev/null; }
interativo
confere 'clica Cancelar | grep -q "O Biometria está aberto nesta máquina"' \
    "interativa com o cliente aberto: pede para fechá-lo"
wait "$interativo_pid"
confere '[[ $(cat "$build/interativo.rc") == 3 && $(programas) == "$antigos" ]]' \
    "interativa cancelada: código $(cat "$build/interativo.rc") (3), nenhum arquivo trocado"
interativo
confere 'clica Repetir | grep -q "O Biometria está aberto" &&
         wine "$auxiliar" mostra Repetir 60000 </dev/null | grep -q "O Biometria está aberto"' \
    "interativa: Repetir com o cliente ainda aberto pergunta de novo"
confere '[[ $(programas) == "$antigos" ]]' "interativa: nenhum arquivo trocado enquanto pergunta"
confere 'wine "$auxiliar" termina "$pid_win"' "o cliente fechado"
confere 'wine "$auxiliar" espera-fim "$mutex" 30000' "o cliente fechado soltou o mutex"
confere 'clica Repetir >/dev/null && clica Instalar >/dev/null && clica Fechar >/dev/null' \
    "interativa: Repetir com o cliente fechado segue para a pasta e instala"
wait "$interativo_pid"
confere '[[ $(cat "$build/interativo.rc") == 0 && $(programas) == "$novos" ]]' \
    "interativa concluída: código $(cat "$build/interativo.rc"), todos os arquivos trocados"
for f in "${arquivos[@]}"; do printf '\nversao-antiga\n' >>"$pasta/$f"; done
antigos=$(programas)

# Another program of the installation holding a file: nothing written, exit code 4, the file named in the log.
wine "$auxiliar" abre "$pid_win" "$(winepath -w "$auxiliar")" segura "$pasta_win\\enviacomando.exe" \
    'Local\KrvSeguraArquivo' </dev/null
confere 'wine "$auxiliar" espera "Local\\KrvSeguraArquivo" 30000' "enviacomando.exe em uso"
roda "$instalador" /S "/D=$pasta_win"
confere '((rc == 4))' "atualização com um arquivo em uso: código $rc (4)"
confere '[[ $(programas) == "$antigos" ]]' "com um arquivo em uso nenhum arquivo foi trocado"
confere 'registro | grep -q "Arquivos em uso .* enviacomando.exe"' "o registro do instalador nomeia o arquivo em uso"
confere 'wine "$auxiliar" termina "$pid_win"' "enviacomando.exe liberado"
wineserver -w

antes=$(dados)
roda "$instalador" /S "/D=$pasta_win"
wineserver -w
confere '((rc == 0))' "atualização com tudo fechado: código $rc"
confere '[[ $(programas) == "$novos" ]]' "a atualização trocou todos os arquivos"
confere '[[ $(dados) == "$antes" ]]' "a atualização manteve SISTEMA.INI, log.txt e bkpdig"

# The documented silent uninstall returns when it is done: no wait for Wine's other processes before the checks.
roda "$pasta/Desinstalar.exe" /S "_?=$pasta_win"
confere '((rc == 0))' "desinstalação silenciosa: código $rc"
confere 'nenhum_instalado Desinstalar.exe' "a desinstalação silenciosa removeu os programas antes de terminar"
confere '[[ ! -e "$menu" ]]' "desinstalação removeu os atalhos"
confere '! wine reg query "$chave" /reg:64 >/dev/null 2>&1' "desinstalação removeu o registro"
confere '[[ $(dados) == "$antes" ]]' "a desinstalação manteve SISTEMA.INI, log.txt e bkpdig"
# The README's last step: the uninstaller itself, which could not remove itself while it ran.
rm -f "$pasta/Desinstalar.exe"
confere nenhum_instalado "só os dados da estação ficaram na pasta"
wineserver -k >/dev/null 2>&1 || true

((falhas == 0)) || { echo "instalador: $falhas falha(s)"; exit 1; }
echo "instalador: tudo certo"
