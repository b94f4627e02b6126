/*
 * Keeps the station's templates in memory and decides when that copy must be read again. An
 * IndiceDigitais is one snapshot, tied to the journal's size as noted before the reading; a
 * different size later marks it out of date. IndiceDaEstacao holds a snapshot or a background
 * reading, and Envia adds an attempt to a current snapshot before taking the journal's new size as
 * the baseline. The reading thread shares no members with its owner: its result arrives through
 * the future.
 */
#include "IndiceDigitais.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Plataforma.h"

namespace {

std::int64_t TamanhoDoDiario(const std::string& pastaExecutavel)
{
    std::string caminho = pastaExecutavel + "bkpdig";
    caminho.push_back(plataforma::Separador());
    caminho.append(kArquivoEnvios);
    std::error_code erro;
    const std::uintmax_t tamanho = std::filesystem::file_size(std::filesystem::path(caminho), erro);
    // Any failure gives -1, so a station that still has no journal compares equal and its index
    // stays current.
    return erro ? -1 : static_cast<std::int64_t>(tamanho);
}

} // namespace

IndiceDigitais IndiceDigitais::Le(const std::string& pastaExecutavel)
{
    IndiceDigitais r;
    r.m_pasta = pastaExecutavel;
    // Before the files: whatever is written while they are read makes the index out of date, never silently stale.
    r.m_tamanhoDiario = TamanhoDoDiario(pastaExecutavel);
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
    return TamanhoDoDiario(m_pasta) != m_tamanhoDiario;
}

void IndiceDigitais::ConfirmaDiario()
{
    m_tamanhoDiario = TamanhoDoDiario(m_pasta);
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
    // Must be judged before `envia`, which writes to the journal and so changes its size itself.
    const bool emDia = m_indice && !m_indice->Desatualizado();
    ResultadoEnvio r;
    try {
        r = envia();
    } catch (...) {
        // The attempt may have reached the journal or the backup before it threw, so the index no
        // longer matches them for certain.
        m_indice.reset();
        throw;
    }
    if (!emDia) {
        m_indice.reset();
        return r;
    }
    // Only code 100 counts as delivered, as in the journal's own reading; a refusal or a busy
    // station leaves the template pending.
    m_indice->Registra(destino, modelo, r.situacao == ResultadoEnvio::Situacao::Enviado && r.retorno == 100);
    m_indice->ConfirmaDiario();
    return r;
}
