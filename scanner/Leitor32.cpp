// leitor32.exe: the host of 32-bit scanner and matcher libraries for the 64-bit client. Started by the binding with
// the handle of its end of a private pipe on the command line; serves one request at a time until the client closes
// the pipe (or ends, taking the host's job with it). A library that crashes ends only this process.
#include <cstdlib>
#include <string>

#include "AtendeHospedeiro.h"
#include "Biometria.h"
#include "ProtocoloHospedeiro.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

// No error box for a crash: the client sees the exit code at once instead of a host waiting for a click.
LONG WINAPI Termina(EXCEPTION_POINTERS* excecao)
{
    TerminateProcess(GetCurrentProcess(), excecao->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool Le(HANDLE canal, char* dados, DWORD n)
{
    while (n > 0) {
        DWORD lidos = 0;
        if (!ReadFile(canal, dados, n, &lidos, nullptr) || lidos == 0) {
            return false;
        }
        dados += lidos;
        n -= lidos;
    }
    return true;
}

bool Escreve(HANDLE canal, const std::string& mensagem)
{
    const char* dados = mensagem.data();
    DWORD n = static_cast<DWORD>(mensagem.size());
    while (n > 0) {
        DWORD escritos = 0;
        if (!WriteFile(canal, dados, n, &escritos, nullptr)) {
            return false;
        }
        dados += escritos;
        n -= escritos;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(Termina);
    if (argc != 2) {
        return 2;
    }
    const HANDLE canal = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(argv[1], nullptr, 10)));
    biometria::Biometria& b = biometria::Biometria::Global();
    for (;;) {
        unsigned char cabecalho[4];
        std::uint32_t tamanho = 0;
        if (!Le(canal, reinterpret_cast<char*>(cabecalho), sizeof cabecalho) ||
            !biometria::hospedeiro::LeTamanho(cabecalho, tamanho)) {
            return 0;
        }
        std::string pedido(tamanho, '\0');
        if (!Le(canal, pedido.data(), tamanho)) {
            return 0;
        }
        const std::string resposta = biometria::hospedeiro::Atende(b, pedido);
        if (resposta.empty() || !Escreve(canal, biometria::hospedeiro::Escrita().Texto(resposta).Corpo())) {
            return 3;
        }
    }
}
