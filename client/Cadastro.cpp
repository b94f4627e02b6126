/*
 * Turns a fingerprint template into hexadecimal text, wraps such text with finger, person id and
 * panic mark in a tagged payload, and appends a payload to a backup file kept per person and
 * finger. LePayloadRDig goes the other way and proves its reading by building the payload again,
 * so builder and reader must change together. No state is held between calls; what lasts is the
 * backup file.
 */
#include "Cadastro.h"

#include <cstdint>
#include <stdexcept>

#include "Arquivos.h"
#include "Log.h"
#include "Plataforma.h"
#include "Texto.h"

// Reads exactly kBytesDoTemplateEnviados bytes without a length check, so the caller must pass at
// least that many. A byte 0x3F at i puts '3' at 2*i and 'F' at 2*i+1.
std::string TemplateHex(const unsigned char* modelo)
{
    static constexpr char kHexa[] = "0123456789ABCDEF";
    std::string hex(2 * kBytesDoTemplateEnviados, '0');
    for (std::size_t i = 0; i < kBytesDoTemplateEnviados; ++i) {
        hex[2 * i] = kHexa[modelo[i] >> 4];
        hex[2 * i + 1] = kHexa[modelo[i] & 15];
    }
    return hex;
}

std::string MontaPayloadRDig(std::string_view templateHex, int dedo, std::string_view idPessoa, bool panico)
{
    std::string p;
    // The fixed tags and the panic letter take 92 characters; the rest leaves room for the finger
    // and a 32-bit id.
    p.reserve(templateHex.size() + 120);
    p.append("<digital><template>").append(templateHex).append("</template><dedo>").append(std::to_string(dedo));
    p.append("</dedo><idpessoa>").append(idPessoa).append("</idpessoa>");
    p.append(panico ? "<panico>S</panico>" : "<panico>N</panico>").append("</digital>");
    return p;
}

// The template and id in the result are views into `payload`, which must outlive them.
std::optional<PayloadRDig> LePayloadRDig(std::string_view payload)
{
    constexpr std::string_view inicio = "<digital><template>";
    constexpr std::string_view aposTemplate = "</template><dedo>";
    if (payload.substr(0, inicio.size()) != inicio) {
        return std::nullopt;
    }
    PayloadRDig r;
    const std::size_t fimTemplate = payload.find(aposTemplate, inicio.size());
    if (fimTemplate == std::string_view::npos) {
        return std::nullopt;
    }
    r.templateHex = payload.substr(inicio.size(), fimTemplate - inicio.size());
    const std::size_t d = fimTemplate + aposTemplate.size();
    const std::size_t fimDedo = payload.find("</dedo><idpessoa>", d);
    if (fimDedo == std::string_view::npos) {
        return std::nullopt;
    }
    std::int32_t dedo = 0;
    const std::string_view textoDedo = payload.substr(d, fimDedo - d);
    if (!texto::LeInteiro32(textoDedo, dedo) || dedo < 1 || dedo > 10) {
        return std::nullopt;
    }
    r.dedo = dedo;
    const std::size_t i = fimDedo + std::string_view("</dedo><idpessoa>").size();
    const std::size_t fimId = payload.find("</idpessoa>", i);
    if (fimId == std::string_view::npos) {
        return std::nullopt;
    }
    r.idPessoa = payload.substr(i, fimId - i);
    // Anything but S reads as false here; the rebuild below then accepts only the exact N form.
    r.panico = payload.substr(fimId).starts_with("</idpessoa><panico>S");
    // Everything must be exactly as built: no spaces, no second tag, no leading zero read as the same number.
    if (payload != MontaPayloadRDig(r.templateHex, r.dedo, r.idPessoa, r.panico)) {
        return std::nullopt;
    }
    return r;
}

std::string ArquivoBackup(const std::string& pastaExecutavel, std::string_view idPessoa, int dedo)
{
    // The id comes from the server's reply and names a file: only a whole number may, never a path.
    std::int32_t id = 0;
    if (!texto::LeInteiro32(idPessoa, id) || idPessoa.find(' ') != std::string_view::npos) {
        throw std::runtime_error("Identificador de pessoa inválido para o arquivo de backup: '" +
                                 std::string(idPessoa) + "'");
    }
    std::string caminho = pastaExecutavel + "bkpdig";
    caminho.push_back(plataforma::Separador());
    // The id goes in as it was given, not as the number parsed from it.
    caminho.append(idPessoa).append("_").append(std::to_string(dedo)).append(".dig");
    return caminho;
}

std::string CarimboBackupAgora()
{
    return CarimboBackup(plataforma::AgoraLocal(), plataforma::SeparadoresRegionais());
}

void GravaBackup(const std::string& pastaExecutavel, std::string_view idPessoa, int dedo, std::string_view payload,
                 std::string_view carimbo)
{
    // Comes first so that a bad id throws before any folder is created.
    const std::string arquivo = ArquivoBackup(pastaExecutavel, idPessoa, dedo);
    arquivos::CriaPastas(pastaExecutavel + "bkpdig");
    std::string linha(carimbo);
    linha.append(" - ").append(payload).append("\r\n");
    // Synced before the command goes out: the backup is what remains when the server never got the finger.
    arquivos::AcrescentaLinhas(arquivo, linha, true);
}

std::string GravaBackup(const std::string& pastaExecutavel, std::string_view idPessoa, int dedo,
                        std::string_view payload)
{
    // Taken once, so the stamp returned is the very one on the line.
    std::string carimbo = CarimboBackupAgora();
    GravaBackup(pastaExecutavel, idPessoa, dedo, payload, carimbo);
    return carimbo;
}

// "1, 2" with finger 3 and panic gives "1, 2, 3P". Trimming only decides on the comma; a blank
// list keeps its blanks.
std::string EstendeListaDedos(std::string_view lista, int dedo, bool panico)
{
    std::string r(lista);
    if (!texto::Apara(lista).empty()) {
        r.append(", ");
    }
    r.append(std::to_string(dedo));
    if (panico) {
        r.push_back('P');
    }
    return r;
}
