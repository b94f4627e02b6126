// rand_s is declared only when this comes before the first include of <stdlib.h>.
#ifdef _WIN32
#define _CRT_RAND_S
#endif

#include "CanalHospedeiro.h"

#ifdef _WIN32

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ProtocoloHospedeiro.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h> // before the headers that need its types
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include "Plataforma.h"

namespace biometria::hospedeiro {

namespace {

class Handle
{
public:
    Handle() noexcept = default;
    explicit Handle(HANDLE h) noexcept : m_h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle()
    {
        if (m_h != nullptr) {
            CloseHandle(m_h);
        }
    }
    Handle(Handle&& outro) noexcept : m_h(std::exchange(outro.m_h, nullptr)) {}
    Handle& operator=(Handle&& outro) noexcept
    {
        std::swap(m_h, outro.m_h);
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const noexcept { return m_h; }
    explicit operator bool() const noexcept { return m_h != nullptr; }

private:
    HANDLE m_h = nullptr;
};

std::string Hex(unsigned long v)
{
    char t[16];
    std::snprintf(t, sizeof t, "0x%08lX", v);
    return t;
}

// A security descriptor that lets this user's processes, and no one else, open the pipe.
struct Descritor
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    ~Descritor() { LocalFree(sd); }
};

bool SoEsteUsuario(Descritor& d)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    Handle dono(token);
    DWORD n = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &n);
    std::string bytes(n, '\0');
    if (n == 0 || !GetTokenInformation(token, TokenUser, bytes.data(), n, &n)) {
        return false;
    }
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(bytes.data())->User.Sid, &sid)) {
        return false;
    }
    // Protected, one entry: full access for the user; the default entries (SYSTEM, the administrators, everyone
    // reading) are left out.
    const std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    return ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &d.sd, nullptr) != 0;
}

// "2 s", "2,5 s".
std::string Segundos(std::chrono::milliseconds t)
{
    const long long ms = t.count();
    std::string s = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        char decimos[8];
        std::snprintf(decimos, sizeof decimos, ",%03lld", ms % 1000);
        std::string d = decimos;
        while (d.back() == '0') {
            d.pop_back();
        }
        s += d;
    }
    return s + " s";
}

class CanalWindows final : public Canal
{
public:
    CanalWindows(Handle pipe, Handle processo, Handle trabalho, std::string nome)
        : m_pipe(std::move(pipe)), m_processo(std::move(processo)), m_trabalho(std::move(trabalho)),
          m_evento(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_nome(std::move(nome))
    {
    }

    std::string Nome() const override { return m_nome; }

    std::string Acesso() const override
    {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (GetSecurityInfo(m_pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                            nullptr, &sd) != ERROR_SUCCESS) {
            return {};
        }
        LPSTR texto = nullptr;
        std::string r;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &texto,
                                                                 nullptr)) {
            r = texto;
            LocalFree(texto);
        }
        LocalFree(sd);
        return r;
    }

    ~CanalWindows() override
    {
        if (m_processo) {
            TerminateProcess(m_processo.get(), 1);
        }
    }

    bool Troca(std::string_view pedido, std::string& resposta, std::chrono::milliseconds limite,
               std::string& erro) override
    {
        if (m_quebrado) {
            erro = "já tinha falhado";
            return false;
        }
        m_prazo = GetTickCount64() + static_cast<ULONGLONG>(limite.count());
        m_limite = limite;
        const std::string mensagem =
            std::string(Escrita().I32(static_cast<std::int32_t>(pedido.size())).Corpo()) + std::string(pedido);
        unsigned char cabecalho[4];
        std::uint32_t tamanho = 0;
        if (!Opera(true, const_cast<char*>(mensagem.data()), mensagem.size(), erro) ||
            !Opera(false, reinterpret_cast<char*>(cabecalho), sizeof cabecalho, erro)) {
            return Quebra();
        }
        if (!LeTamanho(cabecalho, tamanho)) {
            erro = "deu uma resposta maior que o protocolo admite";
            return Quebra();
        }
        resposta.assign(tamanho, '\0');
        if (!Opera(false, resposta.data(), tamanho, erro)) {
            return Quebra();
        }
        return true;
    }

