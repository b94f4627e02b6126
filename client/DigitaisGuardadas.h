#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Cadastro.h"

// The fingers of one person as this station's backup records hold them, so that a new template can be compared with
// the person's other fingers before it is written or sent. The server sends no templates back: fingers enrolled on
// other stations are not here.

struct DigitalGuardada
{
    int dedo = 0;
    bool panico = false;
    std::array<unsigned char, kBytesDoTemplateEnviados> modelo{}; // the template's first bytes, as sent
};

// A template this station holds for some person's finger, with the person as the journal last named them.
struct DigitalDaEstacao
{
    std::string idPessoa; // decimal
    DigitalGuardada digital;
    bool pendente =
        false; // the one waiting to be sent; else the one the server holds, or a line from before the journal
    std::string matricula; // empty when no attempt of the journal named the person
    std::string nome;
};

// Told of a backup file that exists but cannot be used, with the reason (UTF-8); the file is then left out.
using AvisoBackupIlegivel = std::function<void(const std::string& motivo)>;

// The template of an R_DIG payload exactly as built for this person and finger; none for any other payload.
std::optional<DigitalGuardada> DigitalDoPayload(std::string_view payload, std::string_view idPessoa, int dedo);

// The latest well-formed line of the file bkpdig/<id>_<dedo>.dig; none when there is no such file or line (reported
// through `ilegivel` when the file exists).
std::optional<DigitalGuardada> LeUltimaDigitalGuardada(const std::string& pastaExecutavel, std::string_view idPessoa,
                                                       int dedo, const AvisoBackupIlegivel& ilegivel);

// The latest well-formed line of each of the person's files bkpdig/<id>_<n>.dig, n from 1 to 10, in finger order.
// No other file is opened; a line is well-formed when its payload is the R_DIG payload of that person and finger.
// Throws std::runtime_error for an id that cannot name a backup file.
std::vector<DigitalGuardada> LeDigitaisGuardadas(const std::string& pastaExecutavel, std::string_view idPessoa,
                                                 const AvisoBackupIlegivel& ilegivel);

// The first of the person's fingers other than `dedo` whose template `confere` finds to be the same finger.
std::optional<DigitalGuardada> ProcuraMesmaDigital(const std::string& pastaExecutavel, std::string_view idPessoa,
                                                   int dedo, const std::function<bool(const DigitalGuardada&)>& confere,
                                                   const AvisoBackupIlegivel& ilegivel);
