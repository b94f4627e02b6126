/*
 * Runs an HTTP server on its own thread so that a test can queue replies, point a client at Url()
 * and then look at the bodies received. The handler records each POST and takes one reply from the
 * front of the queue, both under the mutex that Enfileira and Requisicoes also take. Replies
 * therefore go out in the order queued and must be queued before the request arrives.
 */
#pragma once

// A loopback HTTP server answering each POST with the next queued response (the scripted server's subset that
// these tests use).
#include <httplib.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ServidorLocal
{
public:
    struct Requisicao
    {
        std::string corpo;
    };
    struct Resposta
    {
        int status = 200;
        std::string corpo;
    };

    static Resposta Xml(std::string_view corpo, int status = 200) { return {status, std::string(corpo)}; }

    ServidorLocal()
    {
        m_servidor.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // Sent when the queue is empty, so an unexpected extra request gets a 500 and is still
            // recorded.
            Resposta r{500, "sem resposta"};
            {
                std::lock_guard trava(m_mutex);
                m_requisicoes.push_back({req.body});
                if (!m_fila.empty()) {
                    r = std::move(m_fila.front());
                    m_fila.pop_front();
                }
            }
            res.status = r.status;
            res.set_content(r.corpo, "text/xml; charset=utf-8");
        });
        // Binding before the thread starts makes the port known to Url() once the constructor
        // returns.
        m_porta = m_servidor.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_servidor.listen_after_bind(); });
    }
    ~ServidorLocal()
    {
        // Stopping makes the listen call return; without it the join would wait forever.
        m_servidor.stop();
        m_thread.join();
    }
    ServidorLocal(const ServidorLocal&) = delete;
    ServidorLocal& operator=(const ServidorLocal&) = delete;

    std::string Url(std::string_view caminho = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(m_porta) + std::string(caminho);
    }
    void Enfileira(Resposta r)
    {
        std::lock_guard trava(m_mutex);
        m_fila.push_back(std::move(r));
    }
    std::vector<Requisicao> Requisicoes() const
    {
        std::lock_guard trava(m_mutex);
        // Returns a copy, since the handler may still append after the lock is released.
        return m_requisicoes;
    }

private:
    httplib::Server m_servidor;
    int m_porta = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::deque<Resposta> m_fila;
    std::vector<Requisicao> m_requisicoes;
};
