#pragma once

#include <string>
#include <vector>

#include "RelatorioCadastros.h"

// Who, where and when of an exported report; texts in Windows-1252.
struct CabecalhoPlanilha
{
    std::string empresa; // the company's document number
    std::string estacao; // the computer's name
    Dia de, ate;
};

// The report as a spreadsheet (.xlsx) that keeps what HR reads: matricula, names, logins and messages as text cells
// (leading zeros, long digit runs, "1/2" and formula-like texts stay as they are), date and time as date cells shown
// dd/mm/aaaa hh:mm:ss, finger, quality and attempts as numbers. Company, station, period and totals stand in a block
// above the table; the table's header row is bold, frozen and filtered, its columns sized to their contents. The rows
// are written in the order given. Replaces the file (path in the system's encoding) only once it is complete;
// throws std::runtime_error naming it.
void GravaPlanilhaRelatorio(const std::string& arquivo, const std::vector<const CadastroRelatado*>& linhas,
                            const CabecalhoPlanilha& cabecalho);
