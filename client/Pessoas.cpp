#include "Pessoas.h"

#include "Envelope.h"
#include "Texto.h"

namespace {

constexpr std::string_view kFechaPessoa = "</pessoa>";

} // namespace

bool LeitorPessoas::Proxima(PessoaLida& pessoa) noexcept
{
    for (;;) {
        const std::string_view registro = LeTagBruto(m_resto, "pessoa");
        if (registro.empty()) {
            return false;
        }
        // The closing tag of the record starts right where its content ends; the next pass starts after it.
        const std::size_t fim = static_cast<std::size_t>(registro.data() - m_resto.data()) + registro.size();
        m_resto.remove_prefix(fim + kFechaPessoa.size());

        std::int32_t id = 0;
        if (!texto::LeInteiro32(LeTagBruto(registro, "id"), id)) {
            continue;
        }
        pessoa.id = id;
        pessoa.matricula = LeTagBruto(registro, "matricula");
        pessoa.nome = LeTagBruto(registro, "nome");
        pessoa.cargo = LeTagBruto(registro, "cargo");
        pessoa.digitais = LeTagBruto(registro, "digitais");
        pessoa.possuiBiometria = !texto::Apara(pessoa.digitais).empty();
        return true;
    }
}
