#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "ArquivoAberto.h"

// One line per request: time, peer, command, login, result. Never a password nor a template.
class RegistroPedidos
{
public:
    explicit RegistroPedidos(const std::string& arquivo); // empty: standard error
    ~RegistroPedidos();
    RegistroPedidos(const RegistroPedidos&) = delete;
    RegistroPedidos& operator=(const RegistroPedidos&) = delete;

    void Registra(const std::string& peer, std::string_view comando, std::string_view login,
                  std::string_view resultado);

private:
    std::mutex m_mutex;
    arquivos::Fluxo m_proprio; // closed with the server; standard error is not ours
    std::FILE* m_arquivo = nullptr;
};
