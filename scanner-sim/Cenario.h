#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// What the stand-in libraries do, read from the file named by UFS_CENARIO; every call is appended to the file
// named by UFS_REGISTRO. Without a scenario file they behave like a real scanner for the demo.
namespace simulador {

struct Cenario
{
    bool demo = true;                               // no scenario file: timed captures, varied qualities and fingers
    int leitores = 1;                               // leitores
    std::map<std::string, std::vector<int>> status; // status.<entry point>: one per call, the last repeated
    std::vector<int> qualidades;                    // qualidade: one per extraction, the last repeated
    std::vector<int> dedos;                         // dedo: the virtual finger of each capture, the last repeated
    std::optional<int> confere;                     // confere: the verify result, whatever the templates
    int atrasoCapturaMs = 500;                      // atraso_captura_ms
    std::optional<int> tamanhoTemplate;             // tamanho_template
    std::vector<int> quebras;                       // quebra.UFS_CaptureSingleImage: 1 crashes that capture
    std::vector<int> travas;                        // trava.UFS_CaptureSingleImage: 1 never returns from it
};

// Reads the scenario again and forgets every call counted so far.
void Recarrega();
const Cenario& Atual();

// The status the scenario gives to the n-th call of `funcao` (counting every call), 0 when it gives none.
int StatusDaChamada(const std::string& funcao);

// The n-th element of a list, the last one past its end; `padrao` for an empty list.
int Elemento(const std::vector<int>& lista, int indice, int padrao);

// Appends one line to the call log, when there is one.
void Registra(const std::string& linha);

} // namespace simulador

#if defined(_WIN32)
#define UF_EXPORTA extern "C" __declspec(dllexport)
#else
#define UF_EXPORTA extern "C" __attribute__((visibility("default")))
#endif
