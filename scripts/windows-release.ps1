<#
.SYNOPSIS
    Builds the client on Windows and leaves a release folder that runs on a machine without development tools.
.DESCRIPTION
    Configures and builds with one of the presets of CMakePresets.json (the libraries come from vcpkg.json through
    VCPKG_ROOT), installs into the release folder, where windeployqt adds the Qt runtime and vcpkg the DLLs of the
    other libraries, and copies the scanner vendor's UFScanner.dll and UFMatcher.dll beside the program when their
    folder is given.
.EXAMPLE
    powershell -ExecutionPolicy Bypass -File scripts\windows-release.ps1 -Preset msvc -PastaDoLeitor C:\Suprema\bin\x64
#>
param(
    [ValidateSet('msvc', 'msvc-x86', 'msvc-ninja', 'mingw')]
    [string]$Preset = 'msvc',
    [string]$Destino = '',
    [string]$PastaDoLeitor = ''
)
$ErrorActionPreference = 'Stop'
$raiz = Split-Path -Parent $PSScriptRoot
Set-Location $raiz
if (-not $env:VCPKG_ROOT) {
    throw 'VCPKG_ROOT não está definido: aponte-o para a pasta do vcpkg (git clone https://github.com/microsoft/vcpkg; .\vcpkg\bootstrap-vcpkg.bat).'
}
if (-not $Destino) { $Destino = Join-Path $raiz "out\Biometria-$Preset" }

cmake --preset $Preset
if ($LASTEXITCODE) { exit $LASTEXITCODE }
cmake --build --preset $Preset --target Biometria
if ($LASTEXITCODE) { exit $LASTEXITCODE }
cmake --install (Join-Path $raiz "out\build\$Preset") --config RelWithDebInfo --prefix $Destino
if ($LASTEXITCODE) { exit $LASTEXITCODE }

if ($PastaDoLeitor) {
    foreach ($dll in 'UFScanner.dll', 'UFMatcher.dll') {
        Copy-Item -Force (Join-Path $PastaDoLeitor $dll) $Destino
    }
}
Write-Host "Pasta de distribuição: $Destino"
Write-Host 'Copie a pasta inteira para uma pasta em que o operador possa gravar (por exemplo C:\Biometria).'
