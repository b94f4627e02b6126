#pragma once

#include <string>
#include <string_view>

#include "Biometria.h"

// The host's side of the channel: runs one request against the libraries loaded in this process.
namespace biometria::hospedeiro {

// The reply's body to the request body `pedido`; empty for a request it cannot read, after which the host ends.
std::string Atende(Biometria& b, std::string_view pedido);

// The current folder as it travels in a request (UTF-16 bytes on Windows, the narrow path elsewhere), and entering it.
std::string PastaAtual();
bool EntraNaPasta(const std::string& pasta);

} // namespace biometria::hospedeiro
