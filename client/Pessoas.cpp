#include "Pessoas.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "Envelope.h"
#include "Texto.h"

namespace {

constexpr std::string_view kFechaPessoa = "</pessoa>";
// The longest tag looked for: a '<' with fewer bytes after it waits for more text.
constexpr std::size_t kMaiorTag = kFechaPessoa.size();

// Whether the tag stands at p, in any ASCII letter case.
bool TagEm(std::string_view texto, std::size_t p, std::string_view tag) noexcept
{
    if (texto.size() - p < tag.size()) {
        return false;
    }
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (texto::MinusculaAscii(texto[p + i]) != tag[i]) {
            return false;
        }
    }
    return true;
}

Trecho TrechoDe(std::string_view texto, std::string_view campo) noexcept
{
    if (campo.empty()) {
        return {};
    }
    return {static_cast<std::uint32_t>(campo.data() - texto.data()), static_cast<std::uint32_t>(campo.size())};
}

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

void ListagemPessoas::Recomeca()
{
    *this = ListagemPessoas();
}

void ListagemPessoas::Cresceu(std::string_view textoAteAgora)
{
    Le(textoAteAgora, false);
}

void ListagemPessoas::Termina(std::string_view texto)
{
    // Offsets are 32-bit to keep rows small; the transport caps a reply far below that.
    if (texto.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("Resposta grande demais para a lista");
    }
    Le(texto, true);
    if (m_fase != Fase::Fim) {
        // A "dados" field that never closes is no field at all.
        m_registros.clear();
        m_temDados = false;
    }
}

Trecho ListagemPessoas::Resto() const noexcept
{
    if (!m_temDados) {
        return {};
    }
    return {static_cast<std::uint32_t>(m_resto), static_cast<std::uint32_t>(m_fimDados - m_resto)};
}

// One record between its tags, as LeitorPessoas::Proxima takes it; false when it ends the listing.
bool ListagemPessoas::Registro(std::string_view texto, std::size_t abre, std::size_t fecha)
{
    if (abre == std::string_view::npos) {
        return false;
    }
    const std::size_t inicio = abre + 8; // "<pessoa>"
    const std::string_view registro = texto.substr(inicio, fecha - inicio);
    if (registro.empty()) {
        return false;
    }
    m_resto = fecha + kFechaPessoa.size();
    std::int32_t id = 0;
    if (texto::LeInteiro32(LeTagBruto(registro, "id"), id)) {
        const std::string_view digitais = LeTagBruto(registro, "digitais");
        m_registros.push_back({id, !texto::Apara(digitais).empty(), TrechoDe(texto, LeTagBruto(registro, "matricula")),
                               TrechoDe(texto, LeTagBruto(registro, "nome")),
                               TrechoDe(texto, LeTagBruto(registro, "cargo")), TrechoDe(texto, digitais)});
    }
    return true;
}

void ListagemPessoas::Le(std::string_view texto, bool completo)
{
    // Text past 4 GiB cannot be pointed at; Termina refuses it, and meanwhile nothing past it is read.
    if (texto.size() > std::numeric_limits<std::uint32_t>::max()) {
        texto = texto.substr(0, std::numeric_limits<std::uint32_t>::max());
    }
    const char* const base = texto.data();
    while (m_fase != Fase::Fim && m_pos < texto.size()) {
        const void* achado = std::memchr(base + m_pos, '<', texto.size() - m_pos);
        if (achado == nullptr) {
            m_pos = texto.size();
            break;
        }
        const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(achado) - base);
        if (!completo && texto.size() - q < kMaiorTag) {
            m_pos = q; // the tag may not have arrived whole
            break;
        }
        m_pos = q + 1;
        const bool fechaDados = TagEm(texto, q, "</dados>");
        switch (m_fase) {
        case Fase::ProcuraDados:
            // The field is the text between the first "<dados>" and the first "</dados>", when that one follows.
            if (fechaDados) {
                m_fase = Fase::Fim;
            } else if (TagEm(texto, q, "<dados>")) {
                m_fase = Fase::Registros;
                m_resto = q + 7;
                m_pos = m_resto;
            }
            break;
        case Fase::Registros:
            if (fechaDados) {
                m_fimDados = q;
                m_temDados = true;
                m_fase = Fase::Fim;
            } else if (TagEm(texto, q, kFechaPessoa)) {
                if (Registro(texto, m_abre, q)) {
                    m_abre = std::string_view::npos;
                    m_pos = m_resto;
                } else {
                    m_fase = Fase::ProcuraFimDados;
                }
            } else if (m_abre == std::string_view::npos && TagEm(texto, q, "<pessoa>")) {
                m_abre = q;
            }
            break;
        case Fase::ProcuraFimDados:
            if (fechaDados) {
                m_fimDados = q;
                m_temDados = true;
                m_fase = Fase::Fim;
            }
            break;
        case Fase::Fim:
            break;
        }
    }
}
