; The installer of the client for Windows (built by windows/instalador/constroi.sh with Debian's makensis).
;   makensis -DVERSAO=1.0 -DORIGEM=<installed folder> -DLISTAS=<folder of arquivos.nsh, pastas.nsh, gravaveis.nsh>
;            -DDEFINICOES=<the build's instalador.nsh: EMPRESA, ICONE> -DSAIDA=<setup.exe>
; Silent: "setup.exe /S", another folder with "/D=C:\Caminho" (last, unquoted). An upgrade installs over the same
; folder. SISTEMA.INI, log.txt and bkpdig are the station's data: the installer never writes them and the uninstaller
; removes only the files it installed, so they stay through both.
;
; An upgrade never leaves a half-old folder: while a program of the installation is open (the client holds the mutex
; below; any running program or loaded DLL cannot be opened for writing) nothing is written. Exit codes: 0 done,
; 1 cancelled by the operator, 2 stopped by an error while writing, 3 the client is open, 4 a file of the installation
; is in use or cannot be written. Each run appends what it did, and why it stopped, to %TEMP%\Biometria-instalacao.log.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "${DEFINICOES}"

!define PRODUTO "Biometria"
!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUTO}"
; Created by Biometria.exe (app/main.cpp) for as long as it runs; Global\ sees a client of any session on the machine.
!define MUTEX_CLIENTE "Global\BiometriaKRV"
!define REGISTRO "$TEMP\${PRODUTO}-instalacao.log"
!define SAIDA_CLIENTE_ABERTO 3
!define SAIDA_ARQUIVO_EM_USO 4

Name "${PRODUTO} ${VERSAO}"
OutFile "${SAIDA}"
; The client keeps its settings, log and backups beside itself: the folder is made writable for the station's users
; below, so an operator without administrator rights can enrol.
InstallDir "$PROGRAMFILES64\${PRODUTO}"
InstallDirRegKey HKLM "Software\${PRODUTO}" "Pasta"
RequestExecutionLevel admin
; A file that cannot be written stops the installation (Retry or Cancel; Cancel when silent) instead of being skipped.
AllowSkipFiles off
VIProductVersion "${VERSAO}.0.0"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUTO}"
VIAddVersionKey /LANG=1046 "CompanyName" "${EMPRESA}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${PRODUTO}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "LegalCopyright" ""

!ifdef ICONE
    !define MUI_ICON "${ICONE}"
    !define MUI_UNICON "${ICONE}"
!endif
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

; ---- The installer's own log and the checks before anything is written, for the installer and the uninstaller.
!macro FuncoesDeConferencia UN
; Registra: appends the text on the stack, with the time, to the log (ANSI, CRLF) and shows it in the details.
Function ${UN}Registra
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    Push $R6
    Push $R7
    DetailPrint "$R0"
    ${GetTime} "" "L" $R1 $R2 $R3 $R4 $R5 $R6 $R7
    ClearErrors
    FileOpen $R4 "${REGISTRO}" a
    ${IfNot} ${Errors}
        FileSeek $R4 0 END
        FileWrite $R4 "$R3-$R2-$R1 $R5:$R6:$R7 $EXEFILE: $R0$\r$\n"
        FileClose $R4
    ${EndIf}
    Pop $R7
    Pop $R6
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd

; ClienteAberto: pushes 1 when a client holds the mutex, 0 otherwise. A mutex of another user's session that this
; account may not open ("access denied") exists all the same.
Function ${UN}ClienteAberto
    Push $0
    Push $1
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX_CLIENTE}") p.r0 ?e'
    Pop $1
    ${If} $0 P<> 0
        System::Call 'kernel32::CloseHandle(p r0)'
        StrCpy $0 1
    ${ElseIf} $1 = 5
        StrCpy $0 1
    ${Else}
        StrCpy $0 0
    ${EndIf}
    Pop $1
    Exch $0
FunctionEnd

; ConfereCliente ACAO: while the client is open, asks the operator to close it (Retry) or gives up (Cancel);
; silent, gives up at once. Giving up logs why and ends with exit code 3, before anything was written.
Function ${UN}ConfereCliente
    Exch $R0
    Push $0
    ${Do}
        Call ${UN}ClienteAberto
        Pop $0
        ${If} $0 = 0
            ${Break}
        ${EndIf}
        ${If} ${Silent}
            Push "O ${PRODUTO} está aberto nesta máquina: $R0 não foi feita e nada foi alterado. Feche o ${PRODUTO} (em todas as sessões) e execute de novo."
            Call ${UN}Registra
            SetErrorLevel ${SAIDA_CLIENTE_ABERTO}
            Quit
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O ${PRODUTO} está aberto nesta máquina.$\r$\n$\r$\nFeche o ${PRODUTO} (em todas as sessões de usuário) e clique em Repetir." IDRETRY continua
        Push "Cancelada com o ${PRODUTO} aberto: $R0 não foi feita e nada foi alterado."
        Call ${UN}Registra
        SetErrorLevel ${SAIDA_CLIENTE_ABERTO}
        Quit
        continua:
    ${Loop}
    Pop $0
    Pop $R0
