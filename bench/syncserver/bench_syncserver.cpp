// Requests per second and latency of the reference server under N concurrent keep-alive loopback clients.
// Usage: bench_syncserver [clients=32] [seconds per scenario=5] [scenarios=pgrlt]
// Scenarios: p small-company search, g large-company search, r R_DIG, l LOGIN, t one search of 100,000 rows;
// c measures the server's own CPU time per search (parse, command, reply; no sockets), which the load of other
// processes on the machine does not inflate; w and W run the two searches under wrk (a C load generator, lighter than
// these client threads) when installed; h runs the small-company search while 100 connections from other loopback
// addresses trickle header bytes; f sends the full-size hostile requests (headers of 64 and 512 MB, a chunked body of
// 512 MB, a deflate body of 1 MB that inflates to 1 GiB) and shows how long each took to be refused and the peak memory
// of this process meanwhile; n holds 20 connections from other loopback addresses that search the whole large company
// (22 MB) and never read, opened again when the server ends them, and shows this process's peak memory and the
// slowest one-record search from 127.0.0.1 meanwhile (run it last: its operators sign in from other addresses).
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "Administracao.h"
#include "Apoio.h"
#include "Rede.h"
#include "ServidorHttp.h"
#include "Soap.h"

using namespace std::chrono;

