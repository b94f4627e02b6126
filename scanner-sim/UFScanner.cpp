// The stand-in scanner library.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Biometria.h"
#include "Cenario.h"
#include "ImagemDigital.h"
#include "TemplateDigital.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

using namespace simulador;

namespace {

// Its address is the scanner handle.
struct Leitor
{
    // Set by a successful capture, cleared by UFS_Init and UFS_ClearCaptureImageBuffer.
    // UFS_Extract refuses to work without it.
    bool capturado = false;
    int dedo = 1;
    int qualidade = 0;
    int capturas = 0;     // since UFS_Init
    // UFS_Extract advances it and the next capture turns it into a finger when the scenario lists
    // none: 0 and 1 give finger 1, 2 and 3 give finger 2, 20 is back at finger 1.
    int aceitas = 0;      // demo: good reads so far, two per virtual finger
    unsigned leitura = 0; // every capture of the process, so that no two look alike
} g_leitor;

// Seeded once, on first use, so the demo qualities differ between runs. The attribute is there
// because the one caller, UFS_CaptureSingleImage, can be compiled out.
[[maybe_unused]] std::minstd_rand& Sorteio()
{
    static std::minstd_rand g(static_cast<unsigned>(std::random_device{}()));
    return g;
}

const char* Handle(void* h)
{
    return h == &g_leitor ? "valido" : "invalido";
}

// The common exit of the entry points: one line to Registra with the arguments, the status and any
// outputs, then the same status back to the caller.
int Termina(const std::string& chamada, int status, const std::string& saidas = {})
{
    Registra(chamada + " -> " + std::to_string(status) + (saidas.empty() ? "" : " " + saidas));
    return status;
}

} // namespace

UF_EXPORTA int UF_API UFS_Init()
{
    Recarrega();
    // Everything goes back to its start except leitura, which is carried over so that captures
    // after a second init still get new numbers. This happens before the status is asked for, so a
    // failing init resets the state too.
    g_leitor = Leitor{false, 1, 0, 0, 0, g_leitor.leitura};
    return Termina("UFS_Init", StatusDaChamada("UFS_Init"));
}

UF_EXPORTA int UF_API UFS_GetScannerNumber(int* numero)
{
    const std::string chamada = std::string("UFS_GetScannerNumber numero=") + (numero ? "ptr" : "nulo");
    int status = StatusDaChamada("UFS_GetScannerNumber");
    if (status == 0 && numero == nullptr) {
        status = 1;
    }
    // On failure numero keeps what the caller had in it.
    if (status != 0) {
        return Termina(chamada, status);
    }
    *numero = Atual().leitores;
    return Termina(chamada, status, "numero=" + std::to_string(*numero));
}

UF_EXPORTA int UF_API UFS_GetScannerHandle(int indice, void** handle)
{
    const std::string chamada =
        "UFS_GetScannerHandle indice=" + std::to_string(indice) + " handle=" + (handle ? "ptr" : "nulo");
    int status = StatusDaChamada("UFS_GetScannerHandle");
    // With one scanner just index 0 passes; with none, no index does.
    if (status == 0 && (handle == nullptr || indice < 0 || indice >= Atual().leitores)) {
        status = 1;
    }
    if (status == 0) {
        *handle = &g_leitor;
    }
    return Termina(chamada, status);
}

UF_EXPORTA int UF_API UFS_ClearCaptureImageBuffer(void* leitor)
{
    const std::string chamada = std::string("UFS_ClearCaptureImageBuffer leitor=") + Handle(leitor);
    int status = StatusDaChamada("UFS_ClearCaptureImageBuffer");
    if (status == 0 && leitor != &g_leitor) {
        status = 1;
    }
    if (status == 0) {
        g_leitor.capturado = false;
    }
    return Termina(chamada, status);
}

