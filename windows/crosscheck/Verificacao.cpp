// The Windows side of the Qt-free core, run on Windows or under Wine: the executable's folder, the settings store,
// the log and the backup records on Windows paths, the folding and Base64 of the envelope, and the scanner binding
// over the stand-in libraries loaded as UFScanner.dll and UFMatcher.dll. Prints "N passed, M failed" and exits non-zero
// on a failure.
//
// Environment: KRV_SEPARADORES, the date and time separators that the user's regional settings give (two
// characters, "/:" when unset); KRV_PASTA_ESPERADA, the folder of this program as Windows names it, when known.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "ArquivoAberto.h"
#include "Arquivos.h"
#include "Biometria.h"
#include "Cadastro.h"
#include "Envelope.h"
#include "IniFile.h"
#include "Log.h"
#include "Plataforma.h"
#include "Texto.h"
#include "uBase64.h"

namespace {

// Changed only by Confere. main compares g_falharam before and after a group to tell whether that
// group failed.
int g_passaram = 0;
int g_falharam = 0;

// Makes control characters and accented bytes readable in a terminal: a CRLF prints as \x0D\x0A,
// and the Windows-1252 byte for é as \xE9.
std::string Visivel(std::string_view s)
{
    std::string r;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            r.push_back(c);
        } else {
            char hexa[8];
            std::snprintf(hexa, sizeof hexa, "\\x%02X", b);
            r.append(hexa);
        }
    }
    return r;
}

// A success is silent and a failure prints one line, but neither stops the caller: a group runs on
// after a failed check, so code that depends on the check must test the condition again.
void Confere(bool ok, std::string_view oQue, std::string_view detalhe = {})
{
    if (ok) {
        ++g_passaram;
        return;
    }
    ++g_falharam;
    std::printf("FALHOU: %.*s", static_cast<int>(oQue.size()), oQue.data());
    if (!detalhe.empty()) {
        std::printf(" [%s]", Visivel(detalhe).c_str());
    }
    std::printf("\n");
}

// Compares byte for byte; on failure the detail shows what was obtained first and what was
// expected second.
void ConfereIgual(std::string_view obtido, std::string_view esperado, std::string_view oQue)
{
    Confere(obtido == esperado, oQue, std::string(obtido) + " <> " + std::string(esperado));
}

