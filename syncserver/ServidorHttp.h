#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Configuracao.h"
#include "Servico.h"

class RegistroPedidos;

// The HTTP(S) face: POST to the path runs Sincroniza, GET of the path with ?wsdl gives the WSDL. Connections are
// served by a few event-driven I/O threads, so an idle or slow one holds no thread; the SOAP and database work runs
// on a separate pool of `threads`, and the first query of long searches on a small pool of its own. Every request has a
// deadline of its own that incoming bytes do not extend, and headers, bodies and connections have caps (see
// ConfigServidor).
class ServidorSincronismo
{
public:
    explicit ServidorSincronismo(const Configuracao& config);
    ~ServidorSincronismo();
    ServidorSincronismo(const ServidorSincronismo&) = delete;
    ServidorSincronismo& operator=(const ServidorSincronismo&) = delete;

    // Binds the address; port 0 takes a free one. Returns the port; throws std::runtime_error when it cannot.
    int Liga();
    // Serves until Para; returns false when serving failed.
    bool Atende();
    // Safe from any thread, also from a signal-waiting one.
    void Para();

    int Porta() const noexcept { return m_porta; }
    std::string Url() const;
    Servico& Servicos() noexcept { return *m_servico; }
    // Tests make setting up a connection fail through this; set before Atende.
    void DefineAntesDaSessao(std::function<void()> f);

private:
    ConfigServidor m_config;
    std::unique_ptr<Servico> m_servico;
    std::unique_ptr<RegistroPedidos> m_registro;
    struct Rede;
    std::unique_ptr<Rede> m_rede;
    int m_porta = 0;
};
