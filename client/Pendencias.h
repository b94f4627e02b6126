#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DigitaisGuardadas.h"

class RetornosTemporarios;
class TdmDados;

// A finger of another person on this station that a new template matched, sent anyway by the operator's choice.
struct DigitalDeOutro
{
    std::string idPessoa; // empty: none
    int dedo = 0;
    std::string matricula;
    std::string nome;
};

// Who a sending attempt is for, as the search window shows the person, and how the finger was read.
struct DestinoEnvio
{
    std::string idPessoa; // decimal
    int dedo = 0;         // 1 to 10
    bool panico = false;
    std::string matricula;
    std::string nome;
    int qualidade = 0; // of the read whose template is sent; 0 when unknown
    DigitalDeOutro tambemDe{};
};

// An enrolment whose latest journalled attempt did not end with 100.
struct Pendencia
{
    // The id, finger and panic flag are the payload's; matricula and name the journal's.
    DestinoEnvio destino;
    std::string carimbo;         // the backup line's time stamp of the attempt to resend, as written
    std::string payload;         // the R_DIG payload exactly as that backup line holds it
    int tentativas = 0;          // journalled attempts of this person and finger since its last 100
    int ultimoRetorno = 0;       // result code of the latest attempt that ended (-1: no server)
    std::string ultimaMensagem;  // the server's mensagem of that attempt; empty when none
    bool terminou = false;       // some attempt since the last 100 ended: ultimoRetorno holds its code
    bool ultimaTerminou = false; // the newest attempt ended, so ultimoRetorno is its own code
    std::string referencia;      // the latest attempt when this was read: a resend goes only while it still is

    // The newest attempt got an answer that is neither 100 nor one of "try again later" (-1 and the codes given):
    // resent only when asked for by name. A refusal of an older attempt does not count: the newest read may never
    // have been answered.
    bool Recusada(const RetornosTemporarios& temporarios) const noexcept;
};

// A backup line that no attempt names (written before the journal existed, or edited): listed apart, never resent.
struct LinhaSemRegistro
{
    std::string idPessoa;
    int dedo = 0;
    std::string carimbo;
};

struct EstadoEnvios
{
    std::vector<Pendencia> pendentes; // in the order they were read (first attempt's time)
    std::vector<LinhaSemRegistro> semRegistro;
    // Pending by the journal, but no backup line holds what any of its attempts sent (the .dig file was edited or
    // removed, or the program stopped before writing it): nothing to resend, the finger must be read again. Their
    // payload is empty.
    std::vector<Pendencia> semBackup;
    // Pending, but the payload that the backup line holds names another person or finger than its file and the
    // journal: never sent. Their payload is the line's.
    std::vector<Pendencia> alheias;
};

// The journal's file name inside bkpdig; it does not end in .dig, so that tools reading backups pass it by.
inline constexpr std::string_view kArquivoEnvios = "envios.txt";
// Where compaction moves the journal entries it drops.
inline constexpr std::string_view kArquivoHistorico = "envios-historico.txt";
// The lock taken around each sending attempt of the station folder.
inline constexpr std::string_view kArquivoTrava = "envios.trava";

// How long a sender waits for another one before it gives up.
inline constexpr std::chrono::milliseconds kEsperaTrava{10000};
// The journal is compacted by the next sender once it passes this size (and twice its size after the last
// compaction).
inline constexpr std::uint64_t kLimiteDiario = 1u << 20;

// Reads the journal (bkpdig/<name not ending in .dig>) and the backups of the folder that holds bkpdig (ends in a
// separator). Never needs the network. Tolerates a torn last journal entry. Throws std::runtime_error naming the
// journal when it exists but cannot be read.
EstadoEnvios LeEstadoEnvios(const std::string& pastaExecutavel);

// The same for the journal's bytes already read, without the backup lines that no attempt names (semRegistro stays
// empty): only the backup files of the pending fingers are opened.
EstadoEnvios PendenciasDoDiario(const std::string& pastaExecutavel, std::string bytesDoDiario);

// Just the count of pendentes, cheap enough for a status bar: the journal and the ends of the backup files of the
// pending ones, never a listing of the folder. Throws as LeEstadoEnvios.
std::size_t ContaPendencias(const std::string& pastaExecutavel);

struct ResultadoEnvio
{
    enum class Situacao {
        Enviado,  // the command went out (or was tried): retorno holds its code
        Superado, // a resend whose finger has a newer attempt or a later 100: nothing sent
        Ocupado,  // another sender kept the station's lock past the wait: nothing sent
    };
    Situacao situacao = Situacao::Enviado;
    int retorno = -1;
    std::string mensagem; // the reply's mensagem (Windows-1252)
    // The journal reference of the attempt's entries; empty when none was written (Superado).
    std::string referencia = {};
};

// One sending attempt of a finger just read, under the station's lock (the journal entry names the signed-in operator,
// this computer, the read's quality and the override of another person's finger): the journal entry, the backup line,
// the R_DIG call, the journal entry of its outcome. The person, finger and panic flag must be the payload's
// (std::invalid_argument otherwise). When the lock cannot be had within `espera`, the backup line and the journal
// entries are still written, so that the finger is pending, and nothing is sent (Ocupado). Throws when the journal or
// the backup line cannot be written; nothing is sent then.
ResultadoEnvio EnviaDigital(TdmDados& dados, const DestinoEnvio& destino, std::string_view payload,
                            std::chrono::milliseconds espera = kEsperaTrava);

// One resend of a pending finger as listed, under the station's lock: the journal read again, and the payload sent
// only while this is still the finger's latest attempt and its backup line still holds it (else Superado). No new
// backup line: the journal entry names the one that holds the payload, the signed-in operator who resends and the
// quality and override of the attempt that wrote it. Throws when the journal cannot be read or
// written; nothing is sent then.
ResultadoEnvio ReenviaPendencia(TdmDados& dados, const Pendencia& pendencia,
                                std::chrono::milliseconds espera = kEsperaTrava);

// Rewrites the journal to the latest state of each person and finger, through a temporary file renamed into place;
// the entries dropped are appended to the history file first. Takes the station's lock (waits up to `espera`);
// false when it could not. Throws when a file cannot be read or written, leaving the journal as it was.
bool CompactaDiario(const std::string& pastaExecutavel, std::chrono::milliseconds espera = kEsperaTrava);

// What a new read of finger `dedo` must not match: for each of the person's other fingers, the template the server
// holds (the latest delivered backup line) and the one pending for it; for a finger the journal never saw, the
// latest line of its file. A file that cannot be read is reported and left out.
std::vector<DigitalGuardada> DigitaisParaComparar(const std::string& pastaExecutavel, std::string_view idPessoa,
                                                  int dedo, const AvisoBackupIlegivel& ilegivel);

// Every template this station holds, in order of person and finger: for each backup file bkpdig/<id>_<dedo>.dig, the
// template the server holds (the latest delivered attempt's line) and the one pending for it, or, for a file the
// journal never saw, its latest line; each named as the journal last named the person. A file or journal that cannot
// be read is reported and left out.
std::vector<DigitalDaEstacao> DigitaisDaEstacao(const std::string& pastaExecutavel,
                                                const AvisoBackupIlegivel& ilegivel);
