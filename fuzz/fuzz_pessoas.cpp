// The search listing on any reply text: every record's fields lie inside the text, the reading ends, and while the
// records close in lower case the rows and the text left are those of the plain listing loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Envelope.h"
#include "Pessoas.h"
#include "PessoasLiteral.h"
#include "Texto.h"

namespace {

bool Dentro(std::string_view campo, std::string_view texto)
{
    return campo.empty() ||
           (campo.data() >= texto.data() && campo.data() + campo.size() <= texto.data() + texto.size());
}

// A closing "pessoa" tag written with a capital letter somewhere: there the two loops part on purpose.
bool TemFechamentoMaiusculo(std::string_view texto)
{
    const std::string baixo = literal::Minusculas(texto);
    for (std::size_t p = baixo.find("</pessoa>"); p != std::string::npos; p = baixo.find("</pessoa>", p + 1)) {
        if (texto.substr(p, 9) != "</pessoa>") {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    // The plain loop is quadratic; small inputs keep the fuzzer fast.
    if (tamanho > 4096) {
        return 0;
    }
    const std::string resposta(reinterpret_cast<const char*>(dados), tamanho);
    const std::string_view campoDados = LeTagBruto(resposta, "dados");
    LeitorPessoas leitor(campoDados);
    std::vector<literal::Linha> rapidas;
    PessoaLida p;
    std::size_t restoAnterior = leitor.Resto().size() + 1;
    while (leitor.Proxima(p)) {
        if (leitor.Resto().size() >= restoAnterior) {
            std::abort();
        }
        restoAnterior = leitor.Resto().size();
        for (const std::string_view campo : {p.matricula, p.nome, p.cargo, p.digitais}) {
            if (!Dentro(campo, campoDados)) {
                std::abort();
            }
        }
        rapidas.push_back({p.id, texto::Utf8ParaCp1252(p.matricula), texto::Utf8ParaCp1252(p.nome),
                           texto::Utf8ParaCp1252(p.cargo), p.possuiBiometria ? "Sim" : "N\xE3o",
                           texto::Utf8ParaCp1252(p.digitais)});
    }
    if (!Dentro(leitor.Resto(), campoDados) && !leitor.Resto().empty()) {
        std::abort();
    }
    if (TemFechamentoMaiusculo(campoDados)) {
        return 0;
    }
    std::vector<literal::Linha> esperadas;
    std::string restoEsperado;
    literal::Lista(resposta, esperadas, restoEsperado);
    if (rapidas != esperadas || texto::Cp1252ParaUtf8(texto::Utf8ParaCp1252(leitor.Resto())) != restoEsperado) {
        std::abort();
    }
    return 0;
}
