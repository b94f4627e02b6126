/*
 * Recovers fingerprint templates from the per-finger backup files, decoding each from hex text to
 * bytes. Every path ends in DigitalDoPayload, which accepts a payload only for the person and
 * finger asked for. LeUltimaDigitalGuardada tries it on a file's lines from the last to the first,
 * and the two functions after it loop over fingers 1 to 10. A missing file is passed over in
 * silence, while one that cannot be read or has no usable line is reported through `ilegivel`.
 */
#include "DigitaisGuardadas.h"

#include <stdexcept>

#include "Arquivos.h"
#include "Plataforma.h"
#include "Texto.h"

namespace {

// The payload of a backup line, when it is exactly what GravaBackup wrote for this person and finger.
std::optional<DigitalGuardada> LeLinha(std::string_view linha, std::string_view idPessoa, int dedo)
{
    const std::size_t pos = linha.find(" - <digital>");
    if (pos == std::string_view::npos) {
        return std::nullopt;
    }
    // Skips the three characters of " - ", so the payload begins at its own <digital> tag.
    return DigitalDoPayload(linha.substr(pos + 3), idPessoa, dedo);
}

} // namespace

std::optional<DigitalGuardada> DigitalDoPayload(std::string_view payload, std::string_view idPessoa, int dedo)
{
    // Everything after the template must be this person's and this finger's, panic or not.
    const std::optional<PayloadRDig> lido = LePayloadRDig(payload);
    // The exact length keeps the index 2 * i + 1 in the loop below inside the text.
    if (!lido || lido->idPessoa != idPessoa || lido->dedo != dedo ||
        lido->templateHex.size() != 2 * kBytesDoTemplateEnviados) {
        return std::nullopt;
    }
    DigitalGuardada d;
    d.dedo = dedo;
    d.panico = lido->panico;
    for (std::size_t i = 0; i < kBytesDoTemplateEnviados; ++i) {
        const int alto = texto::ValorHexa(lido->templateHex[2 * i]);
        const int baixo = texto::ValorHexa(lido->templateHex[2 * i + 1]);
        if (alto < 0 || baixo < 0) {
            return std::nullopt;
        }
        // Two hex digits make one byte, high digit first: "3F" gives 3 * 16 + 15 = 63.
        d.modelo[i] = static_cast<unsigned char>(alto * 16 + baixo);
    }
    return d;
}

std::optional<DigitalGuardada> LeUltimaDigitalGuardada(const std::string& pastaExecutavel, std::string_view idPessoa,
                                                       int dedo, const AvisoBackupIlegivel& ilegivel)
{
    // Outside the try: the exception for an id that cannot name a file goes to the caller, not to
    // `ilegivel`.
    const std::string arquivo = ArquivoBackup(pastaExecutavel, idPessoa, dedo);
    std::string bytes;
    try {
        if (!arquivos::LeSeExiste(arquivo, bytes)) {
            return std::nullopt;
        }
    } catch (const std::runtime_error& e) {
        ilegivel(e.what());
        return std::nullopt;
    }
    // These views point into `bytes`, which must stay unchanged while they are in use; the result
    // holds its own copy of the template.
    std::vector<std::string_view> linhas;
    for (std::string_view resto = bytes; !resto.empty();) {
        const std::size_t fim = resto.find('\n');
        // Without a final line break `fim` is npos and the rest of the file is taken as the last
        // line.
        std::string_view linha = resto.substr(0, fim);
        if (!linha.empty() && linha.back() == '\r') {
            linha.remove_suffix(1);
        }
        linhas.push_back(linha);
        resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim + 1);
    }
    // The latest line wins; one cut short by a crash is passed over for the line before it.
    for (auto l = linhas.rbegin(); l != linhas.rend(); ++l) {
        if (std::optional<DigitalGuardada> d = LeLinha(*l, idPessoa, dedo)) {
            return d;
        }
    }
    // An empty file ends here too, since it yields no lines.
    ilegivel(plataforma::CaminhoParaUtf8(arquivo) + ": nenhuma linha de backup legível");
    return std::nullopt;
}

std::vector<DigitalGuardada> LeDigitaisGuardadas(const std::string& pastaExecutavel, std::string_view idPessoa,
                                                 const AvisoBackupIlegivel& ilegivel)
{
    std::vector<DigitalGuardada> digitais;
    for (int dedo = 1; dedo <= 10; ++dedo) {
        if (std::optional<DigitalGuardada> d = LeUltimaDigitalGuardada(pastaExecutavel, idPessoa, dedo, ilegivel)) {
            digitais.push_back(*d);
        }
    }
    return digitais;
}

std::optional<DigitalGuardada> ProcuraMesmaDigital(const std::string& pastaExecutavel, std::string_view idPessoa,
                                                   int dedo, const std::function<bool(const DigitalGuardada&)>& confere,
                                                   const AvisoBackupIlegivel& ilegivel)
{
    // Only the other fingers' files are opened: the chosen one may be enrolled again.
    for (int outro = 1; outro <= 10; ++outro) {
        if (outro == dedo) {
            continue;
        }
        std::optional<DigitalGuardada> d = LeUltimaDigitalGuardada(pastaExecutavel, idPessoa, outro, ilegivel);
        // The first match ends the search, so the files of later fingers are not opened.
        if (d && confere(*d)) {
            return d;
        }
    }
    return std::nullopt;
}
