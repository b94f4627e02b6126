#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "Banco.h"

// The work behind syncadmin, kept in the library so that tests and benchmarks build their data the same way.
namespace administracao {

// Employees from CSV text (UTF-8): matricula, nome, cargo; separator ';' or ',' (the first line decides), fields
// in double quotes may hold separators and doubled quotes; a first line naming the columns is skipped. Texts are
// reduced to what the client can show (Windows-1252). Throws std::runtime_error naming the line at fault.
std::vector<banco::Pessoa> LeCsv(std::istream& entrada);

// n employees with realistic Portuguese names and job titles; matriculas are six digits from 100001 on.
// The same n always gives the same people.
std::vector<banco::Pessoa> GeraPessoas(std::size_t n);

// The login as stored (folded the way the client folds it) from what the administrator typed (UTF-8).
std::string ChaveLoginDigitado(const std::string& loginUtf8);
// The password as the client will send it: Windows-1252, accents folded.
std::string SenhaComoEnviada(const std::string& senhaUtf8);

// Writes the server's settings file (mode 0600: it holds the payload key) and a SISTEMA.INI for the client with
// the same [PROTOCOLO] values, the URL and the company document. A fresh random key, step cycle, multiplier and
// offset each time. Refuses to overwrite an existing file.
struct ArquivosGerados
{
    std::string servidor;
    std::string cliente;
};
ArquivosGerados GeraConfiguracoes(const std::string& pasta, const std::string& documento, int porta,
                                  const std::string& banco);

} // namespace administracao
