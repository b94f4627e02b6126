#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DigitaisGuardadas.h"
#include "Pendencias.h"

using ModeloGuardado = std::array<unsigned char, kBytesDoTemplateEnviados>;

// The templates this station holds for every person and finger (the delivered one and the pending one), read once
// from the journal and the backups, so that a new finger is compared with other people's without reading every
// backup file at every enrolment. Only fingers enrolled here are in it: the server sends no templates.
class IndiceDigitais
{
public:
    // Reads the folder that holds bkpdig (ends in a separator). What cannot be read is left out and kept in Avisos.
    static IndiceDigitais Le(const std::string& pastaExecutavel);

    // The first template of a person other than `idPessoa` that `confere` takes for the same finger, in order of
    // person and finger.
    const DigitalDaEstacao* Procura(std::string_view idPessoa,
                                    const std::function<bool(const ModeloGuardado&)>& confere) const;

    // After an attempt with this template: it becomes the finger's pending one, or, delivered, the one the server
    // holds, and the finger has no pending one any more. The person's name becomes the destination's.
    void Registra(const DestinoEnvio& destino, const ModeloGuardado& modelo, bool entregue);

    // The journal holds something the index has not taken: an entry appended since by anyone but the attempts given
    // to Acompanha, or a rewrite (a compaction).
    bool Desatualizado() const;
    // After an attempt of this run: the journal's lines appended since the index last looked are taken when they are
    // all that attempt's own entries (by its reference), and the index goes on from their end. False, with nothing
    // taken, when any other program appended or rewrote meanwhile: the index must be read again.
    bool Acompanha(std::string_view referencia);

    const std::vector<DigitalDaEstacao>& Digitais() const noexcept { return m_digitais; }
    // The files that could not be read (UTF-8), each given once.
    std::vector<std::string> TomaAvisos();

private:
    std::string m_pasta;
    std::vector<DigitalDaEstacao> m_digitais;
    // How far the journal was taken, and its bytes just before that point, which a rewritten journal would not have
    // there.
    std::uint64_t m_lido = 0;
    std::string m_antes;
    std::vector<std::string> m_avisos;
};

// The index of a run: read in the background from the first enrolment dialog on, then kept up to date by the
// enrolments of the run, and read again only when the journal was changed by something else.
class IndiceDaEstacao
{
public:
    explicit IndiceDaEstacao(std::string pastaExecutavel);
    ~IndiceDaEstacao();
    IndiceDaEstacao(const IndiceDaEstacao&) = delete;
    IndiceDaEstacao& operator=(const IndiceDaEstacao&) = delete;

    // Starts a reading in the background, unless a current index is held or a reading is under way.
    void Prepara();
    // The index, current: the reading under way waited for, or a reading made now.
    IndiceDigitais& Atual();

    // One sending attempt of this run (`envia` calls EnviaDigital): when the journal holds, past what the index took,
    // only this attempt's own entries, the index takes its template; when another program appended or rewrote
    // meanwhile (even during the call), or when `envia` throws, it is read again at its next use.
    ResultadoEnvio Envia(const DestinoEnvio& destino, const ModeloGuardado& modelo,
                         const std::function<ResultadoEnvio()>& envia);

private:
    void TerminaLeitura();

    std::string m_pasta;
    std::optional<IndiceDigitais> m_indice;
    std::future<IndiceDigitais> m_leitura;
};
