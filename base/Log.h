#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Plataforma.h"

// Timestamps of the diagnostic log ("dd/mm hh:nn:ss,zzz") and of the backup records ("dd/mm/yyyy hh:nn:ss,zzz").
std::string CarimboLog(const plataforma::DataHora& t, plataforma::Separadores s);
std::string CarimboBackup(const plataforma::DataHora& t, plataforma::Separadores s);
// A UTC time as "yyyy-mm-ddThh:nn:ss.zzzZ" (ISO 8601), beside a local stamp in the journal.
std::string CarimboUtc(const plataforma::DataHora& t);

// The most of one entry's text that reaches the log; a longer one is cut to end in "...". The text is Windows-1252,
// one byte a character, so any byte may end the cut.
constexpr std::size_t kLimiteEntradaLog = 64 * 1024;

// Appends "<timestamp> - <text>" and CRLF to the file, opening and closing it around the line. Throws
// std::runtime_error when it cannot be opened, written or closed.
void AcrescentaLinhaLog(const std::string& caminho, std::string_view texto);