private:
    bool Quebra()
    {
        m_quebrado = true;
        TerminateProcess(m_processo.get(), 1);
        return false;
    }

    // Writes or reads all of `n` bytes, each step awaited until the deadline or the host's end.
    bool Opera(bool escreve, char* dados, std::size_t n, std::string& erro)
    {
        while (n > 0) {
            OVERLAPPED ov{};
            ov.hEvent = m_evento.get();
            ResetEvent(ov.hEvent);
            const DWORD pedaco = static_cast<DWORD>(n);
            const BOOL ok = escreve ? WriteFile(m_pipe.get(), dados, pedaco, nullptr, &ov)
                                    : ReadFile(m_pipe.get(), dados, pedaco, nullptr, &ov);
            if (!ok && GetLastError() != ERROR_IO_PENDING) {
                return Terminou(erro);
            }
            const ULONGLONG agora = GetTickCount64();
            const DWORD espera = agora >= m_prazo ? 0 : static_cast<DWORD>(m_prazo - agora);
            const HANDLE objetos[2] = {ov.hEvent, m_processo.get()};
            const DWORD w = WaitForMultipleObjects(2, objetos, FALSE, espera);
            DWORD feitos = 0;
            if (w != WAIT_OBJECT_0) {
                CancelIoEx(m_pipe.get(), &ov);
            }
            // Waits for the cancelled operation too: `ov` lives on this stack.
            const BOOL terminou = GetOverlappedResult(m_pipe.get(), &ov, &feitos, TRUE);
            if (terminou && feitos > 0) {
                dados += feitos;
                n -= feitos;
                continue;
            }
            if (w == WAIT_TIMEOUT) {
                erro = "não respondeu em " + Segundos(m_limite) + " e foi encerrado";
                TerminateProcess(m_processo.get(), 1);
                return false;
            }
            return Terminou(erro);
        }
        return true;
    }

    bool Terminou(std::string& erro)
    {
        WaitForSingleObject(m_processo.get(), 1000);
        DWORD codigo = 0;
        if (GetExitCodeProcess(m_processo.get(), &codigo) && codigo != STILL_ACTIVE) {
            erro = "terminou (código " + Hex(codigo) + ")";
        } else {
            erro = "fechou o canal";
        }
        return false;
    }

    Handle m_pipe;
    Handle m_processo;
    Handle m_trabalho; // the host's job: closed with this process, it ends the host
    Handle m_evento;
    std::string m_nome;
    ULONGLONG m_prazo = 0;
    std::chrono::milliseconds m_limite{0};
    bool m_quebrado = false;
};

} // namespace

std::unique_ptr<Canal> IniciaHospedeiro(const std::string& programa, std::string& erro)
{
    Descritor d;
    if (!SoEsteUsuario(d)) {
        erro = plataforma::TextoDoErro(static_cast<int>(GetLastError()));
        return nullptr;
    }
    SECURITY_ATTRIBUTES privado{sizeof(SECURITY_ATTRIBUTES), d.sd, FALSE};
    SECURITY_ATTRIBUTES herdado{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle servidor;
    Handle cliente;
    std::string nomeDoCanal;
    // A name no one can guess, of one instance, taken by this process before the host starts: nobody else can be
    // its other end.
    for (int tentativa = 0; tentativa < 4 && !cliente; ++tentativa) {
        unsigned int a = 0;
        unsigned int b = 0;
        rand_s(&a);
        rand_s(&b);
        char nome[96];
        std::snprintf(nome, sizeof nome, "\\\\.\\pipe\\biometria-leitor32-%lu-%08x%08x",
                      static_cast<unsigned long>(GetCurrentProcessId()), a, b);
        nomeDoCanal = nome;
        const std::wstring largo = plataforma::CaminhoLargo(nome);
        servidor = Handle(CreateNamedPipeW(largo.c_str(),
                                           PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                           1, MaiorMensagem + 4, MaiorMensagem + 4, 0, &privado));
        if (!servidor) {
            continue;
        }
        cliente =
            Handle(CreateFileW(largo.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &herdado, OPEN_EXISTING, 0, nullptr));
    }
    if (!cliente) {
        erro = plataforma::TextoDoErro(static_cast<int>(GetLastError()));
        return nullptr;
    }

    std::wstring linha = L"\"" + plataforma::CaminhoLargo(programa) + L"\" " +
                         std::to_wstring(reinterpret_cast<std::uintptr_t>(cliente.get()));
    // Only the channel's end goes to the host, whatever else this process holds open and inheritable.
    SIZE_T tamanhoLista = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &tamanhoLista);
    std::string lista(tamanhoLista, '\0');
    auto* atributos = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(lista.data());
    HANDLE herdados[1] = {cliente.get()};
    const bool comLista = InitializeProcThreadAttributeList(atributos, 1, 0, &tamanhoLista) &&
                          UpdateProcThreadAttribute(atributos, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, herdados,
                                                    sizeof herdados, nullptr, nullptr);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.lpAttributeList = comLista ? atributos : nullptr;
    PROCESS_INFORMATION pi{};
    const BOOL criou =
        CreateProcessW(plataforma::CaminhoLargo(programa).c_str(), linha.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW | (comLista ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                       nullptr, &si.StartupInfo, &pi);
    const DWORD erroCriacao = GetLastError();
    if (comLista) {
        DeleteProcThreadAttributeList(atributos);
    }
    if (!criou) {
        erro = plataforma::CaminhoParaUtf8(programa) + ": " + plataforma::TextoDoErro(static_cast<int>(erroCriacao));
        return nullptr;
    }
    Handle processo(pi.hProcess);
    Handle linhaPrincipal(pi.hThread);
    // The host must not outlive the client, even when a library holds it inside a call.
    Handle trabalho(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limite{};
    limite.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!trabalho ||
        !SetInformationJobObject(trabalho.get(), JobObjectExtendedLimitInformation, &limite, sizeof limite) ||
        !AssignProcessToJobObject(trabalho.get(), processo.get())) {
        trabalho = Handle();
    }
    ResumeThread(linhaPrincipal.get());
    return std::make_unique<CanalWindows>(std::move(servidor), std::move(processo), std::move(trabalho),
                                          std::move(nomeDoCanal));
}

} // namespace biometria::hospedeiro

#else

namespace biometria::hospedeiro {

std::unique_ptr<Canal> IniciaHospedeiro(const std::string& programa, std::string& erro)
{
    erro = programa + ": só no Windows";
    return nullptr;
}

} // namespace biometria::hospedeiro

#endif
