// syncserver ARQUIVO.ini: serves Sincroniza until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <exception>
#include <pthread.h>
#include <thread>

#include "Configuracao.h"
#include "ServidorHttp.h"

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "uso: syncserver ARQUIVO.ini\n");
        return 2;
    }
    // The signals are taken by one waiting thread; every thread started later inherits the mask.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const Configuracao config = LeConfiguracao(IniFile(argv[1]));
        ServidorSincronismo servidor(config);
        servidor.Liga();
        std::printf("Servidor de sincronismo ouvindo em %s\n", servidor.Url().c_str());
        std::fflush(stdout);
        std::thread sinal([&servidor, sinais] {
            int s = 0;
            sigwait(&sinais, &s);
            servidor.Para();
        });
        const bool ok = servidor.Atende();
        if (!ok) {
            // The waiting thread must end before it goes out of scope.
            pthread_kill(sinal.native_handle(), SIGTERM);
        }
        sinal.join();
        std::printf("Servidor encerrado.\n");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "syncserver: %s\n", e.what());
        return 1;
    }
}
