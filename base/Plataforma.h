#pragma once

#include <cstdint>
#include <string>

// The few places where the client differs between Windows and POSIX systems.
namespace plataforma {

// The platform's path separator: '\\' on Windows, '/' elsewhere.
char Separador() noexcept;

// The folder of the running executable, ending in exactly one separator.
std::string PastaDoExecutavel();

// The file name of the running executable, without its folder.
std::string NomeDoExecutavel();

// Appends one separator unless the path already ends in one (either kind on Windows).
std::string ComSeparadorFinal(std::string pasta);

struct Separadores
{
    char data = '/';
    char hora = ':';
};

// The date and time separators of the user's regional settings on Windows; '/' and ':' elsewhere.
Separadores SeparadoresRegionais();

struct DataHora
{
    int ano, mes, dia, hora, minuto, segundo, milissegundo;
};

DataHora AgoraLocal();
// The same instant as the local time the operator sees and in UTC.
void AgoraLocalEUtc(DataHora& local, DataHora& utc);

// This computer's name in UTF-8 (the NetBIOS name on Windows, the host name elsewhere); empty when the system will not
// tell.
std::string NomeDoComputador();

// The system's text, in UTF-8, for the code of a failed system call: GetLastError() on Windows, errno elsewhere.
std::string TextoDoErro(int codigo);

// The C library's text, in UTF-8, for an errno value (what _open, _write and fopen set on Windows too).
std::string TextoDoErrno(int codigo);

// A path in the system's narrow encoding (the ANSI code page on Windows), as UTF-8 for a message.
std::string CaminhoParaUtf8(const std::string& caminho);

#ifdef _WIN32
// A path in the ANSI code page (as the narrow calls and LoadLibraryExA take it), widened for the wide calls.
std::wstring CaminhoLargo(const std::string& caminho);
#endif

} // namespace plataforma
