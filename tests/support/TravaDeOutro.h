#pragma once
// Another process holding a station's lock: the test program started again with KRV_TRAVA_OUTRO naming its part and
// the file, so that the same case runs against flock on Linux and LockFileEx on Windows (which has no flock(1)).
// Include it in the test's own source: the started copy does its part before main and exits.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "Processo.h"
#include "Trava.h"

namespace apoio {

inline constexpr const char* kTravaDeOutro = "KRV_TRAVA_OUTRO";

// "segura:<file>": takes the lock, says "travado" and holds it until its input ends (exit 0; 2 if never taken).
// "tenta:<file>": exits 0 when the lock was free.
inline int PapelDeOutroProcesso()
{
    const char* papel = std::getenv(kTravaDeOutro);
    if (papel == nullptr) {
        return 0;
    }
    const std::string p = papel;
    if (p.rfind("segura:", 0) == 0) {
        const Trava t = Trava::Tenta(p.substr(7), std::chrono::milliseconds(10000));
        std::cout << (t ? "travado" : "livre") << std::endl;
        std::string linha;
        while (std::getline(std::cin, linha)) {
        }
        std::exit(t ? 0 : 2);
    }
    if (p.rfind("tenta:", 0) == 0) {
        std::exit(Trava::Tenta(p.substr(6), std::chrono::milliseconds(0)) ? 0 : 1);
    }
    // "navez:<file>|<out>|<name>": waits its turn (up to 60 s), appends its name to <out>, holds the lock 50 ms.
    if (p.rfind("navez:", 0) == 0) {
        const std::size_t a = p.find('|'), b = p.rfind('|');
        const Trava t = Trava::NaVez(p.substr(6, a - 6), std::chrono::milliseconds(60000));
        if (t) {
            std::ofstream(p.substr(a + 1, b - a - 1), std::ios::app | std::ios::binary) << p.substr(b + 1) << "\n";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::exit(t ? 0 : 2);
    }
    // "alterna:<file>|<ready>|<ms>": for <ms>, takes the lock in turn, holds it 20 ms and lets go, as a batch between
    // items; writes <ready> once it first held it.
    if (p.rfind("alterna:", 0) == 0) {
        const std::size_t a = p.find('|'), b = p.rfind('|');
        const std::string arquivo = p.substr(8, a - 8);
        const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(p.substr(b + 1)));
        bool avisou = false;
        while (std::chrono::steady_clock::now() < fim) {
            const Trava t = Trava::NaVez(arquivo, std::chrono::milliseconds(10000));
            if (t && !avisou) {
                std::ofstream(p.substr(a + 1, b - a - 1)) << "pronto\n";
                avisou = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::exit(0);
    }
    std::exit(3);
}

inline const int kPapelDeOutroProcesso = PapelDeOutroProcesso();

// Sets (or with an empty value removes) the part that programs started from now on take.
inline void DefinePapelDoOutro(const std::string& valor)
{
    DefineVariavel(kTravaDeOutro, valor);
}

} // namespace apoio
