; The installer of the client for Windows (built by windows/instalador/constroi.sh with Debian's makensis).
;   makensis -DVERSAO=1.0 -DORIGEM=<installed folder> -DLISTAS=<folder of arquivos.nsh, pastas.nsh> -DSAIDA=<setup.exe>
; Silent: "setup.exe /S", another folder with "/D=C:\Caminho" (last, unquoted). An upgrade installs over the same
; folder. SISTEMA.INI, log.txt and bkpdig are the station's data: the installer never writes them and the uninstaller
; removes only the files it installed, so they stay through both.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define PRODUTO "Biometria"
!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUTO}"

Name "${PRODUTO} ${VERSAO}"
OutFile "${SAIDA}"
; The client keeps its settings, log and backups beside itself: the folder is made writable for the station's users
; below, so an operator without administrator rights can enrol.
InstallDir "$PROGRAMFILES64\${PRODUTO}"
InstallDirRegKey HKLM "Software\${PRODUTO}" "Pasta"
RequestExecutionLevel admin
VIProductVersion "${VERSAO}.0.0"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUTO}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${PRODUTO}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "LegalCopyright" ""

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

Section "Biometria"
    SetRegView 64
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    ; The programs, DLLs, Qt plugins and translations; the station's data is not among them.
    File /r "${ORIGEM}/*"
    WriteUninstaller "$INSTDIR\Desinstalar.exe"

    CreateDirectory "$SMPROGRAMS\${PRODUTO}"
    CreateShortcut "$SMPROGRAMS\${PRODUTO}\${PRODUTO}.lnk" "$INSTDIR\Biometria.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUTO}\Desinstalar ${PRODUTO}.lnk" "$INSTDIR\Desinstalar.exe"

    WriteRegStr HKLM "Software\${PRODUTO}" "Pasta" "$INSTDIR"
    WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayName" "${PRODUTO}"
    WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayVersion" "${VERSAO}"
    WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\Biometria.exe"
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
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    ; File by file: what the installer put there, nothing else.
    !include "${LISTAS}/arquivos.nsh"
    !include "${LISTAS}/pastas.nsh"
    Delete "$INSTDIR\Desinstalar.exe"
    ; Removed only when empty: the station's data keeps it.
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${PRODUTO}\${PRODUTO}.lnk"
    Delete "$SMPROGRAMS\${PRODUTO}\Desinstalar ${PRODUTO}.lnk"
    RMDir "$SMPROGRAMS\${PRODUTO}"
    DeleteRegKey HKLM "${CHAVE_DESINSTALAR}"
    DeleteRegKey HKLM "Software\${PRODUTO}"
SectionEnd
