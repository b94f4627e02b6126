#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TdmDados;

// Who a sending attempt is for, as the search window shows the person.
struct DestinoEnvio
{
    std::string idPessoa; // decimal
    int dedo = 0;         // 1 to 10
    bool panico = false;
    std::string matricula;
    std::string nome;
};

// An enrolment whose latest journalled attempt did not end with 100.
struct Pendencia
{
    DestinoEnvio destino;
    std::string carimbo;        // the backup line's time stamp of the attempt to resend, as written
    std::string payload;        // the R_DIG payload exactly as that backup line holds it
    int tentativas = 0;         // journalled attempts of this person and finger since its last 100
    int ultimoRetorno = 0;      // result code of the latest attempt that ended (-1: no server)
    std::string ultimaMensagem; // the server's mensagem of that attempt; empty when none
    bool terminou = false;      // some attempt since the last 100 ended: ultimoRetorno holds its code
};

// A backup line written before the journal existed: unknown, listed apart, never resent on its own.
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
    // removed): there is nothing to resend, so they are kept out of pendentes. Their payload is empty.
    std::vector<Pendencia> semBackup;
};

// The journal's file name inside bkpdig; it does not end in .dig, so that tools reading backups pass it by.
inline constexpr std::string_view kArquivoEnvios = "envios.txt";

// Reads the journal (bkpdig/<name not ending in .dig>) and the backups of the folder that holds bkpdig (ends in a
// separator). Never needs the network. Tolerates a torn last journal entry. Throws std::runtime_error naming the
// journal when it exists but cannot be read.
EstadoEnvios LeEstadoEnvios(const std::string& pastaExecutavel);

// Just the count of pending enrolments, cheap enough for every status bar refresh: the journal and the backup files
// of the pending ones, never a listing of the folder. Throws as LeEstadoEnvios.
std::size_t ContaPendencias(const std::string& pastaExecutavel);

// One sending attempt, as the enrolment dialog, the pending-sends dialog and the tool make it: the backup line, the
// journal entry before the call, EnviaComando("R_DIG", payload), the journal entry of its outcome (result code and
// the reply's mensagem). Returns the result code. Throws when the backup line or the journal cannot be written
// (then nothing is sent).
int EnviaDigital(TdmDados& dados, const DestinoEnvio& destino, std::string_view payload);
