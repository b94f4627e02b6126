#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The private channel to one leitor32.exe: one request at a time, each reply awaited for a bounded time.
namespace biometria::hospedeiro {

class Canal
{
public:
    virtual ~Canal() = default;
    // Sends one request body and waits at most `limite` for the reply body. False when the host died, did not
    // answer in time (it is then ended) or broke the protocol; `erro` says which, in Portuguese. A channel that
    // failed once is not used again.
    virtual bool Troca(std::string_view pedido, std::string& resposta, std::chrono::milliseconds limite,
                       std::string& erro) = 0;
    // For the tests: the channel's name, and who may open it as the system holds it (SDDL); empty when it has none.
    virtual std::string Nome() const { return {}; }
    virtual std::string Acesso() const { return {}; }
};

// Starts a host and gives the channel to it; null, with `erro` set, when it cannot be started.
using FabricaDeCanal = std::function<std::unique_ptr<Canal>(std::string& erro)>;

// Starts the program `programa` (leitor32.exe) with a channel that only this user's processes could open, and that
// is taken before the host starts: a named pipe of one instance, opened here and inherited by the host. The host
// ends with this process. Windows only; elsewhere it fails.
std::unique_ptr<Canal> IniciaHospedeiro(const std::string& programa, std::string& erro);

} // namespace biometria::hospedeiro