FunctionEnd
!macroend
!insertmacro FuncoesDeConferencia ""
!insertmacro FuncoesDeConferencia "un."

; Em uso: a program that runs or a DLL that is loaded cannot be opened for writing (nor can a read-only file), so
; each file that the installation would replace is tried first; $R8 collects those that fail.
!macro ConfereGravavel ARQUIVO
    ${If} ${FileExists} "$INSTDIR\${ARQUIVO}"
        ClearErrors
        FileOpen $R9 "$INSTDIR\${ARQUIVO}" a
        ${If} ${Errors}
            StrCpy $R8 "$R8 ${ARQUIVO}"
        ${Else}
            FileClose $R9
        ${EndIf}
    ${EndIf}
!macroend

Function .onInit
    Push "início da instalação da versão ${VERSAO}"
    Call Registra
    Push "a instalação"
    Call ConfereCliente
FunctionEnd

Function un.onInit
    Push "início da desinstalação"
    Call un.Registra
    Push "a desinstalação"
    Call un.ConfereCliente
FunctionEnd

Section "Biometria"
    SetRegView 64
    SetShellVarContext all
    ; The client may have been opened while the folder page was shown.
    Push "a instalação"
    Call ConfereCliente
    ${Do}
        StrCpy $R8 ""
        !include "${LISTAS}/gravaveis.nsh"
        ${If} $R8 == ""
            ${Break}
        ${EndIf}
        ${If} ${Silent}
            Push "Arquivos em uso ou protegidos contra escrita em $INSTDIR:$R8. A instalação não foi feita e nada foi alterado: feche os programas do ${PRODUTO} (enviacomando, pendencias) e execute de novo."
            Call Registra
            SetErrorLevel ${SAIDA_ARQUIVO_EM_USO}
            Quit
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Estes arquivos estão em uso ou protegidos contra escrita:$\r$\n$R8$\r$\n$\r$\nFeche os programas do ${PRODUTO} e clique em Repetir." IDRETRY repete
        Push "Cancelada com arquivos em uso:$R8. Nada foi alterado."
        Call Registra
        SetErrorLevel ${SAIDA_ARQUIVO_EM_USO}
        Quit
        repete:
    ${Loop}

    SetOutPath "$INSTDIR"
    SetOverwrite on
    ; The programs, DLLs, Qt plugins and translations; the station's data is not among them.
    ClearErrors
    File /r "${ORIGEM}/*"
    ${If} ${Errors}
        Push "Erro ao gravar os arquivos em $INSTDIR: a instalação parou."
        Call Registra
        Abort
    ${EndIf}
    WriteUninstaller "$INSTDIR\Desinstalar.exe"

    CreateDirectory "$SMPROGRAMS\${PRODUTO}"
    CreateShortcut "$SMPROGRAMS\${PRODUTO}\${PRODUTO}.lnk" "$INSTDIR\Biometria.exe" "" "$INSTDIR\Biometria.exe" 0
    CreateShortcut "$SMPROGRAMS\${PRODUTO}\Desinstalar ${PRODUTO}.lnk" "$INSTDIR\Desinstalar.exe"

    WriteRegStr HKLM "Software\${PRODUTO}" "Pasta" "$INSTDIR"
    WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayName" "${PRODUTO}"
    WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayVersion" "${VERSAO}"
    WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "Publisher" "${EMPRESA}"
    WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayIcon" '"$INSTDIR\Biometria.exe",0'
    WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\Desinstalar.exe"'
    WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\Desinstalar.exe" /S'
    WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "NoModify" 1
    WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "NoRepair" 1

    ; Users (by its well-known SID, whatever the system's language) may change files in the folder and in what it
    ; holds, as the client writes SISTEMA.INI, log.txt and bkpdig there.
    nsExec::ExecToLog 'icacls "$INSTDIR" /grant *S-1-5-32-545:(OI)(CI)M'
    Pop $0
    ${If} $0 != 0
        DetailPrint "icacls: $0 (a pasta fica com as permissões herdadas)"
    ${EndIf}
    Push "versão ${VERSAO} instalada em $INSTDIR"
    Call Registra
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    ; File by file: what the installer put there, nothing else.
    !include "${LISTAS}/arquivos.nsh"
    !include "${LISTAS}/pastas.nsh"
    ; Run in place ("Desinstalar.exe /S _?=<pasta>", so that the caller waits for it) the uninstaller cannot remove
    ; itself: it goes at the next restart.
    Delete /REBOOTOK "$INSTDIR\Desinstalar.exe"
    ; Removed only when empty: the station's data keeps it.
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${PRODUTO}\${PRODUTO}.lnk"
    Delete "$SMPROGRAMS\${PRODUTO}\Desinstalar ${PRODUTO}.lnk"
    RMDir "$SMPROGRAMS\${PRODUTO}"
    DeleteRegKey HKLM "${CHAVE_DESINSTALAR}"
    DeleteRegKey HKLM "Software\${PRODUTO}"
    Push "desinstalado de $INSTDIR"
    Call un.Registra
SectionEnd
