#include "IndiceDigitais.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "Arquivos.h"
#include "DiarioEnvios.h"
#include "Plataforma.h"

namespace {

std::string CaminhoDoDiario(const std::string& pastaExecutavel)
{
    std::string caminho = pastaExecutavel + "bkpdig";
    caminho.push_back(plataforma::Separador());
    return caminho.append(kArquivoEnvios);
}

// What is kept of the bytes before the point taken: enough that a compacted journal does not hold them there.
constexpr std::uint64_t kAntes = 64;

// The journal from `lido - antes.size()` on, when it still holds `antes` there; false when it was rewritten, cut or
// cannot be read. A journal that does not exist reads as empty.
bool LeDepois(const std::string& caminho, std::uint64_t lido, const std::string& antes, std::string& depois)
{
    std::uint64_t tamanho = 0;
    if (!arquivos::LeDesde(caminho, lido - antes.size(), depois, tamanho)) {
        depois.clear();
        return lido == 0 && !arquivos::MarcaDe(caminho).existe;
    }
    if (tamanho < lido || depois.compare(0, antes.size(), antes) != 0) {
        return false;
    }
    depois.erase(0, antes.size());
    return true;
}

} // namespace

IndiceDigitais IndiceDigitais::Le(const std::string& pastaExecutavel)
{
    IndiceDigitais r;
    r.m_pasta = pastaExecutavel;
    // Before the files: whatever is written while they are read makes the index out of date, never silently stale.
    const std::string caminho = CaminhoDoDiario(pastaExecutavel);
    const std::uint64_t tamanho = arquivos::MarcaDe(caminho).tamanho;
    const std::uint64_t inicio = tamanho > kAntes ? tamanho - kAntes : 0;
    std::uint64_t agora = 0;
    if (arquivos::LeDesde(caminho, inicio, r.m_antes, agora) && agora >= tamanho) {
        r.m_antes.resize(static_cast<std::size_t>(tamanho - inicio));
        r.m_lido = tamanho;
    } else {
        r.m_antes.clear(); // gone or replaced meanwhile: the first look will find it changed
        r.m_lido = 0;
    }
    r.m_digitais =
        DigitaisDaEstacao(pastaExecutavel, [&r](const std::string& motivo) { r.m_avisos.push_back(motivo); });
    return r;
}

const DigitalDaEstacao* IndiceDigitais::Procura(std::string_view idPessoa,
                                                const std::function<bool(const ModeloGuardado&)>& confere) const
{
    for (const DigitalDaEstacao& d : m_digitais) {
        if (d.idPessoa != idPessoa && confere(d.digital.modelo)) {
            // Points into m_digitais: a later Registra, or replacing the index, makes it invalid.
            return &d;
        }
    }
    return nullptr;
}

void IndiceDigitais::Registra(const DestinoEnvio& destino, const ModeloGuardado& modelo, bool entregue)
{
    const auto doDedo = [&destino](const DigitalDaEstacao& d) {
        return d.digital.dedo == destino.dedo && d.idPessoa == destino.idPessoa;
    };
    if (entregue) {
        // The server now holds this one: the earlier delivered template and the pending one are both superseded.
        m_digitais.erase(std::remove_if(m_digitais.begin(), m_digitais.end(), doDedo), m_digitais.end());
    } else {
        // Only the pending template is replaced, so a finger may hold two entries: with A
        // delivered and B pending, a failed C leaves A and C, and delivering C then leaves C
        // alone.
        m_digitais.erase(std::remove_if(m_digitais.begin(), m_digitais.end(),
                                        [&doDedo](const DigitalDaEstacao& d) { return d.pendente && doDedo(d); }),
                         m_digitais.end());
    }
    DigitalDaEstacao nova{
        destino.idPessoa, {destino.dedo, destino.panico, modelo}, !entregue, destino.matricula, destino.nome};
    for (DigitalDaEstacao& d : m_digitais) {
        if (d.idPessoa == destino.idPessoa) {
            d.matricula = destino.matricula;
            d.nome = destino.nome;
        }
    }
    m_digitais.push_back(std::move(nova));
}

