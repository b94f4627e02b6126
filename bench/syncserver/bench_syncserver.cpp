// Requests per second and latency of the reference server under N concurrent keep-alive loopback clients.
// Usage: bench_syncserver [clients=32] [seconds per scenario=5] [scenarios=pgrlt]
// Scenarios: p small-company search, g large-company search, r R_DIG, l LOGIN, t one search of 100,000 rows;
// c measures the server's own CPU time per search (parse, command, reply; no sockets), which the load of other
// processes on the machine does not inflate; w and W run the two searches under wrk (a C load generator, lighter than these client threads) when installed.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "Administracao.h"
#include "Apoio.h"
#include "ServidorHttp.h"
#include "Soap.h"

using namespace std::chrono;

namespace {

constexpr const char* kCaminho = "/Webquorel/webservices/KRVServices.jws";
constexpr const char* kEmpresaPequena = "10000000000100";
constexpr const char* kEmpresaGrande = "20000000000200";

std::string Corpo(const std::string& dadosUtf8)
{
    std::string dados;
    soap::AcrescentaEscapado(dados, dadosUtf8);
    return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body "
           "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><NS1:Sincroniza "
           "xmlns:NS1=\"http://DefaultNamespace\"><Dados xsi:type=\"xsd:string\">" +
           dados + "</Dados></NS1:Sincroniza></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

bool Aceito(const httplib::Result& r)
{
    return r && r->status == 200 && r->body.find("&lt;retorno&gt;100&lt;/retorno&gt;") != std::string::npos;
}

struct Medida
{
    double porSegundo = 0;
    double p50 = 0;
    double p99 = 0;
    long falhas = 0;
    std::size_t bytes = 0;
};

// corpos[i] is what client i sends, over and over, for the given time.
Medida Carga(int porta, const std::vector<std::string>& corpos, double segundos)
{
    std::vector<std::vector<double>> latencias(corpos.size());
    std::atomic<long> falhas{0};
    std::atomic<std::size_t> bytes{0};
    const auto fim = steady_clock::now() + duration<double>(segundos);
    std::vector<std::thread> threads;
    const auto inicio = steady_clock::now();
    for (std::size_t i = 0; i < corpos.size(); ++i) {
        threads.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", porta);
            c.set_keep_alive(true);
            c.set_tcp_nodelay(true); // as libcurl does; without it Nagle adds 40 ms to every request
            c.set_read_timeout(60);
            while (steady_clock::now() < fim) {
                const auto t0 = steady_clock::now();
                const auto r = c.Post(kCaminho, corpos[i], "text/xml");
                latencias[i].push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
                if (!Aceito(r)) {
                    if (++falhas <= 3) {
                        const std::string motivo =
                            !r ? "transport error " + httplib::to_string(r.error())
                               : "HTTP " + std::to_string(r->status) + " " + r->body.substr(0, 400);
                        std::fprintf(stderr, "failure: %s\n", motivo.c_str());
                    }
                } else {
                    bytes = r->body.size();
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const double decorrido = duration<double>(steady_clock::now() - inicio).count();
    std::vector<double> todas;
    for (auto& v : latencias) {
        todas.insert(todas.end(), v.begin(), v.end());
    }
    std::sort(todas.begin(), todas.end());
    Medida m;
    m.porSegundo = static_cast<double>(todas.size()) / decorrido;
    m.p50 = todas.empty() ? 0 : todas[todas.size() / 2];
    m.p99 = todas.empty() ? 0 : todas[std::min(todas.size() - 1, todas.size() * 99 / 100)];
    m.falhas = falhas;
    m.bytes = bytes;
    return m;
}

void Mostra(const char* nome, const Medida& m)
{
    std::printf("%-46s %9.0f req/s   p50 %7.2f ms   p99 %7.2f ms   reply %7zu bytes   failures %ld\n", nome,
                m.porSegundo, m.p50, m.p99, m.bytes, m.falhas);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int clientes = argc > 1 ? std::stoi(argv[1]) : 32;
    const double segundos = argc > 2 ? std::stod(argv[2]) : 5.0;
    const std::string cenarios = argc > 3 ? argv[3] : "pgrlt";
    const auto roda = [&cenarios](char c) { return cenarios.find(c) != std::string::npos; };
    PastaTemporaria pasta;
    const std::string arquivo = pasta.Arquivo("bench.db");
    const std::string senhaUsada = "senha de carga";
    std::printf("Preparing: 1,000 + 100,000 employees, %d operators with 200,000-iteration hashes...\n", clientes);
    std::fflush(stdout);
    {
        banco::Repositorio r(arquivo);
        r.CriaEsquema();
        const auto pequena = r.CriaEmpresa(kEmpresaPequena, "Pequena");
        const auto grande = r.CriaEmpresa(kEmpresaGrande, "Grande");
        r.ImportaPessoas(pequena, administracao::GeraPessoas(1000));
        auto muitas = administracao::GeraPessoas(100000);
        // An "F" before each matricula gives a text found in all of them and one ("F1001") in exactly 100.
        for (auto& p : muitas) {
            p.matricula = "F" + p.matricula;
        }
        r.ImportaPessoas(grande, muitas);
        const std::string hash = senha::GeraHash(senhaUsada, 200000);
        for (int i = 0; i < clientes; ++i) {
            r.GravaOperador(pequena, "op" + std::to_string(i), hash);
            r.GravaOperador(grande, "op" + std::to_string(i), hash);
        }
    }
    Configuracao c;
    c.servidor.porta = 0;
    c.servidor.banco = arquivo;
    c.servidor.arquivoLog = pasta.Arquivo("pedidos.log");
    c.servidor.threads = static_cast<std::size_t>(clientes) + 8;
    c.servico.protocolo = apoio::Protocolo();
    c.servico.tentativas = 1000000; // the load signs in again and again
    ServidorSincronismo servidor(c);
    const int porta = servidor.Liga();
    std::thread atende([&] { servidor.Atende(); });

    const auto login = [&](const char* documento, int i) {
        const std::string u = "op" + std::to_string(i);
        return Corpo(apoio::Envelope("LOGIN", apoio::Login(u, senhaUsada), u, documento));
    };
    const auto comando = [&](const char* documento, int i, const char* cmd, const std::string& payload) {
        return Corpo(apoio::Envelope(cmd, payload, "op" + std::to_string(i), documento));
    };
    // Sessions for every operator of both companies.
    {
        httplib::Client cl("127.0.0.1", porta);
        for (int i = 0; i < clientes; ++i) {
            if (!Aceito(cl.Post(kCaminho, login(kEmpresaPequena, i), "text/xml")) ||
                !Aceito(cl.Post(kCaminho, login(kEmpresaGrande, i), "text/xml"))) {
                std::fprintf(stderr, "sign-in failed\n");
                return 1;
            }
        }
    }
    std::vector<std::string> buscaPequena, buscaGrande, digital, entrada;
    std::string idPessoa;
    {
        httplib::Client cl("127.0.0.1", porta);
        const auto r = cl.Post(kCaminho, comando(kEmpresaPequena, 0, "S_COLAB", apoio::Busca("100500")), "text/xml");
        std::string texto = r->body;
        const auto i = texto.find("&lt;id&gt;");
        idPessoa = texto.substr(i + 10, texto.find("&lt;/id&gt;") - i - 10);
    }
    for (int i = 0; i < clientes; ++i) {
        buscaPequena.push_back(comando(kEmpresaPequena, i, "S_COLAB", apoio::Busca("1001")));
        buscaGrande.push_back(comando(kEmpresaGrande, i, "S_COLAB", apoio::Busca("F1001")));
        digital.push_back(comando(kEmpresaPequena, i, "R_DIG",
                                  apoio::Digital(apoio::ModeloHexa(), std::to_string(1 + i % 10), idPessoa, "N")));
        entrada.push_back(login(kEmpresaPequena, i));
    }
    std::printf("%d clients, %.0f s per scenario, keep-alive, loopback\n", clientes, segundos);
    if (roda('p')) {
        Mostra("S_COLAB 100 rows of 1,000 employees", Carga(porta, buscaPequena, segundos));
    }
    if (roda('g')) {
        Mostra("S_COLAB 100 rows of 100,000 employees", Carga(porta, buscaGrande, segundos));
    }
    if (roda('r')) {
        Mostra("R_DIG (durable commit)", Carga(porta, digital, segundos));
    }
    if (roda('l')) {
        Mostra("LOGIN (PBKDF2, 200,000 iterations)", Carga(porta, entrada, segundos));
    }
    if (roda('c')) {
        for (const auto* corpos : {&buscaPequena, &buscaGrande}) {
            const std::string& corpo = (*corpos)[0];
            const int kVezes = std::getenv("KRV_VEZES") ? std::atoi(std::getenv("KRV_VEZES")) : 2000;
            timespec t0{}, t1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            std::size_t tamanho = 0;
            for (int k = 0; k < kVezes; ++k) {
                std::string erro;
                const auto dados = soap::LeRequisicao(corpo, erro);
                const ResultadoPedido r = servidor.Servicos().Processa(*dados, "127.0.0.1");
                tamanho += soap::Resposta(r.resposta).size();
            }
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            const double us = ((t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec)) / 1e3 / kVezes;
            std::printf("CPU per S_COLAB of 100 rows (%s company, no HTTP): %.0f us (%zu bytes)\n",
                        corpos == &buscaPequena ? "small" : "large", us, tamanho / kVezes);
        }
    }
    for (const char c : {'w', 'W'}) {
        if (!roda(c)) {
            continue;
        }
        // wrk sends one body over all its connections; each operator's session serves any connection.
        pasta.Grava("corpo.xml", c == 'w' ? buscaPequena[0] : buscaGrande[0]);
        pasta.Grava("post.lua", "local f = io.open('" + pasta.Arquivo("corpo.xml") +
                                    "')\nwrk.method = 'POST'\nwrk.body = f:read('*a')\nf:close()\n"
                                    "wrk.headers['Content-Type'] = 'text/xml'\n");
        std::printf("wrk: S_COLAB 100 rows of %s employees\n", c == 'w' ? "1,000" : "100,000");
        std::fflush(stdout);
        const std::string cmd = "wrk -t2 -c" + std::to_string(clientes) + " -d" + std::to_string(static_cast<int>(segundos)) +
                                "s --latency -s " + pasta.Arquivo("post.lua") + " http://127.0.0.1:" +
                                std::to_string(porta) + kCaminho;
        if (std::system(cmd.c_str()) != 0) {
            std::printf("wrk not available\n");
        }
    }
    if (roda('t')) {
        httplib::Client cl("127.0.0.1", porta);
        cl.set_read_timeout(120);
        const std::string todos = comando(kEmpresaGrande, 0, "S_COLAB", apoio::Busca("F"));
        for (int k = 0; k < 3; ++k) {
            const auto t0 = steady_clock::now();
            const auto r = cl.Post(kCaminho, todos, "text/xml");
            const double ms = duration<double, std::milli>(steady_clock::now() - t0).count();
            std::size_t n = 0;
            for (std::size_t p = r->body.find("&lt;pessoa&gt;"); p != std::string::npos;
                 p = r->body.find("&lt;pessoa&gt;", p + 1)) {
                ++n;
            }
            std::printf("S_COLAB returning %zu rows: %.0f ms, %zu bytes%s\n", n, ms, r->body.size(),
                        Aceito(r) ? "" : " (FAILED)");
        }
    }
    servidor.Para();
    atende.join();
    return 0;
}