// The lead byte tells how many continuation bytes must follow. C3 A7 passes, while the
// Windows-1252 pair E7 E3 fails, because E7 announces two continuation bytes and E3 is not one.
// This is how the checks below tell converted messages from raw ones.
bool Utf8Valido(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = -1;
        if (b < 0x80) {
            extra = 0;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
        }
        // Refuses a byte that cannot start a character, and a character cut off by the end of the
        // text: a lone C3 has 1 byte left and needs more than 1. It also keeps the loop below
        // inside the text.
        if (extra < 0 || s.size() - i <= static_cast<std::size_t>(extra)) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            // A continuation byte has 10 as its top two bits.
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// True for folders as well as for files.
bool Existe(const std::string& caminho)
{
    return GetFileAttributesA(caminho.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Windows refuses to delete a read-only file, so the attribute is cleared first. A file that does
// not exist is passed over in silence, which lets the groups call this before they start.
void Apaga(const std::string& caminho)
{
    SetFileAttributesA(caminho.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(caminho.c_str());
}

// A failed read is not reported here; it shows in the comparison that the caller makes with the
// bytes.
std::string Conteudo(const std::string& caminho)
{
    std::string bytes;
    arquivos::LeTudo(caminho, bytes);
    return bytes;
}

// The message of the std::runtime_error that the call throws; empty when it throws nothing.
template <typename F> std::string ErroDe(F&& f)
{
    // Other kinds of exception are not caught here: they leave the group and are counted as a
    // failure in main.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

// Expects the program in a folder on a lettered drive: a network share fails the first check, and
// so does a drive's root, as "C:\" has only 3 characters.
void VerificaPasta()
{
    const std::string pasta = plataforma::PastaDoExecutavel();
    Confere(pasta.size() >= 4 && pasta[1] == ':' && pasta[2] == '\\', "PastaExecutavel é um caminho do Windows", pasta);
    Confere(!pasta.empty() && pasta.back() == '\\' && pasta[pasta.size() - 2] != '\\',
            "PastaExecutavel termina em exatamente uma barra invertida", pasta);
    Confere(Existe(pasta + plataforma::NomeDoExecutavel()), "PastaExecutavel + o nome do programa existe",
            pasta + plataforma::NomeDoExecutavel());
    if (const char* esperada = std::getenv("KRV_PASTA_ESPERADA")) {
        // Compared without regard to case, since Windows may spell the same folder either way.
        Confere(lstrcmpiA(pasta.c_str(), esperada) == 0, "PastaExecutavel é a pasta do programa",
                pasta + " <> " + esperada);
    }
    char atual[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, atual);
    // A precondition of the run: start the program from another folder. If the two were the same,
    // code that wrongly used the current folder would pass too. The separator is added so that
    // both sides have the same form.
    Confere(lstrcmpiA(plataforma::ComSeparadorFinal(atual).c_str(), pasta.c_str()) != 0,
            "a pasta atual difere da do programa (senão a verificação nada prova)", atual);

    struct Caso
    {
        const char* entrada;
        const char* esperado;
    };
    // A separator is added only when none is there, and a forward slash counts as one. The last
    // case is a network share without a final separator.
    const Caso casos[] = {
        {"C:\\Biometria", "C:\\Biometria\\"},
        {"C:\\Biometria\\", "C:\\Biometria\\"},
        {"C:\\Biometria/", "C:\\Biometria/"},
        {"\\\\servidor\\ponto", "\\\\servidor\\ponto\\"},
    };
    for (const Caso& c : casos) {
        ConfereIgual(plataforma::ComSeparadorFinal(c.entrada), c.esperado, "ComSeparadorFinal");
    }
}

// Works on the SISTEMA.INI beside the program and deletes it at the start and at the end, so do
// not run it in a folder whose settings are in use. The steps build on one another: the text left
// by one is what the next one expects.
void VerificaIni()
{
    const std::string pasta = plataforma::PastaDoExecutavel();
    const std::string caminho = pasta + "SISTEMA.INI";
    Apaga(caminho);

    const IniFile ini(caminho);
    ConfereIgual(ini.ReadString("CONFIG", "DEBUG", "0"), "0", "sem SISTEMA.INI a leitura dá o padrão");
    Confere(!Existe(caminho), "ler não cria SISTEMA.INI");

    // The order of these two writes decides the order of the sections in the text compared below.
    ini.WriteString("WEBSDLT", "url", "http://ponto:8086/Webvarden/webservices/DLTServices.jws");
    ini.WriteString("CONFIG", "DEBUG", "1");
    ConfereIgual(
        Conteudo(caminho),
        "[WEBSDLT]\r\nurl=http://ponto:8086/Webvarden/webservices/DLTServices.jws\r\n\r\n[CONFIG]\r\nDEBUG=1\r\n",
        "SISTEMA.INI novo tem linhas CRLF");

    // The file system of Windows ignores letter case too: another spelling of the name is the same file.
    const IniFile outraGrafia(pasta + "sistema.ini");
    ConfereIgual(outraGrafia.ReadString("websdlt", "URL", ""),
                 "http://ponto:8086/Webvarden/webservices/DLTServices.jws",
                 "nomes de arquivo, seção e chave em outra caixa");
    // Written through one object and read through the other, so a value kept in memory by the
    // first would show as stale.
    outraGrafia.WriteString("Config", "Debug", "0x10");
    ConfereIgual(ini.ReadString("CONFIG", "DEBUG", ""), "0x10", "gravar pela outra grafia substitui o valor");
    ConfereIgual(
        Conteudo(caminho),
        "[WEBSDLT]\r\nurl=http://ponto:8086/Webvarden/webservices/DLTServices.jws\r\n\r\n[CONFIG]\r\nDEBUG=0x10\r\n",
        "substituir mantém o resto do arquivo");
    // Looks for the temporary name in both spellings, since either object may have made it.
    Confere(!Existe(caminho + ".tmp") && !Existe(pasta + "sistema.ini.tmp"),
            "a substituição não deixa o arquivo temporário");

    ini.WriteString("EMPRESA", "nome", "Jos\xE9 Ara\xFAjo");
    ConfereIgual(ini.ReadString("empresa", "NOME", ""), "Jos\xE9 Ara\xFAjo", "valor em Windows-1252 volta igual");

    SetFileAttributesA(caminho.c_str(), FILE_ATTRIBUTE_READONLY);
    // Kept for two comparisons: after the read-only refusal and again after the sharing refusal
    // further down.
    const std::string antes = Conteudo(caminho);
    const std::string erro = ErroDe([&] { ini.WriteString("CONFIG", "DEBUG", "0"); });
    Confere(erro.find("somente leitura") != std::string::npos, "SISTEMA.INI somente leitura recusa a gravação", erro);
    ConfereIgual(Conteudo(caminho), antes, "SISTEMA.INI somente leitura fica como estava");
    // Made writable again, so that the next refusal can only come from the sharing mode.
    SetFileAttributesA(caminho.c_str(), FILE_ATTRIBUTE_NORMAL);

    // Held by another program that lets nobody read it: the write is refused, not made over an empty text.
    const HANDLE dono =
        CreateFileA(caminho.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Confere(dono != INVALID_HANDLE_VALUE, "SISTEMA.INI preso por outro processo");
    const std::string erroLeitura = ErroDe([&] { ini.WriteString("CONFIG", "DEBUG", "0"); });
    // Closed before the checks, because Conteudo has to open the same file.
    CloseHandle(dono);
    Confere(erroLeitura.rfind("Não foi possível ler", 0) == 0 && erroLeitura.find("SISTEMA.INI") != std::string::npos,
            "SISTEMA.INI ilegível: erro de leitura que nomeia o arquivo", erroLeitura);
    ConfereIgual(Conteudo(caminho), antes, "SISTEMA.INI ilegível fica como estava");
    Confere(!Existe(caminho + ".tmp"), "SISTEMA.INI ilegível: nenhum arquivo temporário");

    // The replaced file keeps the original's attributes.
    SetFileAttributesA(caminho.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    ini.WriteString("CONFIG", "DEBUG", "2");
    ConfereIgual(ini.ReadString("CONFIG", "DEBUG", ""), "2", "SISTEMA.INI oculto é gravado");
    // The write above must both succeed on a hidden file and leave it hidden, so the attribute is
    // read back after the replacement.
    const DWORD atributos = GetFileAttributesA(caminho.c_str());
    Confere(atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_HIDDEN) != 0,
            "SISTEMA.INI substituído mantém o atributo oculto", std::to_string(atributos));
    Confere(!Existe(caminho + ".tmp"), "SISTEMA.INI oculto: nenhum arquivo temporário");
    SetFileAttributesA(caminho.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A folder named in the ANSI code page: the path reaches the system as it is, and messages carry it in UTF-8.
    const std::string acentuada = pasta + "Configura\xE7\xE3o";
    CreateDirectoryA(acentuada.c_str(), nullptr);
    const IniFile ansi(acentuada + "\\SISTEMA.INI");
    ansi.WriteString("WEBSKRV", "url", "http://a/");
    ConfereIgual(IniFile(acentuada + "\\SISTEMA.INI").ReadString("WEBSKRV", "url", ""), "http://a/",
                 "SISTEMA.INI numa pasta com acento");
    // The subfolder "falta" is not created, so the append has to fail and its message has to name
    // the accented path.
    const std::string erroAnsi = ErroDe([&] { arquivos::Acrescenta(acentuada + "\\falta\\log.txt", "x\r\n", false); });
    Confere(!erroAnsi.empty() && Utf8Valido(erroAnsi), "mensagem de erro com caminho acentuado é UTF-8", erroAnsi);
    // The bytes E7 E3 in the folder's name must come out as C3 A7 C3 A3, the UTF-8 for "çã". Raw
    // bytes copied into the message would fail this check.
    Confere(erroAnsi.find("Configura\xC3\xA7\xC3\xA3o") != std::string::npos, "a mensagem nomeia a pasta", erroAnsi);
    // The file goes first: RemoveDirectoryA removes only an empty folder.
    Apaga(acentuada + "\\SISTEMA.INI");
    RemoveDirectoryA(acentuada.c_str());
    Apaga(caminho);
}

// "dd<d>mm hh<h>nn<h>ss,zzz - <texto>", as the log writes it.
bool LinhaDeLog(std::string_view linha, char d, char h, std::string_view texto)
{
    // In the pattern 0 stands for any digit, "/" and ":" for the regional separators d and h, and
    // the rest for itself. Only the shape is checked, not the ranges: the date 99/99 would pass.
    const std::string_view molde = "00/00 00:00:00,000 - ";
    // The lengths are compared first, which keeps substr and the loop inside the line.
    if (linha.size() != molde.size() + texto.size() || linha.substr(molde.size()) != texto) {
        return false;
    }
    for (std::size_t i = 0; i < molde.size(); ++i) {
        const char c = linha[i];
        switch (molde[i]) {
        case '0':
            if (c < '0' || c > '9') {
                return false;
            }
            break;
        case '/':
            if (c != d) {
                return false;
            }
            break;
        case ':':
            if (c != h) {
                return false;
            }
            break;
        default:
            if (c != molde[i]) {
                return false;
            }
        }
    }
    return true;
}

// Replaces the program's log.txt with one of its own and deletes it at the end. The separators
// come from the environment, so that the expected text does not depend on the function under test.
void VerificaLog()
{
    const char* sep = std::getenv("KRV_SEPARADORES");
    // An unset value, or one that is not exactly two characters long, falls back to "/:".
    const std::string separadores = sep != nullptr && std::string_view(sep).size() == 2 ? sep : "/:";
    const plataforma::Separadores regionais = plataforma::SeparadoresRegionais();
    ConfereIgual(std::string{regionais.data, regionais.hora}, separadores, "separadores das configurações regionais");

    const std::string caminho = plataforma::PastaDoExecutavel() + "log.txt";
    Apaga(caminho);
    AcrescentaLinhaLog(caminho, "Enviado! Retorno: 100  OK");
    {
        // Another program reading the log does not stop the next line.
        const arquivos::Fluxo leitor(std::fopen(caminho.c_str(), "rb"));
        Confere(static_cast<bool>(leitor), "log.txt aberto para leitura por outro");
        AcrescentaLinhaLog(caminho, "");
    }
    const std::string bytes = Conteudo(caminho);
    std::vector<std::string> linhas;
    // Splits at each CRLF. A tail without one gets a marker, so that it fails the line checks and
    // not merely disappears; an empty log gives no lines.
    for (std::size_t ini = 0; ini < bytes.size();) {
        const std::size_t fim = bytes.find("\r\n", ini);
        if (fim == std::string::npos) {
            linhas.push_back(bytes.substr(ini) + "<sem CRLF>");
            break;
        }
        linhas.push_back(bytes.substr(ini, fim - ini));
        ini = fim + 2;
    }
    Confere(linhas.size() == 2, "duas linhas CRLF no log", bytes);
    // Tested again because Confere does not stop on failure, and the indices below need both
    // lines.
    if (linhas.size() == 2) {
        Confere(LinhaDeLog(linhas[0], separadores[0], separadores[1], "Enviado! Retorno: 100  OK"),
                "linha de log com os separadores regionais", linhas[0]);
        Confere(LinhaDeLog(linhas[1], separadores[0], separadores[1], ""), "linha de log de texto vazio", linhas[1]);
    }

    // A writer that shares the file only for reading makes the next line fail, with a message in UTF-8.
    const HANDLE dono = CreateFileA(caminho.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    Confere(dono != INVALID_HANDLE_VALUE, "log.txt preso por outro processo");
    const std::string erro = ErroDe([&] { AcrescentaLinhaLog(caminho, "perdida"); });
    Confere(erro.find("log.txt") != std::string::npos && Utf8Valido(erro), "log.txt preso: erro que nomeia o arquivo",
            erro);
    CloseHandle(dono);
    // Compared with the bytes read before the refused write, so that even a partial line would
    // show. The handle is closed first because the deletion below could not remove a file held
    // that way.
    ConfereIgual(Conteudo(caminho), bytes, "log.txt preso fica como estava");
    Apaga(caminho);

    // A fixed instant with one-digit fields, so that the zero padding shows: with "/:" it reads
    // "05/03/2026 14:07:09,123".
    const plataforma::DataHora t{2026, 3, 5, 14, 7, 9, 123};
    const char d = separadores[0];
    const char h = separadores[1];
    ConfereIgual(CarimboBackup(t, regionais), std::string("05") + d + "03" + d + "2026 14" + h + "07" + h + "09,123",
                 "carimbo da linha de backup");
    // The log stamp carries no year, and midnight is hour 00: with "/:" it reads "31/01
    // 00:05:00,007".
    ConfereIgual(CarimboLog({2026, 1, 31, 0, 5, 0, 7}, regionais),
                 std::string("31") + d + "01 00" + h + "05" + h + "00,007", "carimbo do log à meia-noite");

    const std::string texto = plataforma::TextoDoErro(ERROR_FILE_NOT_FOUND);
    // The system's own wording is wanted, so a text that begins with "Erro " fails, as do an empty
    // one and one that is not UTF-8.
    Confere(!texto.empty() && texto.rfind("Erro ", 0) != 0 && Utf8Valido(texto),
            "texto do sistema para um erro, em UTF-8", texto);
}

void VerificaEnvelope()
{
    // Fourteen lower-case letters, the same fourteen as capitals, and the apostrophe, all in
    // Windows-1252. The apostrophe becomes B4, the acute accent in that code page.
    ConfereIgual(RemoveAcentos("\xE0\xE2\xEA\xF4\xFB\xE3\xF5\xE1\xE9\xED\xF3\xFA\xE7\xFC\xC0\xC2\xCA\xD4\xDB\xC3\xD5"
                               "\xC1\xC9\xCD\xD3\xDA\xC7\xDC'"),
                 "aaeouaoaeioucuAAEOUAOAEIOUCU\xB4", "as 29 dobras");
    // B4 is among the bytes that stay, so an apostrophe folded once is not changed by a second
    // pass.
    ConfereIgual(RemoveAcentos("\xE8\xF1\xC8\xD1\xE4\xB4 ~^`"), "\xE8\xF1\xC8\xD1\xE4\xB4 ~^`",
                 "letras fora da tabela ficam");
    // The expected text is split after \xB4 because a hexadecimal escape takes in all the hex
    // digits that follow, and the A of "Avila" is one.
    ConfereIgual(RemoveAcentos(texto::Utf8ParaCp1252("São João d'Ávila, Conceição")),
                 "Sao Joao d\xB4"
                 "Avila, Conceicao",
                 "nome acentuado vindo de UTF-8");

    struct Caso
    {
        std::string_view bytes;
        std::string_view base64;
    };
    // Lengths 0 to 6 go through each padding twice. The bytes 00 FF FE give "AP/+", which uses
    // both symbols of the alphabet that are neither letters nor digits; their length is stated
    // because the literal starts with a zero byte, where it would otherwise end.
    const Caso casos[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string_view("\0\xFF\xFE", 3), "AP/+"},
        {"\xE7\xE3o", "5+Nv"},
    };
    for (const Caso& c : casos) {
        ConfereIgual(uBase64::Codifica(c.bytes), c.base64, "Base64 de um vetor da RFC 4648");
        const auto volta = uBase64::Decodifica(c.base64);
        // Empty input has to decode to an empty text, not to a refusal, so the optional is tested
        // before its content.
        Confere(volta && *volta == c.bytes, "Base64 volta aos bytes", c.base64);
    }
    // In turn: a group of three characters, data after the padding, too much padding, and a line
    // break after a valid group.
    for (const std::string_view ruim : {"Zg=", "Zg=a", "Z===", "Zm9v\r\n"}) {
        Confere(!uBase64::Decodifica(ruim), "Base64 malformado é recusado", ruim);
    }
}

// The backup records in bkpdig beside the program: the folder made on the first line, one CRLF line per attempt.
void VerificaBackup()
{
    const std::string pasta = plataforma::PastaDoExecutavel();
    const std::string arquivo = pasta + "bkpdig\\1234_7.dig";
    Apaga(arquivo);
    // Removes the folder only if it is empty. When it goes, the first GravaBackup has to make it
    // again.
    RemoveDirectoryA((pasta + "bkpdig").c_str());

    ConfereIgual(ArquivoBackup(pasta, "1234", 7), arquivo, "caminho do arquivo de backup");
    // Same person and finger twice: the second record must be added after the first, not replace
    // it.
    GravaBackup(pasta, "1234", 7, "<digital>primeira</digital>");
    GravaBackup(pasta, "1234", 7, "<digital>segunda</digital>");
    const std::string bytes = Conteudo(arquivo);
    const char* sep = std::getenv("KRV_SEPARADORES");
    const std::string s = sep != nullptr && std::string_view(sep).size() == 2 ? sep : "/:";
    // "dd/mm/yyyy hh:nn:ss,zzz - " is 26 characters.
    const std::size_t quebra = bytes.find("\r\n");
    // The offsets are those of "05/03/2026 14:07:09,123 - ": date separators at 2 and 5, time
    // separators at 13 and 16, the comma at 19, the dash group from 23. The size is tested first,
    // so that none of them falls outside the text.
    const bool formato = bytes.size() > 60 && bytes[2] == s[0] && bytes[5] == s[0] && bytes[13] == s[1] &&
                         bytes[16] == s[1] && bytes[19] == ',' && bytes.compare(23, 3, " - ") == 0;
    Confere(formato, "linha de backup com os separadores regionais", bytes);
    // The first text has 27 characters, so its CRLF is at 26 + 27 = 53; the second starts at 53 +
    // 2 + 26 = 81 and ends the file at 81 + 26 + 2 = 109. The size is tested before the last
    // compare, which throws when its start lies beyond the end.
    Confere(quebra != std::string::npos && bytes.compare(26, quebra - 26, "<digital>primeira</digital>") == 0 &&
                bytes.size() >= quebra + 2 + 26 + 26 + 2 &&
                bytes.compare(quebra + 2 + 26, std::string::npos, "<digital>segunda</digital>\r\n") == 0,
            "duas tentativas, duas linhas CRLF na ordem", bytes);
    Apaga(arquivo);
    RemoveDirectoryA((pasta + "bkpdig").c_str());
}

// On 32-bit Windows the vendor's entry points clean their own arguments off the stack: a binding that called them
// with the C convention would unbalance the stack at every call.
#if defined(__i386__) || defined(_M_IX86)
static_assert(!std::is_same_v<int UF_API(int*), int(int*)>, "the scanner entry points must be __stdcall");
#endif

// Splits at the line feed alone. A carriage return would stay at the end of the line and make the
// comparison with the expected record fail.
std::vector<std::string> Linhas(const std::string& bytes)
{
    std::vector<std::string> r;
    std::istringstream s(bytes);
    for (std::string l; std::getline(s, l);) {
        r.push_back(l);
    }
    return r;
}

// An empty value removes the variable, which is how VerificaLeitor clears its two settings at the
// end.
void DefineVariavel(const char* nome, const std::string& valor)
{
    _putenv_s(nome, valor.c_str());
}

// The sizes start at -1, so that a call that fills in nothing is noticed. The template starts
// zeroed, which the expected record reports as "buffer=zerado".
struct Leitura
{
    biometria::Status captura, extracao, imagem;
    biometria::BufferTemplate t{};
    int tamanho = -1;
    int qualidade = -1;
};

// The order of the four calls is the order the expected record lists, so a change here needs one
// there. A failed step does not stop the others, and the caller checks all three statuses. The
// bitmap has a relative name: each read writes it again in the current folder.
Leitura Le(biometria::Biometria& b)
{
    Leitura l;
    b.ClearCaptureImageBuffer();
    l.captura = b.CaptureSingleImage();
    l.extracao = b.Extract(l.t, l.tamanho, l.qualidade);
    l.imagem = b.SaveCaptureImageBufferToBMP("dig.bmp");
    return l;
}

// The stand-in, loaded as UFScanner.dll and UFMatcher.dll from the program's folder through the binding: the
// preparation, two reads and a comparison, each call checked in the stand-in's own record of what it received.
void VerificaLeitor()
{
    char atual[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, atual);
    // The scenario, the record and the bitmap live in the current folder and the libraries beside
    // the program; VerificaPasta checks that these are two different folders.
    const std::string pasta = plataforma::ComSeparadorFinal(atual);
    Apaga(pasta + "registro.txt");
    Apaga(pasta + "dig.bmp");
    // One value for each of the three reads below: the first two are of finger 4, the third of
    // finger 7.
    arquivos::SubstituiAtomico(pasta + "cenario.txt", "qualidade = 92, 88, 95\r\ndedo = 4, 4, 7\r\n");
    DefineVariavel("UFS_CENARIO", pasta + "cenario.txt");
    DefineVariavel("UFS_REGISTRO", pasta + "registro.txt");

    // A folder on PATH, as where a site installed the vendor's libraries; it holds copies of the stand-in too.
    const std::string programa = plataforma::PastaDoExecutavel();
    const std::string noPath = pasta + "pasta-no-path\\";
    CreateDirectoryA(noPath.c_str(), nullptr);
    for (const char* dll : {"UFScanner.dll", "UFMatcher.dll"}) {
        CopyFileA((programa + dll).c_str(), (noPath + dll).c_str(), FALSE);
    }
    // The first call returns the size with the terminator, the second the length without it, so
    // the resize drops the final zero: for a PATH of 10 characters, 11 and then 10.
    const DWORD tamanhoPath = GetEnvironmentVariableA("PATH", nullptr, 0);
    std::string pathAntes(tamanhoPath, '\0');
    pathAntes.resize(GetEnvironmentVariableA("PATH", pathAntes.data(), tamanhoPath));
    // The extra folder goes in front of the old PATH, so nothing else on PATH is found before it.
    // The program's own folder still has to win over it in the check below.
    SetEnvironmentVariableA("PATH", (noPath + ";" + pathAntes).c_str());

    Confere(Existe(programa + "UFScanner.dll"), "UFScanner.dll está ao lado do programa");
    biometria::Biometria b;
    std::string erro;
    Confere(b.CarregaLeitor(erro), "carrega UFScanner.dll", erro);
    Confere(b.CarregaComparador(erro), "carrega UFMatcher.dll", erro);
    Confere(lstrcmpiA(b.OrigemDoLeitor().c_str(), (programa + "UFScanner.dll").c_str()) == 0 &&
                lstrcmpiA(b.OrigemDoComparador().c_str(), (programa + "UFMatcher.dll").c_str()) == 0,
            "a pasta do programa vem antes do PATH", b.OrigemDoLeitor() + " " + b.OrigemDoComparador());
    Confere(b.Init().Sucesso(), "UFS_Init");
    int leitores = -1;
    Confere(b.GetScannerNumber(leitores).Sucesso() && leitores == 1, "UFS_GetScannerNumber dá 1 leitor");
    Confere(b.GetScannerHandle(0).Sucesso() && b.Leitor() != nullptr, "UFS_GetScannerHandle");
    b.Create();
    Confere(b.Comparador() != nullptr, "UFM_Create");
    Confere(b.SetParameter(301, 4).Sucesso(), "UFM_SetParameter 301 = 4");

    const Leitura l1 = Le(b);
    std::string bmp;
    // Read straight after the first Le, because the next one writes the same file again.
    const bool temBmp = arquivos::LeTudo(pasta + "dig.bmp", bmp);
    const Leitura l2 = Le(b);
    const Leitura l3 = Le(b); // another finger, so that a comparison that always matches shows
    for (const Leitura* l : {&l1, &l2, &l3}) {
        Confere(l->captura.Sucesso() && l->extracao.Sucesso() && l->imagem.Sucesso(),
                "leitura: captura, extração e imagem");
        Confere(l->tamanho > 0 && l->tamanho <= biometria::TamanhoTemplate, "tamanho do template",
                std::to_string(l->tamanho));
    }
    Confere(l1.qualidade == 92 && l2.qualidade == 88, "qualidades do cenário",
            std::to_string(l1.qualidade) + " " + std::to_string(l2.qualidade));
    // A bitmap starts with "BM" and has 54 bytes of headers, 14 for the file and 40 for the image,
    // so anything useful is longer than that.
    Confere(temBmp && bmp.size() > 54 && bmp.compare(0, 2, "BM") == 0, "dig.bmp na pasta atual é um bitmap");
    if (temBmp && bmp.size() > 54) {
        // The cast through unsigned char is needed: a byte of 80 or more could otherwise be
        // widened as a negative number and spoil the bits joined below. The size is stored lowest
        // byte first, so 36 10 00 00 means 0x1036, or 4150.
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bmp[i])); };
        const std::uint32_t declarado = byte(2) | byte(3) << 8 | byte(4) << 16 | byte(5) << 24;
        Confere(declarado == bmp.size(), "dig.bmp tem o tamanho que declara");
    }

    int confere = -1;
    Confere(b.Verify(l1.t, biometria::TamanhoTemplate, l2.t, biometria::TamanhoTemplate, confere).Sucesso() &&
                confere != 0,
            "UFM_Verify: as duas leituras do mesmo dedo conferem");
    // Set to -1 again, so that neither the earlier result nor a call that writes nothing can pass
    // for the 0 expected here.
    confere = -1;
    Confere(b.Verify(l1.t, biometria::TamanhoTemplate, l3.t, biometria::TamanhoTemplate, confere).Sucesso() &&
                confere == 0,
            "UFM_Verify: dedos diferentes não conferem");

    // Every argument crossed the call as the stand-in expects it.
    const auto t = [](const Leitura& l) { return std::to_string(l.tamanho); };
    // The calls made so far, in order. The template sizes are taken from the reads, the qualities
    // and fingers from the scenario. Adding, dropping or moving a call above means changing this
    // list as well.
    const std::vector<std::string> esperado = {
        "UFS_Init -> 0",
        "UFS_GetScannerNumber numero=ptr -> 0 numero=1",
        "UFS_GetScannerHandle indice=0 handle=ptr -> 0",
        "UFM_Create comparador=ptr -> 0",
        "UFM_SetParameter comparador=valido parametro=301 valor=4 -> 0",
        "UFS_ClearCaptureImageBuffer leitor=valido -> 0",
        "UFS_CaptureSingleImage leitor=valido -> 0 dedo=4",
        "UFS_Extract leitor=valido buffer=zerado tamanho=ptr qualidade=ptr -> 0 tamanho=" + t(l1) + " qualidade=92",
        "UFS_SaveCaptureImageBufferToBMP leitor=valido arquivo=dig.bmp -> 0",
        "UFS_ClearCaptureImageBuffer leitor=valido -> 0",
        "UFS_CaptureSingleImage leitor=valido -> 0 dedo=4",
        "UFS_Extract leitor=valido buffer=zerado tamanho=ptr qualidade=ptr -> 0 tamanho=" + t(l2) + " qualidade=88",
        "UFS_SaveCaptureImageBufferToBMP leitor=valido arquivo=dig.bmp -> 0",
        "UFS_ClearCaptureImageBuffer leitor=valido -> 0",
        "UFS_CaptureSingleImage leitor=valido -> 0 dedo=7",
        "UFS_Extract leitor=valido buffer=zerado tamanho=ptr qualidade=ptr -> 0 tamanho=" + t(l3) + " qualidade=95",
        "UFS_SaveCaptureImageBufferToBMP leitor=valido arquivo=dig.bmp -> 0",
        "UFM_Verify comparador=valido tamanho1=1024 tamanho2=1024 dedo1=4 dedo2=4 confere=ptr -> 0 confere=1",
        "UFM_Verify comparador=valido tamanho1=1024 tamanho2=1024 dedo1=4 dedo2=7 confere=ptr -> 0 confere=0",
    };
    // Read before the variant below is used, whose calls are not in the list.
    const std::vector<std::string> registro = Linhas(Conteudo(pasta + "registro.txt"));
    Confere(registro.size() == esperado.size(), "uma linha do registro por chamada",
            std::to_string(registro.size()) + " linhas");
    // Stops at the shorter of the two, so that a missing line still lets the others be compared
    // and shows where they part.
    for (std::size_t i = 0; i < registro.size() && i < esperado.size(); ++i) {
        ConfereIgual(registro[i], esperado[i], "chamada como o simulador a recebeu");
    }

    // An entry point the library lacks is reported, not called; and a library that is missing gives the system's
    // text for it, in UTF-8.
    biometria::Biometria semExtract;
    semExtract.DefinePasta(plataforma::PastaDoExecutavel() + "sem-extract");
    Confere(semExtract.CarregaLeitor(erro), "carrega a variante sem UFS_Extract", erro);
    int tamanho = 0;
    int qualidade = 0;
    biometria::BufferTemplate buffer{};
    // The library itself loaded, so what is tested is the single absent function: the binding has
    // to return a status, and the call to Init below shows that the others still work.
    Confere(semExtract.Extract(buffer, tamanho, qualidade).SemFuncao(), "UFS_Extract ausente é SemFuncao");
    Confere(semExtract.Init().Sucesso(), "o resto da variante responde");

    // Cleared before each load, so that a message left by an earlier one cannot pass for a new
    // one.
    erro.clear();
    const biometria::Biblioteca nenhuma = biometria::CarregaBiblioteca("NaoExiste.dll", erro);
    Confere(!nenhuma && !erro.empty() && Utf8Valido(erro), "DLL ausente: texto do sistema em UTF-8", erro);

    // A library found only in the current folder is not loaded by its bare name: whoever can write there could
    // plant one. One in a folder on PATH is, even when the current folder, which the system would search before
    // PATH, holds another of the same name.
    CopyFileA((programa + "UFMatcher.dll").c_str(), (pasta + "SoNaPastaAtual.dll").c_str(), FALSE);
    erro.clear();
    const biometria::Biblioteca plantada = biometria::CarregaBiblioteca("SoNaPastaAtual.dll", erro);
    Confere(!plantada, "DLL só na pasta atual não é carregada");

    // Each case uses a file name of its own, since Windows can hand back a module already loaded
    // under the same name without searching for it.
    CopyFileA((programa + "UFMatcher.dll").c_str(), (noPath + "SoNoPath.dll").c_str(), FALSE);
    erro.clear();
    const biometria::Biblioteca doPath = biometria::CarregaBiblioteca("SoNoPath.dll", erro);
    // Loading is not proof enough: the path of the loaded module must be the one in the PATH
    // folder.
    Confere(doPath && lstrcmpiA(biometria::ArquivoDaBiblioteca(doPath).c_str(), (noPath + "SoNoPath.dll").c_str()) == 0,
            "DLL numa pasta do PATH é carregada de lá", erro + biometria::ArquivoDaBiblioteca(doPath));

    CopyFileA((programa + "UFMatcher.dll").c_str(), (pasta + "NasDuas.dll").c_str(), FALSE);
    CopyFileA((programa + "UFMatcher.dll").c_str(), (noPath + "NasDuas.dll").c_str(), FALSE);
    erro.clear();
    const biometria::Biblioteca nasDuas = biometria::CarregaBiblioteca("NasDuas.dll", erro);
    Confere(nasDuas &&
                lstrcmpiA(biometria::ArquivoDaBiblioteca(nasDuas).c_str(), (noPath + "NasDuas.dll").c_str()) == 0,
            "DLL na pasta atual e no PATH: a do PATH", erro + biometria::ArquivoDaBiblioteca(nasDuas));

    // PATH and the two variables below belong to the whole process, so they are put back for
    // whatever runs after this group.
    SetEnvironmentVariableA("PATH", pathAntes.c_str());

    DefineVariavel("UFS_CENARIO", "");
    DefineVariavel("UFS_REGISTRO", "");
}

} // namespace

// Runs the groups in the listed order. An exception ends only its own group and is counted as a
// failed check, so the later groups still run and the exit code shows it.
int main()
{
    // Console output goes to the Wine terminal or a CI log: no buffering, so a crash keeps what was printed.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const struct
    {
        const char* nome;
        void (*executa)();
    } grupos[] = {
        {"pasta do programa", VerificaPasta}, {"SISTEMA.INI", VerificaIni}, {"log.txt", VerificaLog},
        {"envelope", VerificaEnvelope},       {"bkpdig", VerificaBackup},   {"leitor", VerificaLeitor},
    };
    for (const auto& g : grupos) {
        // Taken before the group runs; a higher count afterwards, from a check or from an
        // exception, marks the group as failed.
        const int antes = g_falharam;
        try {
            g.executa();
        } catch (const std::exception& e) {
            Confere(false, std::string("exceção inesperada: ") + e.what());
        }
        std::printf("%-22s %s\n", g.nome, g_falharam == antes ? "ok" : "FALHOU");
    }
    std::printf("%d passed, %d failed\n", g_passaram, g_falharam);
    // A run that checked nothing is not a success either: at least one check must have passed.
    return g_falharam == 0 && g_passaram > 0 ? 0 : 1;
}