namespace {

constexpr const char* kCaminho = "/Webquorel/webservices/KRVServices.jws";
constexpr const char* kEmpresaPequena = "10000000000100";
constexpr const char* kEmpresaGrande = "20000000000200";

// Escapes the payload before placing it in Dados, so its own tags travel as text and don't become
// children of the SOAP element. The rest of the envelope is fixed, which means two bodies differ
// only in what dadosUtf8 holds.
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

// The transport result is tested first, because a request that got no response has nothing to
// dereference. HTTP 200 is not enough on its own: the body must also carry retorno 100, searched
// for in escaped form because the tagged text sits escaped inside the SOAP result.
bool Aceito(const httplib::Result& r)
{
    return r && r->status == 200 && r->body.find("&lt;retorno&gt;100&lt;/retorno&gt;") != std::string::npos;
}

// Result of one Carga run. p50 and p99 are in milliseconds, and failed requests count in them and
// in porSegundo as well as in falhas, so a run with failures has to be read with that in mind.
// bytes is the body size of one accepted reply, the last stored, and stays 0 if none was accepted.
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
    // One vector per client, sized before the threads start: each thread appends to its own entry
    // alone, so the timings need no lock. They are merged after the joins.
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
            // The deadline is checked between requests, never during one, so a request begun just
            // before it still runs to its end and is counted. That is why the rate is divided by
            // the measured time and not by segundos.
            while (steady_clock::now() < fim) {
                const auto t0 = steady_clock::now();
                const auto r = c.Post(kCaminho, corpos[i], "text/xml");
                latencias[i].push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
                if (!Aceito(r)) {
                    // The atomic increment gives each failure its own number, so at most three are
                    // printed per run however many threads fail at once.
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
    // Index of the 99th percentile in the sorted list: 200 samples give 200 * 99 / 100 = 198, the
    // second slowest, while p50 takes index 100. An empty list is handled first, since size() - 1
    // would wrap around.
    m.p99 = todas.empty() ? 0 : todas[std::min(todas.size() - 1, todas.size() * 99 / 100)];
    m.falhas = falhas;
    m.bytes = bytes;
    return m;
}

// n connections from 127.0.0.2 and up (16 per address) that send one header byte a second; a connection the
// server ends is opened again, so that n are held until `fim`.
void Gotejam(int porta, int n, const std::atomic<bool>& fim, std::atomic<long>& reabertas)
{
    std::vector<int> fds(static_cast<std::size_t>(n), -1);
    // Sent in a circle, this text never yields an empty line: its closing line break is followed
    // by "POST" again. The header therefore never ends, and the server is left waiting for more of
    // it.
    const std::string gota =
        "POST / HTTP/1.1\r\nX-Gota: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
    for (std::size_t k = 0; !fim; ++k) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            char c;
            // Peeking without blocking returns -1 while nothing has arrived, 0 once the server has
            // closed and 1 when a reply is waiting. Either of the last two means this connection
            // is finished and its place must be filled again.
            if (fds[i] >= 0 && ::recv(fds[i], &c, 1, MSG_DONTWAIT | MSG_PEEK) != -1) {
                ::close(fds[i]); // answered or ended by the server
                fds[i] = -1;
                ++reabertas;
            }
            if (fds[i] < 0) {
                // Sixteen neighbours share an address: with n = 100, indexes 0 to 15 use last
                // octet 2, 16 to 31 use 3, and 96 to 99 use 8. A connection that could not be
                // opened stays negative and is tried again in the next round.
                fds[i] = apoio::Conecta("127.0.0." + std::to_string(2 + i / 16), porta);
            }
            if (fds[i] >= 0) {
                ::send(fds[i], &gota[k % gota.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        // The one-second pause is cut into ten parts so that setting fim ends the thread within
        // about 100 ms.
        for (int t = 0; t < 10 && !fim; ++t) {
            std::this_thread::sleep_for(milliseconds(100));
        }
    }
    for (const int fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Peak resident memory of this process in kB, as Linux reports it, or -1 if the line is not found.
// The server runs in this same process, so the figure covers server, clients and test data
// together.
long PicoKb()
{
    std::ifstream f("/proc/self/status");
    std::string linha;
    while (std::getline(f, linha)) {
        // The label is six characters long; std::stol then skips the blanks before the number and
        // stops at the unit after it.
        if (linha.rfind("VmHWM:", 0) == 0) {
            return std::stol(linha.substr(6));
        }
    }
    return -1;
}

// One hostile request from 127.0.0.2: the header, then `total` bytes from `bloco`, until the server answers or
// ends the connection. Prints what came back, how long it took, the bytes the server took in and the peak memory.
void Sonda(int porta, const char* nome, const std::string& cabecalho, std::size_t total,
           const std::function<std::string_view(std::size_t)>& bloco)
{
    // Writing 5 here makes Linux reset the peak to the present resident size. The temporary stream
    // is closed at the end of this statement, so the reset has happened before PicoKb reads the
    // starting value.
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak so far is the data set, not the probe
    const long antes = PicoKb();
    const int s = apoio::Conecta("127.0.0.2", porta);
    const auto t0 = steady_clock::now();
    ::send(s, cabecalho.data(), cabecalho.size(), MSG_NOSIGNAL);
    std::size_t enviados = 0;
    while (enviados < total) {
        // A poll without waiting, before every block: readable means the server has answered or
        // closed, and sending more would only blur the time and the byte count.
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            break;
        }
        // bloco receives the number of bytes already sent. A body of fixed content uses it to
        // return the next slice, while the repeating ones ignore it and hand out the same block
        // again. The last block is cut so that the sum never passes total.
        const std::string_view b = bloco(enviados);
        const ssize_t n = ::send(s, b.data(), std::min(b.size(), total - enviados), MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        // Counts what the socket accepted, without the header, so bytes still waiting in kernel
        // buffers are included.
        enviados += static_cast<std::size_t>(n);
    }
    char resposta[64] = {};
    pollfd p{s, POLLIN, 0};
    ::poll(&p, 1, 30000);
    const ssize_t n = ::recv(s, resposta, sizeof resposta - 1, 0);
    const double ms = duration<double, std::milli>(steady_clock::now() - t0).count();
    ::close(s);
    // Keeps the status line, up to the first carriage return. resposta is zero-filled and the read
    // leaves its last byte alone, so it is always terminated for the search; if no carriage return
    // is found, all that was read is shown.
    const std::string linha =
        n > 0 ? std::string(resposta, static_cast<std::size_t>(n)).substr(0, std::string(resposta).find('\r'))
              : "connection closed";
    std::printf("%-40s %-42s after %7.0f ms, %6.1f MB taken in, peak %4ld MB (before %ld MB)\n", nome, linha.c_str(),
                ms, static_cast<double>(enviados) / 1e6, PicoKb() / 1024, antes / 1024);
    std::fflush(stdout);
}

// About 1 MB of deflate data that inflates to 1 GiB of zeros.
std::string BombaDeflate()
{
    z_stream z{};
    deflateInit(&z, 9);
    // The same 1 MiB of zeros is fed 1,024 times, which makes 1 GiB without ever holding it in
    // memory.
    const std::string zeros(std::size_t{1} << 20, '\0');
    std::string saida;
    char buf[65536];
    for (int i = 0; i < 1024; ++i) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(zeros.size());
        // Z_FINISH may come only with the last block, since it writes the end of the stream;
        // earlier it would close the stream before all the input had gone in.
        const int modo = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output buffer may mean that more output is pending, so deflate is
        // called again until it leaves room. Stopping after one call could lose the tail of the
        // stream.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, modo);
            saida.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return saida;
}

void Mostra(const char* nome, const Medida& m)
{
    std::printf("%-46s %9.0f req/s   p50 %7.2f ms   p99 %7.2f ms   reply %7zu bytes   failures %ld\n", nome,
                m.porSegundo, m.p50, m.p99, m.bytes, m.falhas);
    std::fflush(stdout);
}

} // namespace

// Fills the database, starts the server on a thread of this process, signs every operator in, and
// prepares the request bodies before any timing begins. The scenarios then run one after another
// against that one server and database, so what one leaves behind is there for the next.
int main(int argc, char** argv)
{
    const int clientes = argc > 1 ? std::stoi(argv[1]) : 32;
    const double segundos = argc > 2 ? std::stod(argv[2]) : 5.0;
    const std::string cenarios = argc > 3 ? argv[3] : "pgrlt";
    // Tests whether a letter was given. The order of the letters doesn't matter: the scenarios run
    // in the order of the blocks below, so "tr" still runs r before t.
    const auto roda = [&cenarios](char c) { return cenarios.find(c) != std::string::npos; };
    PastaTemporaria pasta;
    const std::string arquivo = pasta.Arquivo("bench.db");
    const std::string senhaUsada = "senha de carga";
    std::printf("Preparing: 1,000 + 100,000 employees, %d operators with 200,000-iteration hashes...\n", clientes);
    std::fflush(stdout);
    {
        // The inner scope destroys this repository before the server is created on the same
        // database file.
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
        // Hashed once and stored for every operator, so the setup pays for one derivation and not
        // for two per client.
        const std::string hash = senha::GeraHash(senhaUsada, 200000);
        for (int i = 0; i < clientes; ++i) {
            r.GravaOperador(pequena, "op" + std::to_string(i), hash);
            r.GravaOperador(grande, "op" + std::to_string(i), hash);
        }
    }
    Configuracao c;
    // Port 0 lets the system choose a free one; Liga returns the port that the clients must use.
    c.servidor.porta = 0;
    c.servidor.banco = arquivo;
    c.servidor.arquivoLog = pasta.Arquivo("pedidos.log");
    // The load clients all connect from one loopback address, so both limits must grow with their
    // number: 32 clients give 40 threads and 48 connections per address.
    c.servidor.threads = static_cast<std::size_t>(clientes) + 8;
    c.servidor.conexoesPorEndereco = static_cast<std::size_t>(clientes) + 16;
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
        // Finds the id of an employee of the small company, needed by the R_DIG bodies below. The
        // escaped opening tag is 10 characters long, so the text between i + 10 and the closing
        // tag is the id itself.
        const auto r = cl.Post(kCaminho, comando(kEmpresaPequena, 0, "S_COLAB", apoio::Busca("100500")), "text/xml");
        std::string texto = r->body;
        const auto i = texto.find("&lt;id&gt;");
        idPessoa = texto.substr(i + 10, texto.find("&lt;/id&gt;") - i - 10);
    }
    for (int i = 0; i < clientes; ++i) {
        buscaPequena.push_back(comando(kEmpresaPequena, i, "S_COLAB", apoio::Busca("1001")));
        buscaGrande.push_back(comando(kEmpresaGrande, i, "S_COLAB", apoio::Busca("F1001")));
        // The number cycles from 1 to 10: client 0 sends 1, client 9 sends 10 and client 10 sends
        // 1 again. All clients write to the same employee, idPessoa.
        digital.push_back(comando(kEmpresaPequena, i, "R_DIG",
                                  apoio::Digital(apoio::ModeloHexa(), std::to_string(1 + i % 10), idPessoa, "N")));
        entrada.push_back(login(kEmpresaPequena, i));
    }
    std::printf("%d clients, %.0f s per scenario, keep-alive, loopback\n", clientes, segundos);
    if (roda('p')) {
        Mostra("S_COLAB 100 rows of 1,000 employees", Carga(porta, buscaPequena, segundos));
    }
    if (roda('h')) {
        std::atomic<bool> fim{false};
        std::atomic<long> reabertas{0};
        std::thread gotas([&] { Gotejam(porta, 100, fim, reabertas); });
        // Gives the trickling connections time to open, so that the measurement starts with them
        // already held.
        std::this_thread::sleep_for(seconds(2));
        Mostra("S_COLAB 100 of 1,000, 100 trickling conns held", Carga(porta, buscaPequena, segundos));
        fim = true;
        gotas.join();
        std::printf("  (trickling connections ended by the server and opened again: %ld)\n", reabertas.load());
    }
    if (roda('f')) {
        // Ends after the Host line without the empty line, so each probe can add its own headers
        // or keep the header open.
        const std::string post = std::string("POST ") + kCaminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        std::string linhas;
        // Each line is 8 bytes, so the block reaches exactly 65,536 bytes with 8,192 whole lines
        // and can be repeated without splitting one.
        while (linhas.size() < 65536) {
            linhas += "X-A: b\r\n";
        }
        // The returned function refers to the string and doesn't copy it, so the argument must be
        // a variable that outlives the Sonda call, never a temporary.
        const auto repete = [](const std::string& b) { return [&b](std::size_t) { return std::string_view(b); }; };
        Sonda(porta, "headers, 64 MB of X-A: b lines", post, std::size_t{64} << 20, repete(linhas));
        Sonda(porta, "headers, 512 MB of X-A: b lines", post, std::size_t{512} << 20, repete(linhas));
        std::string pedaco(65536, ' ');
        // One complete chunk: the size in hexadecimal (10000 is 65,536), the data and the closing
        // line break. No chunk of size zero is ever sent, so the body doesn't end by itself.
        pedaco = "10000\r\n" + pedaco + "\r\n";
        Sonda(porta, "chunked body, 512 MB", post + "Transfer-Encoding: chunked\r\n\r\n", std::size_t{512} << 20,
              repete(pedaco));
        const std::string bomba = BombaDeflate();
        // The same bytes go out under both names; only the Content-Encoding header and the printed
        // label differ.
        for (const char* cod : {"deflate", "gzip"}) {
            Sonda(porta,
                  cod == std::string("gzip") ? "gzip-labelled body, 1 GiB inflated" : "deflate body, 1 GiB inflated",
                  post + "Content-Encoding: " + cod + "\r\nContent-Length: " + std::to_string(bomba.size()) +
                      "\r\n\r\n",
                  bomba.size(), [&bomba](std::size_t d) { return std::string_view(bomba).substr(d, 65536); });
        }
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
            // This clock counts the CPU time of the calling thread alone, so the three steps are
            // called directly here and not through a client and the server's threads.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            std::size_t tamanho = 0;
            for (int k = 0; k < kVezes; ++k) {
                std::string erro;
                const auto dados = soap::LeRequisicao(corpo, erro);
                const ResultadoPedido r = servidor.Servicos().Processa(*dados, "127.0.0.1");
                tamanho += soap::Resposta(r.resposta).size();
            }
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            // Nanoseconds to microseconds, then per search: 0.5 s of CPU over 2,000 rounds gives
            // 250 us.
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
        // wrk runs this script when it starts, and the script reads the body from corpo.xml, so
        // both files must be written before the command. The second scenario overwrites them.
        pasta.Grava("post.lua", "local f = io.open('" + pasta.Arquivo("corpo.xml") +
                                    "')\nwrk.method = 'POST'\nwrk.body = f:read('*a')\nf:close()\n"
                                    "wrk.headers['Content-Type'] = 'text/xml'\n");
        std::printf("wrk: S_COLAB 100 rows of %s employees\n", c == 'w' ? "1,000" : "100,000");
        // wrk writes straight to the same output, so text still buffered here would appear after
        // its report.
        std::fflush(stdout);
        // wrk gets whole seconds, and the fraction is dropped: 2.5 becomes 2.
        const std::string cmd = "wrk -t2 -c" + std::to_string(clientes) + " -d" +
                                std::to_string(static_cast<int>(segundos)) + "s --latency -s " +
                                pasta.Arquivo("post.lua") + " http://127.0.0.1:" + std::to_string(porta) + kCaminho;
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
            // Counts the rows by their escaped opening tag; each search resumes one character past
            // the last match, so none is counted twice.
            for (std::size_t p = r->body.find("&lt;pessoa&gt;"); p != std::string::npos;
                 p = r->body.find("&lt;pessoa&gt;", p + 1)) {
                ++n;
            }
            std::printf("S_COLAB returning %zu rows: %.0f ms, %zu bytes%s\n", n, ms, r->body.size(),
                        Aceito(r) ? "" : " (FAILED)");
        }
    }
    if (roda('n')) {
        const std::string origens[] = {"127.0.0.2", "127.0.0.3"};
        std::string buscas[2];
        // Signs operators 0 and 1 in from the addresses their searches will use. Connection: close
        // makes the server end the connection after its reply, which ends the reading loop; the
        // search requests stored afterwards leave that header out.
        for (int i = 0; i < 2; ++i) {
            const int s = apoio::Conecta(origens[i], porta);
            const std::string corpo = login(kEmpresaGrande, i);
            const std::string pedido =
                std::string("POST ") + kCaminho +
                " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " + std::to_string(corpo.size()) +
                "\r\n\r\n" + corpo;
            ::send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL);
            char b[4096];
            while (::recv(s, b, sizeof b, 0) > 0) {
            }
            ::close(s);
            const std::string busca = comando(kEmpresaGrande, i, "S_COLAB", apoio::Busca("F"));
            buscas[i] = std::string("POST ") + kCaminho +
                        " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(busca.size()) + "\r\n\r\n" + busca;
        }
        std::ofstream("/proc/self/clear_refs") << "5";
        const long antes = PicoKb();
        std::atomic<bool> fim{false};
        long abertas = 0;
        std::thread naoLeem([&] {
            std::vector<int> fds(20, -1);
            while (!fim) {
                for (std::size_t i = 0; i < fds.size(); ++i) {
                    // POLLRDHUP reports that the server has closed even while reply bytes lie
                    // unread. Testing with recv would mean reading, and these connections must
                    // leave the reply where it is.
                    pollfd p{fds[i], POLLRDHUP, 0};
                    if (fds[i] >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP))) {
                        ::close(fds[i]);
                        fds[i] = -1;
                    }
                    if (fds[i] < 0) {
                        // The same index picks address and request, so each search comes from the
                        // address where its operator signed in. With 20 places, each address holds
                        // ten.
                        fds[i] = apoio::Conecta(origens[i % 2], porta, 4096);
                        ::send(fds[i], buscas[i % 2].data(), buscas[i % 2].size(), MSG_NOSIGNAL);
                        ++abertas;
                    }
                }
                std::this_thread::sleep_for(milliseconds(50));
            }
            for (const int fd : fds) {
                ::close(fd);
            }
        });
        httplib::Client cl("127.0.0.1", porta);
        cl.set_read_timeout(60);
        // Operators 0 and 1 are busy in the thread above, so this one uses operator 2, which
        // exists when there are at least three clients.
        const std::string uma = comando(kEmpresaGrande, 2, "S_COLAB", apoio::Busca("F100001"));
        double pior = 0;
        long buscas1 = 0, falhas = 0;
        for (const auto fimCarga = steady_clock::now() + duration<double>(segundos); steady_clock::now() < fimCarga;) {
            const auto t0 = steady_clock::now();
            falhas += !Aceito(cl.Post(kCaminho, uma, "text/xml"));
            pior = std::max(pior, duration<double, std::milli>(steady_clock::now() - t0).count());
            ++buscas1;
            // The pause keeps this to ten searches a second at most: it samples the response time
            // while the other connections are held and adds little load itself.
            std::this_thread::sleep_for(milliseconds(100));
        }
        fim = true;
        // abertas is a plain long written by that thread, so it may be read only after the join.
        naoLeem.join();
        std::printf("20 non-readers of the 22 MB search (%ld connections opened): peak %ld MB (before %ld MB); "
                    "one-record S_COLAB meanwhile: %ld, slowest %.0f ms, failures %ld\n",
                    abertas, PicoKb() / 1024, antes / 1024, buscas1, pior, falhas);
    }
    // Para has to come before the join, because the thread stays in Atende until the server is
    // stopped.
    servidor.Para();
    atende.join();
    return 0;
}
