/*
 * Turns settings texts into a ConfigProtocolo, and folded text into a tagged request carrying its
 * digest and its scrambled payload. MontaEnvelope feeds the same folded text to GeraHash and
 * CodificaDados, so the digest covers the text before scrambling. DecodificaDados walks the key
 * exactly as CodificaDados does; a change to one must be made in the other. Replies go the
 * opposite way: LeTag cuts a field out through LeTagBruto and AchaTag, then converts it. No state
 * is kept between calls.
 */
#include "Envelope.h"

#include <cstring>
#include <stdexcept>

#include "Texto.h"
#include "uBase64.h"

namespace {

// Reads through a signed 32-bit integer, so the largest accepted value is 2147483647. Empty text
// gives padrao; anything unreadable or negative throws with the setting's name.
std::uint32_t LeNaoNegativo(std::string_view texto, std::uint32_t padrao, const char* nome)
{
    if (texto.empty()) {
        return padrao;
    }
    std::int32_t v = 0;
    if (!texto::LeInteiro32(texto, v) || v < 0) {
        throw std::invalid_argument(std::string("Configuração inválida em [PROTOCOLO] ") + nome + ": '" +
                                    std::string(texto) + "' (esperado um inteiro não negativo)");
    }
    return static_cast<std::uint32_t>(v);
}

// Finds "<name>" (fechamento false) or "</name>" in any ASCII letter case, from the start of the text.
std::size_t AchaTag(std::string_view texto, std::string_view nome, bool fechamento) noexcept
{
    const std::size_t prefixo = fechamento ? 2 : 1;
    const std::size_t tamanho = prefixo + nome.size() + 1;
    if (texto.size() < tamanho) {
        return std::string_view::npos;
    }
    const char* base = texto.data();
    // Stopping here keeps every read below inside the text. For "</hash>" (7 bytes) in a text of
    // 15, the last start tried is 8.
    const char* fim = base + texto.size() - tamanho + 1; // last place a tag can start, plus one
    const char* p = base;
    while (p < fim) {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(fim - p)));
        if (p == nullptr) {
            return std::string_view::npos;
        }
        const char* q = p + 1;
        if (fechamento) {
            if (*q != '/') {
                ++p;
                continue;
            }
            ++q;
        }
        bool igual = true;
        for (std::size_t i = 0; i < nome.size(); ++i) {
            if (texto::MinusculaAscii(q[i]) != texto::MinusculaAscii(nome[i])) {
                igual = false;
                break;
            }
        }
        // The '>' must follow at once: "dado" does not match "<dados>", nor does a tag with
        // attributes or blanks.
        if (igual && q[nome.size()] == '>') {
            return static_cast<std::size_t>(p - base);
        }
        ++p;
    }
    return std::string_view::npos;
}

} // namespace

ConfigProtocolo ConfigProtocolo::DeTextos(std::string chave, std::string_view passos, std::string_view multiplicador,
                                          std::string_view deslocamento)
{
    ConfigProtocolo c;
    c.chave = std::move(chave);
    c.multiplicador = LeNaoNegativo(multiplicador, 1, "multiplicador");
    c.deslocamento = LeNaoNegativo(deslocamento, 0, "deslocamento");
    if (!passos.empty()) {
        // Drops the default step of 1, which would otherwise stay ahead of the configured ones.
        c.passos.clear();
        std::size_t ini = 0;
        while (true) {
            const std::size_t virgula = passos.find(',', ini);
            const std::string_view item = texto::Apara(
                passos.substr(ini, virgula == std::string_view::npos ? std::string_view::npos : virgula - ini));
            std::int32_t v = 0;
            // A zero step would never move on: refused here rather than looping forever later.
            if (!texto::LeInteiro32(item, v) || v <= 0) {
                throw std::invalid_argument("Configuração inválida em [PROTOCOLO] passos: '" + std::string(passos) +
                                            "' (esperada uma lista de inteiros positivos separados por vírgula)");
            }
            c.passos.push_back(static_cast<std::uint32_t>(v));
            if (virgula == std::string_view::npos) {
                break;
            }
            ini = virgula + 1;
        }
    }
    return c;
}

