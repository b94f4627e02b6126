// The stand-in matcher library.
#include <string>

#include "Biometria.h"
#include "Cenario.h"
#include "TemplateDigital.h"

using namespace simulador;

namespace {

// Its address is the matcher handle.
struct Comparador
{
    // Written by UFM_SetParameter once the handle and the value pointer have passed its checks.
    int nivel = 0; // parameter 301
} g_comparador;

const char* Handle(void* h)
{
    return h == &g_comparador ? "valido" : "invalido";
}

// The last step of each entry point here: hands Registra one line of arguments, status and
// outputs, such as "UFM_Verify ... -> 0 confere=1", and gives the status back so the caller can
// return it directly.
int Termina(const std::string& chamada, int status, const std::string& saidas = {})
{
    Registra(chamada + " -> " + std::to_string(status) + (saidas.empty() ? "" : " " + saidas));
    return status;
}

} // namespace

UF_EXPORTA int UF_API UFM_Create(void** comparador)
{
    Recarrega();
    const std::string chamada = std::string("UFM_Create comparador=") + (comparador ? "ptr" : "nulo");
    int status = StatusDaChamada("UFM_Create");
    if (status == 0 && comparador == nullptr) {
        status = 1;
    }
    // Done whatever the status, so a failing create still hands out a handle; Biometria::Create
    // stores it on the same terms.
    if (comparador != nullptr) {
        *comparador = &g_comparador;
    }
    return Termina(chamada, status);
}

UF_EXPORTA int UF_API UFM_SetParameter(void* comparador, int parametro, void* valor)
{
    // Read before the checks because the log line shows it; for a null valor the 0 is a filler and
    // the log says "nulo".
    const int v = valor != nullptr ? *static_cast<const int*>(valor) : 0;
    const std::string chamada = std::string("UFM_SetParameter comparador=") + Handle(comparador) +
                                " parametro=" + std::to_string(parametro) +
                                " valor=" + (valor ? std::to_string(v) : std::string("nulo"));
    int status = StatusDaChamada("UFM_SetParameter");
    if (status == 0 && (comparador != &g_comparador || valor == nullptr)) {
        status = 1;
    }
    // Another parameter number also gets status 0 but changes nothing.
    if (status == 0 && parametro == 301) {
        g_comparador.nivel = v;
    }
    return Termina(chamada, status);
}

#ifndef KRV_SEM_UFM_Verify
UF_EXPORTA int UF_API UFM_Verify(void* comparador, const unsigned char* t1, int tamanho1, const unsigned char* t2,
                                 int tamanho2, int* confere)
{
    const int d1 = DedoDoTemplate(t1, tamanho1);
    const int d2 = DedoDoTemplate(t2, tamanho2);
    const std::string chamada = std::string("UFM_Verify comparador=") + Handle(comparador) +
                                " tamanho1=" + std::to_string(tamanho1) + " tamanho2=" + std::to_string(tamanho2) +
                                " dedo1=" + std::to_string(d1) + " dedo2=" + std::to_string(d2) +
                                " confere=" + (confere ? "ptr" : "nulo");
    int status = StatusDaChamada("UFM_Verify");
    // A failing status from StatusDaChamada wins over these checks. Sizes from 1 to 1024 pass, so
    // a caller may give the whole template buffer.
    if (status == 0 && (comparador != &g_comparador || t1 == nullptr || t2 == nullptr || confere == nullptr ||
                        tamanho1 <= 0 || tamanho2 <= 0 || tamanho1 > 1024 || tamanho2 > 1024)) {
        status = 1;
    }
    if (status != 0) {
        return Termina(chamada, status);
    }
    // A verdict in the current scenario replaces the comparison. Otherwise fingers 3 and 3 give 1,
    // 3 and 4 give 0, and two unrecognised templates (-1 and -1) give 0 although they are equal.
    const auto& c = Atual();
    *confere = c.confere ? *c.confere : (d1 >= 0 && d1 == d2 ? 1 : 0);
    return Termina(chamada, status, "confere=" + std::to_string(*confere));
}
#endif
