#pragma once

// Loopback sockets for the tests and the load program: a free port, and a connection from a chosen loopback address,
// so that probes and a fresh client count as different peers.

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace apoio {

// A port that was free on 127.0.0.1 a moment ago.
inline int PortaLivre()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof e;
    ::bind(fd, reinterpret_cast<sockaddr*>(&e), sizeof e);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&e), &n);
    ::close(fd);
    return ntohs(e.sin_port);
}

// A connection to 127.0.0.1:porta from the loopback address origem; -1 when it cannot be made. A receive buffer of
// bufferRecepcao bytes (0: the system's) makes a reader that falls behind show at once on the server's side.
inline int Conecta(const std::string& origem, int porta, int bufferRecepcao = 0)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (bufferRecepcao > 0) {
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bufferRecepcao, sizeof bufferRecepcao);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, origem.c_str(), &local.sin_addr);
    sockaddr_in destino{};
    destino.sin_family = AF_INET;
    destino.sin_port = htons(static_cast<std::uint16_t>(porta));
    ::inet_pton(AF_INET, "127.0.0.1", &destino.sin_addr);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&destino), sizeof destino) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

} // namespace apoio