std::string GeraHash(std::string_view dobrado, const std::vector<std::uint32_t>& passos)
{
    if (passos.empty()) {
        throw std::invalid_argument("Configuração inválida em [PROTOCOLO] passos: lista vazia");
    }
    std::string selecao;
    std::size_t pos = 0;
    std::size_t k = 0;
    // With steps {2, 3}, "ABCDEFGH" is read at 0, 2, 5 and 7, giving "ACFH". The first character
    // is always taken, and empty text gives an empty selection.
    while (pos < dobrado.size()) {
        selecao.push_back(dobrado[pos]);
        pos += passos[k];
        k = (k + 1) % passos.size();
    }
    // The outer digest is taken over the 32 hexadecimal characters, not over the 16 raw bytes.
    return Md5Hex(Md5Hex(selecao));
}

std::string CodificaDados(std::string_view dobrado, const ConfigProtocolo& config)
{
    const std::string_view chave = config.chave;
    // Besides skipping the scrambling, this keeps the remainders below from dividing by zero.
    if (chave.empty()) {
        return uBase64::Codifica(dobrado);
    }
    const std::uint64_t n = chave.size();
    // Reducing both values first keeps indice below n and each sum below 2n. With n = 5, M = 7 and
    // C = 3, m is 2 and the key positions run 3, 0, 2, 4, 1, then repeat.
    const std::uint64_t m = config.multiplicador % n;
    std::uint64_t indice = config.deslocamento % n; // (i * M + C) mod n, advanced by M each byte
    std::string embaralhado(dobrado);
    for (char& c : embaralhado) {
        c = static_cast<char>(c ^ chave[indice]);
        indice = (indice + m) % n;
    }
    return uBase64::Codifica(embaralhado);
}

std::optional<std::string> DecodificaDados(std::string_view base64, const ConfigProtocolo& config)
{
    auto bytes = uBase64::Decodifica(base64);
    // A failed decode leaves here as an empty optional, before the loop dereferences it.
    if (!bytes || config.chave.empty()) {
        return bytes;
    }
    // The exclusive-or is its own inverse.
    const std::string_view chave = config.chave;
    const std::uint64_t n = chave.size();
    const std::uint64_t m = config.multiplicador % n;
    std::uint64_t indice = config.deslocamento % n;
    for (char& c : *bytes) {
        c = static_cast<char>(c ^ chave[indice]);
        indice = (indice + m) % n;
    }
    return bytes;
}

std::string_view LeTagBruto(std::string_view texto, std::string_view nome) noexcept
{
    const std::size_t fecha = AchaTag(texto, nome, true);
    if (fecha == std::string_view::npos) {
        return {};
    }
    // The opening tag is searched only up to the first closing tag: one found later would give an empty field anyway.
    const std::size_t abre = AchaTag(texto.substr(0, fecha), nome, false);
    if (abre == std::string_view::npos) {
        return {};
    }
    // The 2 counts '<' and '>'. In "<hash>ab</hash>" the content starts at 6 and fecha is 8, so
    // two bytes remain. The opening tag lies wholly before fecha, so the subtraction cannot wrap.
    const std::size_t inicio = abre + nome.size() + 2;
    return texto.substr(inicio, fecha - inicio);
}

std::string LeTag(std::string_view respostaUtf8, std::string_view nome)
{
    // Only the field is converted, not the whole reply. Searching the UTF-8 bytes for ASCII tags
    // works because no multi-byte character contains an ASCII byte.
    return texto::Utf8ParaCp1252(LeTagBruto(respostaUtf8, nome));
}

std::string MontaEnvelope(const CamposEnvelope& campos, std::string_view dobrado, const ConfigProtocolo& config)
{
    const std::string hash = GeraHash(dobrado, config.passos);
    const std::string dados = CodificaDados(dobrado, config);
    std::string e;
    // 160 is the 128 bytes of the twelve tags plus the 32 digits of the hash, so the appends fit
    // without reallocating.
    e.reserve(160 + campos.versao.size() + campos.comando.size() + campos.documento.size() + campos.usuario.size() +
              dados.size());
    e.append("<versao>").append(campos.versao).append("</versao>");
    e.append("<comando>").append(campos.comando).append("</comando>");
    e.append("<documento>").append(campos.documento).append("</documento>");
    e.append("<usuarioautenticado>").append(campos.usuario).append("</usuarioautenticado>");
    e.append("<hash>").append(hash).append("</hash>");
    e.append("<dados>").append(dados).append("</dados>");
    return e;
}
