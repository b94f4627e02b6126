// What the installer's check (windows/instalador/confere.sh) needs from inside Wine, where a shell cannot see
// Windows objects:
//   auxiliar_instalador espera NOME MS        exit 0 once the named mutex exists (within MS milliseconds), else 1
//   auxiliar_instalador espera-fim NOME MS    exit 0 once it no longer exists, else 1
//   auxiliar_instalador segura ARQUIVO NOME   opens ARQUIVO sharing nothing, then creates the mutex NOME and waits
//                                             until it is ended, so the file stays in use meanwhile
//   auxiliar_instalador abre PID PROGRAMA [ARGUMENTOS...]
//                                             starts PROGRAMA in its own folder, writes its process id to the file
//                                             PID and returns at once
//   auxiliar_instalador termina PID           ends the process of that id (the file's) and waits for its end
//   auxiliar_instalador clica BOTAO MS        once a visible, enabled button whose text is BOTAO ("&" left out)
//                                             shows in a dialog, prints the dialog's texts and clicks it; else 1
//   auxiliar_instalador mostra BOTAO MS       the same without the click: waits for the dialog and prints it
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <windows.h>

namespace {

std::wstring Largo(const char* s)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

// An existing mutex that this account may not open exists all the same.
bool Existe(const std::wstring& nome)
{
    const HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, nome.c_str());
    if (h != nullptr) {
        CloseHandle(h);
        return true;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

int Espera(const std::wstring& nome, unsigned long limite, bool existir)
{
    const ULONGLONG inicio = GetTickCount64();
    while (Existe(nome) != existir) {
        if (GetTickCount64() - inicio > limite) {
            std::fprintf(stderr, "auxiliar_instalador: tempo esgotado\n");
            return 1;
        }
        Sleep(50);
    }
    return 0;
}

// A command line from separate arguments, each quoted as CommandLineToArgvW reads it back.
std::wstring LinhaDeComando(char** argumentos, int n)
{
    std::wstring linha;
    for (int i = 0; i < n; ++i) {
        const std::wstring a = Largo(argumentos[i]);
        linha += i ? L" \"" : L"\"";
        size_t barras = 0;
        for (const wchar_t c : a) {
            if (c == L'\\') {
                ++barras;
                continue;
            }
            linha.append(c == L'"' ? 2 * barras + 1 : barras, L'\\');
            barras = 0;
            linha += c;
        }
        linha.append(2 * barras, L'\\');
        linha += L'"';
    }
    return linha;
}

int Abre(const char* arquivoPid, char** argumentos, int n)
{
    std::wstring linha = LinhaDeComando(argumentos, n);
    std::wstring pasta = Largo(argumentos[0]);
    pasta.resize(pasta.find_last_of(L"\\/") == std::wstring::npos ? 0 : pasta.find_last_of(L"\\/"));
    STARTUPINFOW inicio{};
    inicio.cb = sizeof inicio;
    PROCESS_INFORMATION processo{};
    if (!CreateProcessW(nullptr, linha.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        pasta.empty() ? nullptr : pasta.c_str(), &inicio, &processo)) {
        std::fprintf(stderr, "auxiliar_instalador: não iniciou %s (%lu)\n", argumentos[0], GetLastError());
        return 1;
    }
    CloseHandle(processo.hThread);
    CloseHandle(processo.hProcess);
    FILE* f = std::fopen(arquivoPid, "w");
    if (f == nullptr) {
        return 1;
    }
    std::fprintf(f, "%lu\n", processo.dwProcessId);
    return std::fclose(f) == 0 ? 0 : 1;
}

int Termina(const char* arquivoPid)
{
    FILE* f = std::fopen(arquivoPid, "r");
    unsigned long id = 0;
    if (f == nullptr || std::fscanf(f, "%lu", &id) != 1) {
        return 1;
    }
    std::fclose(f);
    const HANDLE processo = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (processo == nullptr) {
        std::fprintf(stderr, "auxiliar_instalador: processo %lu não encontrado\n", id);
        return 1;
    }
    const bool ok = TerminateProcess(processo, 0) && WaitForSingleObject(processo, 30000) == WAIT_OBJECT_0;
    CloseHandle(processo);
    return ok ? 0 : 1;
}

std::wstring SemAtalho(std::wstring texto)
{
    std::erase(texto, L'&');
    return texto;
}

std::wstring Texto(HWND janela)
{
    std::wstring texto(static_cast<size_t>(GetWindowTextLengthW(janela)) + 1, L'\0');
    texto.resize(static_cast<size_t>(GetWindowTextW(janela, texto.data(), static_cast<int>(texto.size()))));
    return texto;
}

std::string Estreito(const std::wstring& w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

struct Procura
{
    std::wstring botao;
    HWND achado = nullptr;
    HWND dialogo = nullptr;
};

BOOL CALLBACK ProcuraBotao(HWND filho, LPARAM p)
{
    auto& procura = *reinterpret_cast<Procura*>(p);
    wchar_t classe[32] = {};
    GetClassNameW(filho, classe, 32);
    if (_wcsicmp(classe, L"Button") == 0 && IsWindowVisible(filho) && IsWindowEnabled(filho) &&
        SemAtalho(Texto(filho)) == procura.botao) {
        procura.achado = filho;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK ProcuraDialogo(HWND janela, LPARAM p)
{
    auto& procura = *reinterpret_cast<Procura*>(p);
    if (IsWindowVisible(janela)) {
        EnumChildWindows(janela, ProcuraBotao, p);
        if (procura.achado != nullptr) {
            procura.dialogo = janela;
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CALLBACK MostraTexto(HWND filho, LPARAM)
{
    wchar_t classe[32] = {};
    GetClassNameW(filho, classe, 32);
    if (_wcsicmp(classe, L"Static") == 0 && IsWindowVisible(filho) && GetWindowTextLengthW(filho) > 0) {
        std::printf("%s\n", Estreito(Texto(filho)).c_str());
    }
    return TRUE;
}

int Clica(const char* botao, unsigned long limite, bool clicar)
{
    Procura procura{SemAtalho(Largo(botao))};
    const ULONGLONG inicio = GetTickCount64();
    while (EnumWindows(ProcuraDialogo, reinterpret_cast<LPARAM>(&procura)), procura.achado == nullptr) {
        if (GetTickCount64() - inicio > limite) {
            std::fprintf(stderr, "auxiliar_instalador: nenhum botão \"%s\"\n", botao);
            return 1;
        }
        Sleep(50);
    }
    std::printf("%s\n", Estreito(Texto(procura.dialogo)).c_str());
    EnumChildWindows(procura.dialogo, MostraTexto, 0);
    std::fflush(stdout);
    if (!clicar) {
        return 0;
    }
    // Posted, not sent: the dialog's owner handles the click on its own thread, as a real one.
    PostMessageW(procura.achado, BM_CLICK, 0, 0);
    // Done once the click took: the button gone, disabled or renamed (the next step may look for the same text).
    while (IsWindow(procura.achado) && IsWindowVisible(procura.achado) && IsWindowEnabled(procura.achado) &&
           SemAtalho(Texto(procura.achado)) == procura.botao) {
        if (GetTickCount64() - inicio > limite) {
            std::fprintf(stderr, "auxiliar_instalador: o clique em \"%s\" não teve efeito\n", botao);
            return 1;
        }
        Sleep(20);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string acao = argc > 1 ? argv[1] : "";
    if (acao == "abre" && argc >= 4) {
        return Abre(argv[2], argv + 3, argc - 3);
    }
    if ((acao == "clica" || acao == "mostra") && argc == 4) {
        return Clica(argv[2], std::strtoul(argv[3], nullptr, 10), acao == "clica");
    }
    if (acao == "termina" && argc == 3) {
        return Termina(argv[2]);
    }
    if (argc != 4) {
        std::fprintf(stderr, "uso: auxiliar_instalador espera|espera-fim NOME MS | segura ARQUIVO NOME | "
                             "abre PID PROGRAMA [ARGUMENTOS...] | termina PID\n");
        return 2;
    }
    if (acao == "espera" || acao == "espera-fim") {
        return Espera(Largo(argv[2]), std::strtoul(argv[3], nullptr, 10), acao == "espera");
    }
    if (acao == "segura") {
        const HANDLE arquivo = CreateFileW(Largo(argv[2]).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (arquivo == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "auxiliar_instalador: não abriu %s (%lu)\n", argv[2], GetLastError());
            return 1;
        }
        if (CreateMutexW(nullptr, FALSE, Largo(argv[3]).c_str()) == nullptr) {
            return 1;
        }
        Sleep(INFINITE);
    }
    return 2;
}