#ifndef KRV_SEM_UFS_CaptureSingleImage
UF_EXPORTA int UF_API UFS_CaptureSingleImage(void* leitor)
{
    const std::string chamada = std::string("UFS_CaptureSingleImage leitor=") + Handle(leitor);
    const Cenario& c = Atual();
    const int indice = g_leitor.capturas++;
    std::this_thread::sleep_for(std::chrono::milliseconds(c.atrasoCapturaMs));
    if (Elemento(c.quebras, indice, 0) != 0) {
        Registra(chamada + " -> quebra");
        // What a vendor library's fault looks like to the process that loaded it.
#ifdef _WIN32
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#endif
        std::abort();
    }
    if (Elemento(c.travas, indice, 0) != 0) {
        Registra(chamada + " -> trava");
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    int status = StatusDaChamada("UFS_CaptureSingleImage");
    if (status == 0 && leitor != &g_leitor) {
        status = 1;
    }
    if (status != 0) {
        return Termina(chamada, status);
    }
    if (c.demo) {
        // Mostly good reads with now and then a poor one.
        std::uniform_int_distribution<int> boa(80, 99), ruim(35, 79), chance(0, 7);
        g_leitor.qualidade = chance(Sorteio()) == 0 ? ruim(Sorteio()) : boa(Sorteio());
    } else {
        g_leitor.qualidade = Elemento(c.qualidades, indice, 90);
    }
    // Two good reads per virtual finger, so that the two reads of one enrolment match and the next enrolment
    // finds another finger.
    g_leitor.dedo = c.dedos.empty() ? 1 + (g_leitor.aceitas / 2) % 10 : Elemento(c.dedos, indice, 1);
    g_leitor.capturado = true;
    ++g_leitor.leitura;
    return Termina(chamada, status, "dedo=" + std::to_string(g_leitor.dedo));
}
#endif

#ifndef KRV_SEM_UFS_Extract
UF_EXPORTA int UF_API UFS_Extract(void* leitor, unsigned char* buffer, int* tamanho, int* qualidade)
{
    bool zerado = buffer != nullptr;
    for (int i = 0; zerado && i < biometria::TamanhoTemplate; ++i) {
        zerado = buffer[i] == 0;
    }
    const std::string chamada = std::string("UFS_Extract leitor=") + Handle(leitor) + " buffer=" +
                                (buffer == nullptr ? "nulo"
                                 : zerado          ? "zerado"
                                                   : "sujo") +
                                " tamanho=" + (tamanho ? "ptr" : "nulo") + " qualidade=" + (qualidade ? "ptr" : "nulo");
    int status = StatusDaChamada("UFS_Extract");
    if (status == 0 && (leitor != &g_leitor || buffer == nullptr || tamanho == nullptr || qualidade == nullptr)) {
        status = 1;
    }
    if (status == 0 && !g_leitor.capturado) {
        status = 2;
    }
    if (status != 0) {
        return Termina(chamada, status);
    }
    const std::vector<unsigned char> t = GeraTemplate(g_leitor.dedo, g_leitor.leitura, Atual().tamanhoTemplate);
    std::copy(t.begin(), t.end(), buffer);
    *tamanho = static_cast<int>(t.size());
    *qualidade = g_leitor.qualidade;
    if (g_leitor.qualidade >= 80) {
        ++g_leitor.aceitas;
    } else if (g_leitor.aceitas % 2 != 0) {
        // A poor second read ends that enrolment: the next one starts on a fresh finger.
        ++g_leitor.aceitas;
    }
    return Termina(chamada, status, "tamanho=" + std::to_string(*tamanho) + " qualidade=" + std::to_string(*qualidade));
}
#endif

UF_EXPORTA int UF_API UFS_SaveCaptureImageBufferToBMP(void* leitor, const char* arquivo)
{
    const std::string chamada = std::string("UFS_SaveCaptureImageBufferToBMP leitor=") + Handle(leitor) +
                                " arquivo=" + (arquivo ? arquivo : "(nulo)");
    int status = StatusDaChamada("UFS_SaveCaptureImageBufferToBMP");
    if (status == 0 && (leitor != &g_leitor || arquivo == nullptr)) {
        status = 1;
    }
    if (status == 0) {
        // A missing capture is no error here, unlike in UFS_Extract; GeraBmp is told of it through
        // its last argument.
        const std::string bmp = GeraBmp(g_leitor.dedo, g_leitor.leitura, g_leitor.qualidade, !g_leitor.capturado);
        std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
        f.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
        // Closed before the test because buffered bytes may fail to reach the disk only now. A
        // file that could not be opened also ends up here, since the stream stays in its failed
        // state.
        f.close();
        if (!f) {
            status = 3;
        }
    }
    return Termina(chamada, status);
}
