#pragma once

#include <string_view>

#include <QString>

class TdmDados;

// How the windows name the command server to the operator.
namespace servidor {

// The host of a service URL, with its port when the URL gives one; never the URL's user or password. The text itself
// (from its last "@" on) when it is not a URL with a host.
QString Host(std::string_view url);

// The command's -1 came from a call that failed, not from a server that answered "retorno" -1: a failed call leaves
// no reply behind.
bool ChamadaFalhou(const TdmDados& dados, int retorno) noexcept;

// What the operator is told when a command got no usable answer (-1): which server, and what to check.
QString SemComunicacao(std::string_view url);

} // namespace servidor