bool IndiceDigitais::Desatualizado() const
{
    std::string depois;
    return !LeDepois(CaminhoDoDiario(m_pasta), m_lido, m_antes, depois) ||
           depois.find_first_not_of("\r\n") != std::string::npos;
}

bool IndiceDigitais::Acompanha(std::string_view referencia)
{
    std::string depois;
    if (referencia.empty() || !LeDepois(CaminhoDoDiario(m_pasta), m_lido, m_antes, depois)) {
        return false;
    }
    // Line by line: an entry of another attempt, or a line still being written, is not this attempt's.
    bool proprias = true;
    std::size_t fim = 0;
    diario::CadaLinha(depois, [&](std::string_view linha, std::size_t inicio) {
        fim = inicio + linha.size();
        if (linha.empty() || !proprias) {
            return;
        }
        const std::optional<diario::Entrada> e = diario::LeEntrada(linha);
        const auto* envio = e ? std::get_if<diario::Envio>(&*e) : nullptr;
        const auto* retorno = e ? std::get_if<diario::Retorno>(&*e) : nullptr;
        proprias = (envio && envio->referencia == referencia) || (retorno && retorno->referencia == referencia);
    });
    // Past the last line end there may be nothing but line ends.
    const std::size_t resto = depois.find_first_not_of("\r\n", fim);
    if (!proprias || resto != std::string::npos) {
        return false;
    }
    m_lido += depois.size();
    m_antes = (m_antes + depois)
                  .substr(m_antes.size() + depois.size() > kAntes ? m_antes.size() + depois.size() - kAntes : 0);
    return true;
}

std::vector<std::string> IndiceDigitais::TomaAvisos()
{
    return std::exchange(m_avisos, {});
}

IndiceDaEstacao::IndiceDaEstacao(std::string pastaExecutavel) : m_pasta(std::move(pastaExecutavel)) {}

IndiceDaEstacao::~IndiceDaEstacao()
{
    // wait() and not get(), which would rethrow a failed reading's exception out of the
    // destructor.
    if (m_leitura.valid()) {
        m_leitura.wait();
    }
}

void IndiceDaEstacao::TerminaLeitura()
{
    if (m_leitura.valid()) {
        // Cleared before get(), which may throw: a failed reading is tried again at the next use.
        std::future<IndiceDigitais> leitura = std::move(m_leitura);
        m_indice.reset();
        m_indice = leitura.get();
    }
}

void IndiceDaEstacao::Prepara()
{
    // A reading under way is not checked for age here; Atual does that once it has the result.
    if (m_leitura.valid() || (m_indice && !m_indice->Desatualizado())) {
        return;
    }
    m_indice.reset();
    m_leitura = std::async(std::launch::async, [pasta = m_pasta] { return IndiceDigitais::Le(pasta); });
}

IndiceDigitais& IndiceDaEstacao::Atual()
{
    TerminaLeitura();
    // A background reading may already be out of date when it arrives, if the journal changed
    // after its size was noted.
    if (!m_indice || m_indice->Desatualizado()) {
        m_indice.reset();
        m_indice = IndiceDigitais::Le(m_pasta);
    }
    return *m_indice;
}

ResultadoEnvio IndiceDaEstacao::Envia(const DestinoEnvio& destino, const ModeloGuardado& modelo,
                                      const std::function<ResultadoEnvio()>& envia)
{
    TerminaLeitura();
    ResultadoEnvio r;
    try {
        r = envia();
    } catch (...) {
        m_indice.reset();
        throw;
    }
    // By what this attempt appended, not by the journal's size: an entry another program wrote meanwhile, even
    // between this attempt's own, is not taken for known.
    if (!m_indice || !m_indice->Acompanha(r.referencia)) {
        m_indice.reset();
        return r;
    }
    m_indice->Registra(destino, modelo, r.situacao == ResultadoEnvio::Situacao::Enviado && r.retorno == 100);
    return r;
}
