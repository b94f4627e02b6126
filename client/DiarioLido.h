#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DiarioEnvios.h"
#include "Pendencias.h"
#include "Trava.h"

class TdmDados;

// What the pending sends and the journal's compaction share: the journal as read, each finger's state in it, the
// backups it names and the two locks. Inside the client only.
namespace envios {

using Chave = std::pair<std::string, int>; // person, finger

std::string Pasta(const std::string& pastaExecutavel);
std::string NaPasta(const std::string& pastaExecutavel, std::string_view nome);

struct Tentativa
{
    diario::Envio e;
    bool terminou = false;
    int retorno = 0;
    std::string mensagem;
    std::size_t linhaE = 0;        // index in Diario::linhas
    std::size_t linhaR = SIZE_MAX; // of the outcome, when there is one
};

struct Linha
{
    std::size_t inicio = 0;  // in Diario::bytes
    std::size_t tamanho = 0; // without CRLF
    char tipo = 0;           // the entry's kind; 0 when it did not parse
};

// The journal as read: its lines, the attempts and compaction's summaries, in file order.
struct Diario
{
    std::string bytes;
    std::vector<Linha> linhas;
    std::vector<Tentativa> tentativas;
    std::vector<std::pair<diario::Anteriores, std::size_t>> anteriores; // with its line
    std::vector<std::pair<bool, std::size_t>> eventos;                  // (anteriores?, index), in file order
    std::map<Chave, diario::Conferido> conferidos;
    std::map<Chave, std::vector<std::string>> avulsas;
    std::uint64_t compactado = 0;
    // A compacted journal: where the part the compaction wrote ends (what follows was appended since), and the
    // history's size then, when the compaction copied every attempt entry of that part to it.
    std::size_t fimDoCompactado = 0;
    std::optional<std::uint64_t> historico;
};

// Without `comAvulsas` the U entries are passed over unread: only the listing needs them, and a compacted journal of
// a station whose backups were edited holds one for every line.
Diario LeDiarioDe(std::string bytes, bool comAvulsas = true);
Diario LeDiario(const std::string& pastaExecutavel, bool comAvulsas = true);

// One person's finger as the journal leaves it.
struct Estado
{
    bool pendente = false;
    Pendencia pendencia;                 // while pendente; destino as journalled, payload not yet looked up
    std::vector<const Tentativa*> desde; // the attempts since the last 100, oldest first
    std::size_t primeira = 0;            // the event that made it pending, for the listing's order
    std::size_t linhaAnteriores = SIZE_MAX;
    const Tentativa* entregue = nullptr; // the latest attempt that ended with 100
};

std::map<Chave, Estado> Estados(const Diario& d);

enum class Achado {
    Payload,
    SemBackup,
    Alheio,
};

// The payload of the newest attempt since the last 100 that a backup line still holds (same time stamp and digest).
// The destination's panic flag becomes the payload's; a payload of another person or finger is Alheio.
Achado AchaPayload(const std::string& pastaExecutavel, const Diario& d, Estado& s, const Tentativa** qual = nullptr);

// One backup file as the listing sees it: its size, and its lines that no attempt names.
struct BackupConferido
{
    std::string id;
    int dedo = 0;
    std::uint64_t tamanho = 0;
    std::vector<std::string> semRegistro; // time stamps
};

// Every backup file of the folder with its lines that no attempt names.
std::vector<BackupConferido> ConfereBackups(const std::string& pastaExecutavel, const Diario& d);

// The senders' lock (creating bkpdig), and the journal's own one, which throws when it cannot be had.
Trava TravaEnvios(const std::string& pastaExecutavel, std::chrono::milliseconds espera);
Trava TravaDiario(const std::string& pastaExecutavel, std::chrono::milliseconds espera);

// Rewrites the journal; the caller holds the senders' lock.
void Compacta(const std::string& pastaExecutavel);
// Compacts a journal that has grown past its limit; a failure is logged and the attempt goes on.
void MantemDiario(TdmDados& dados);

} // namespace envios
