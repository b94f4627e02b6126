#pragma once

// A loopback HTTP server for tests that answers each request with a scripted raw response.
//
//     ServidorRoteiro servidor;                                   // 127.0.0.1 on a free port, serving at once
//     servidor.Enfileira(ServidorRoteiro::Http(200, "OK", {{"Content-Type", "text/xml"}}, corpo));
//     servidor.Enfileira(ServidorRoteiro::Silencio());             // the next request gets no answer at all
//     ... the code under test posts to servidor.Url("/caminho?x=1") ...
//     const auto pedidos = servidor.Requisicoes();                // every request, raw and parsed
//
// Queued responses answer requests in order; once the queue is empty the handler given to Responde() answers, and
// without one the connection is closed unanswered. Connections are served one at a time, each closed after its
// answer unless the response says otherwise. The destructor stops the server, also while it holds a silent or
// trickling connection.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class ServidorRoteiro
{
public:
    struct Requisicao
    {
        std::string bruto; // the bytes as received: request line, headers, body
        std::string metodo;
        std::string alvo; // request target, query included
        std::string versao;
        std::vector<std::pair<std::string, std::string>> cabecalhos; // in order, values without surrounding blanks
        std::string corpo;

        // The first header of that name, in any letter case.
        std::optional<std::string> Cabecalho(std::string_view nome) const;
        std::size_t ContaCabecalhos(std::string_view nome) const;
    };

    struct Resposta
    {
        std::vector<std::string> partes;    // written in order
        std::chrono::milliseconds pausa{0}; // before each part after the first
        bool silencio = false;              // write nothing; hold the connection until the server stops
        bool mantemConexao = false;         // after the last part, read the next request on this connection
    };

    using Manipulador = std::function<Resposta(const Requisicao&)>;

    using Cabecalhos = std::vector<std::pair<std::string, std::string>>;

    // A complete response with Content-Length (added unless given) and "Connection: close".
    static Resposta Http(int status, std::string_view razao, const Cabecalhos& cabecalhos, std::string_view corpo);
    // 200 with Content-Type "text/xml; charset=utf-8".
    static Resposta Xml(std::string_view corpo, int status = 200, std::string_view razao = "OK");
    // The body in chunked transfer coding, one chunk per piece, without Content-Length.
    static Resposta Fragmentada(int status, std::string_view razao, const Cabecalhos& cabecalhos,
                                const std::vector<std::string>& pedacos);
    // Exactly these bytes, then the connection is closed (a cut mid-body, a bad status line, ...).
    static Resposta Bruta(std::string bytes);
    static Resposta Silencio();
    // The bytes one at a time with a pause before each.
    static Resposta Gotejando(std::string_view bytes, std::chrono::milliseconds pausa);

    ServidorRoteiro();
    ~ServidorRoteiro();
    ServidorRoteiro(const ServidorRoteiro&) = delete;
    ServidorRoteiro& operator=(const ServidorRoteiro&) = delete;

    int Porta() const noexcept { return m_porta; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string Url(std::string_view caminho = "/") const;

    void Enfileira(Resposta r);
    void Responde(Manipulador m);

    // Off: requests are only counted, for long runs such as benchmarks.
    void GuardaRequisicoes(bool guarda);

    std::vector<Requisicao> Requisicoes() const;
    std::size_t ContaRequisicoes() const;
    // Waits until that many requests have arrived or the time is up; true when they have.
    bool EsperaRequisicoes(std::size_t n, std::chrono::milliseconds limite) const;
    // Connections accepted so far, answered or not.
    std::size_t ContaConexoes() const;

    static Requisicao Interpreta(std::string bruto);

#ifdef _WIN32
    using Soquete = std::uintptr_t; // Winsock's SOCKET
#else
    using Soquete = int;
#endif

private:
    void Roda();
    void Atende(Soquete fd);
    bool LeRequisicao(Soquete fd, std::string& bruto);
    bool Escreve(Soquete fd, std::string_view bytes);
    bool Espera(std::chrono::milliseconds tempo); // false once the server is stopping
    // A reply's pause: cut short (false) when the server stops or the client has gone, so that a client that gave
    // up on a stalled reply frees the one connection served at a time at once.
    bool PausaNaConexao(Soquete fd, std::chrono::milliseconds tempo);
    bool Parando() const;

    Soquete m_escuta = static_cast<Soquete>(-1);
    int m_porta = 0;
    Soquete m_acorda[2] = {static_cast<Soquete>(-1), static_cast<Soquete>(-1)}; // written to on stop: every wait wakes

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    bool m_parando = false;
    std::deque<Resposta> m_fila;
    Manipulador m_manipulador;
    std::vector<Requisicao> m_requisicoes;
    bool m_guarda = true;
    std::size_t m_descartadas = 0;
    std::size_t m_conexoes = 0;

    std::thread m_thread;
};
