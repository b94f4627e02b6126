/*
 * Runs one thread that accepts loopback connections, reads a request, records it and writes a
 * scripted reply before it takes the next connection. The constructor listens on a port picked by
 * the system and starts that thread. The destructor sets m_parando and writes to m_acorda, which
 * the poll calls watch beside their own socket, so that a blocked wait ends. Test threads and the
 * server thread share the queue, the handler, the request log and the counters under m_mutex.
 * Interpreta and TamanhoDoCorpo serve twice: to find where a request ends, and to split it into
 * fields.
 */
#include "ServidorRoteiro.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "Processo.h"

namespace {

// The few socket calls that differ between Winsock and POSIX.
#ifdef _WIN32
using Tamanho = int;
using TamanhoEndereco = int;
constexpr int kSemSinal = 0;
int Poll(pollfd* fds, unsigned n, int ms = -1)
{
    return ::WSAPoll(fds, n, ms);
}
void Fecha(ServidorRoteiro::Soquete s)
{
    ::closesocket(s);
}
// A constant false switches off the callers' EINTR retries, which only the POSIX calls need.
bool Interrompido()
{
    return false;
}
bool Bloquearia()
{
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}
std::string ErroDeRede()
{
    return "Winsock " + std::to_string(::WSAGetLastError());
}
ServidorRoteiro::Soquete Aceita(ServidorRoteiro::Soquete escuta)
{
    const auto s = ::accept(escuta, nullptr, nullptr);
    // Winsock's accept takes no flags, so non-blocking mode needs a second call. Escreve depends
    // on it: a full send buffer must lead to poll, where the stop is seen.
    u_long sim = 1;
    if (s != INVALID_SOCKET) {
        ::ioctlsocket(s, FIONBIO, &sim);
    }
    return s;
}
ServidorRoteiro::Soquete NovoSoquete()
{
    return ::socket(AF_INET, SOCK_STREAM, 0);
}
const bool kRedeIniciada = [] {
    WSADATA dados;
    return ::WSAStartup(MAKEWORD(2, 2), &dados) == 0;
}();
#else
using Tamanho = ssize_t;
using TamanhoEndereco = socklen_t;
// Without this flag, a send to a client that has closed raises SIGPIPE, whose default action ends
// the whole test program.
constexpr int kSemSinal = MSG_NOSIGNAL;
int Poll(pollfd* fds, unsigned n, int ms = -1)
{
    return ::poll(fds, n, ms);
}
void Fecha(ServidorRoteiro::Soquete s)
{
    ::close(s);
}
bool Interrompido()
{
    return errno == EINTR;
}
bool Bloquearia()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}
std::string ErroDeRede()
{
    return std::strerror(errno);
}
ServidorRoteiro::Soquete Aceita(ServidorRoteiro::Soquete escuta)
{
    // Both flags are set in the same call, so a program started meanwhile by another thread cannot
    // inherit the connection and keep it open after Fecha.
    return ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}
ServidorRoteiro::Soquete NovoSoquete()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
#endif
// -1 is the POSIX error result, and converted to Winsock's unsigned type it equals INVALID_SOCKET,
// so one constant serves both.
constexpr ServidorRoteiro::Soquete kInvalido = static_cast<ServidorRoteiro::Soquete>(-1);

// A connected pair of sockets on loopback, the wake-up channel: Winsock has no pipe that poll can watch.
void ParConectado(ServidorRoteiro::Soquete (&par)[2])
{
#ifdef _WIN32
    (void)kRedeIniciada;
    const auto escuta = NovoSoquete();
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int n = sizeof e;
    if (escuta == kInvalido || ::bind(escuta, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0 ||
        ::listen(escuta, 1) != 0 || ::getsockname(escuta, reinterpret_cast<sockaddr*>(&e), &n) != 0) {
        throw std::runtime_error("wake-up socket failed: " + ErroDeRede());
    }
    // One thread can play both sides: the connection completes in the listen queue, so connect
    // returns before accept is called.
    par[1] = NovoSoquete();
    if (::connect(par[1], reinterpret_cast<sockaddr*>(&e), sizeof e) != 0) {
        throw std::runtime_error("wake-up socket failed: " + ErroDeRede());
    }
    // par[0] is the end that the waits watch and par[1] the end that the destructor writes to, as
    // with the pipe's two ends below.
    par[0] = ::accept(escuta, nullptr, nullptr);
    Fecha(escuta);
#else
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    par[0] = fds[0];
    par[1] = fds[1];
#endif
}

bool IgualSemCaixa(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97). Other bytes
        // must match exactly.
        const auto minuscula = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (minuscula(a[i]) != minuscula(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view Apara(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string LinhaStatus(int status, std::string_view razao)
{
    // An empty reason drops its blank too: 204 without one gives "HTTP/1.1 204" and the line end.
    std::string s = "HTTP/1.1 " + std::to_string(status);
    if (!razao.empty()) {
        s.append(" ").append(razao);
    }
    return s + "\r\n";
}

// The body's length as announced in the head, or 0; a chunked request body is read up to its last chunk.
std::optional<std::size_t> TamanhoDoCorpo(const ServidorRoteiro::Requisicao& r)
{
    // Content-Length wins when both headers are present. With neither, the request counts as
    // complete once its head has arrived.
    if (auto v = r.Cabecalho("Content-Length")) {
        return static_cast<std::size_t>(std::stoull(*v));
    }
    if (auto v = r.Cabecalho("Transfer-Encoding"); v && IgualSemCaixa(*v, "chunked")) {
        return std::nullopt;
    }
    return 0;
}

// Decodes a complete chunked body; nothing while it is still incomplete.
std::optional<std::string> Desfragmenta(std::string_view s)
{
    std::string corpo;
    std::size_t p = 0;
    while (true) {
        const std::size_t fimLinha = s.find("\r\n", p);
        if (fimLinha == std::string_view::npos) {
            return std::nullopt;
        }
        // Parsing stops at the first character that is not a hex digit, so a chunk extension is
        // ignored: "1a;x" gives 26.
        const std::size_t n = std::stoul(std::string(s.substr(p, fimLinha - p)), nullptr, 16);
        p = fimLinha + 2;
        if (n == 0) {
            // The zero chunk needs a further line end after its own: "0\r\n" is still incomplete,
            // "0\r\n\r\n" is complete.
            return s.find("\r\n", p) == std::string_view::npos ? std::nullopt : std::optional(corpo);
        }
        // The 2 is the line end behind the chunk's data. For "5\r\nhello\r\n", p is 3 here and 3 +
        // 5 + 2 = 10 bytes must be present.
        if (s.size() < p + n + 2) {
            return std::nullopt;
        }
        corpo.append(s.substr(p, n));
        p += n + 2;
    }
}

} // namespace

std::optional<std::string> ServidorRoteiro::Requisicao::Cabecalho(std::string_view nome) const
{
    for (const auto& [n, v] : cabecalhos) {
        if (IgualSemCaixa(n, nome)) {
            return v;
        }
    }
    return std::nullopt;
}

std::size_t ServidorRoteiro::Requisicao::ContaCabecalhos(std::string_view nome) const
{
    // Shows repeated headers, which Cabecalho hides by returning the first match.
    std::size_t n = 0;
    for (const auto& c : cabecalhos) {
        n += IgualSemCaixa(c.first, nome) ? 1 : 0;
    }
    return n;
}

ServidorRoteiro::Requisicao ServidorRoteiro::Interpreta(std::string bruto)
{
    Requisicao r;
    r.bruto = std::move(bruto);
    // The views below point into r.bruto, so the bytes are moved into r first and must stay
    // unchanged until the fields have been copied out.
    const std::string_view s = r.bruto;
    const std::size_t fimCabeca = s.find("\r\n\r\n");
    const std::string_view cabeca = s.substr(0, fimCabeca);
    std::size_t p = cabeca.find("\r\n");
    const std::string_view linha = cabeca.substr(0, p);
    const std::size_t e1 = linha.find(' ');
    // For "POST /a?x=1 HTTP/1.1", e1 is 4 and e2 is 11, so the target has 11 - 4 - 1 = 6
    // characters. Without a first blank the search starts at the line's end and finds nothing,
    // which leaves the whole line in metodo.
    const std::size_t e2 = linha.find(' ', e1 == std::string_view::npos ? linha.size() : e1 + 1);
    r.metodo = linha.substr(0, e1);
    if (e1 != std::string_view::npos) {
        r.alvo = linha.substr(e1 + 1, e2 == std::string_view::npos ? std::string_view::npos : e2 - e1 - 1);
        if (e2 != std::string_view::npos) {
            r.versao = linha.substr(e2 + 1);
        }
    }
    // p stands on the line end before the next header. The head was cut before its blank line, so
    // the last header has no line end; p becomes npos there and the loop stops.
    while (p != std::string_view::npos && p < cabeca.size()) {
        const std::size_t inicio = p + 2;
        p = cabeca.find("\r\n", inicio);
        const std::string_view h =
            cabeca.substr(inicio, p == std::string_view::npos ? std::string_view::npos : p - inicio);
        const std::size_t dp = h.find(':');
        if (dp != std::string_view::npos) {
            r.cabecalhos.emplace_back(std::string(h.substr(0, dp)), std::string(Apara(h.substr(dp + 1))));
        }
    }
    if (fimCabeca != std::string_view::npos) {
        const std::string_view resto = s.substr(fimCabeca + 4);
        // Looks at the headers stored by the loop above, so it has to come after it.
        const auto tamanho = TamanhoDoCorpo(r);
        if (tamanho) {
            r.corpo = resto.substr(0, *tamanho);
        } else {
            // A chunked body that is cut short is kept undecoded. LeRequisicao's call with the
            // head alone also ends here, with nothing left to decode.
            r.corpo = Desfragmenta(resto).value_or(std::string(resto));
        }
    }
    return r;
}

ServidorRoteiro::Resposta ServidorRoteiro::Http(int status, std::string_view razao, const Cabecalhos& cabecalhos,
                                                std::string_view corpo)
{
    std::string s = LinhaStatus(status, razao);
    bool temTamanho = false;
    for (const auto& [n, v] : cabecalhos) {
        s.append(n).append(": ").append(v).append("\r\n");
        // A length given by the caller is sent as it is, even if it differs from the body's:
        // announcing 100 and sending 10 bytes imitates a reply cut short.
        temTamanho = temTamanho || IgualSemCaixa(n, "Content-Length");
    }
    if (!temTamanho) {
        s.append("Content-Length: ").append(std::to_string(corpo.size())).append("\r\n");
    }
    s.append("Connection: close\r\n\r\n").append(corpo);
    return Bruta(std::move(s));
}

ServidorRoteiro::Resposta ServidorRoteiro::Xml(std::string_view corpo, int status, std::string_view razao)
{
    return Http(status, razao, {{"Content-Type", "text/xml; charset=utf-8"}}, corpo);
}

ServidorRoteiro::Resposta ServidorRoteiro::Fragmentada(int status, std::string_view razao, const Cabecalhos& cabecalhos,
                                                       const std::vector<std::string>& pedacos)
{
    Resposta r;
    std::string cabeca = LinhaStatus(status, razao);
    for (const auto& [n, v] : cabecalhos) {
        cabeca.append(n).append(": ").append(v).append("\r\n");
    }
    cabeca.append("Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    r.partes.push_back(std::move(cabeca));
    for (const auto& p : pedacos) {
        char tamanho[32];
        // Chunk sizes are hexadecimal: a piece of 26 bytes is announced as "1a".
        std::snprintf(tamanho, sizeof tamanho, "%zx\r\n", p.size());
        // Pieces must not be empty: one of size 0 would produce "0\r\n\r\n", the same bytes as the
        // end marker, and the client would stop there.
        r.partes.push_back(std::string(tamanho) + p + "\r\n");
    }
    r.partes.emplace_back("0\r\n\r\n");
    return r;
}

ServidorRoteiro::Resposta ServidorRoteiro::Bruta(std::string bytes)
{
    Resposta r;
    r.partes.push_back(std::move(bytes));
    return r;
}

ServidorRoteiro::Resposta ServidorRoteiro::Silencio()
{
    Resposta r;
    r.silencio = true;
    return r;
}

ServidorRoteiro::Resposta ServidorRoteiro::Gotejando(std::string_view bytes, std::chrono::milliseconds pausa)
{
    Resposta r;
    r.pausa = pausa;
    // With one part per byte, Atende pauses between bytes. The first goes out at once, so 20 bytes
    // at 100 ms take about 1.9 seconds.
    for (char c : bytes) {
        r.partes.emplace_back(1, c);
    }
    return r;
}

namespace {

// A proxy set in the environment must not carry loopback traffic away from the fixture. Set while the program
// starts, before any thread exists: setenv beside a thread reading the environment (Qt Test's watchdog) crashes.
const bool kSemProxy = [] {
    for (const char* nome : {"no_proxy", "NO_PROXY"}) {
        const char* atual = std::getenv(nome);
        std::string valor = atual != nullptr && *atual != '\0' ? std::string(atual) + "," : std::string();
        apoio::DefineVariavel(nome, valor + "127.0.0.1,localhost");
    }
    return true;
}();

} // namespace

ServidorRoteiro::ServidorRoteiro()
{
    (void)kSemProxy;
    ParConectado(m_acorda);
    m_escuta = NovoSoquete();
    if (m_escuta == kInvalido) {
        throw std::runtime_error("socket failed");
    }
#ifndef _WIN32
    // On Windows SO_REUSEADDR would let another program take the same port.
    const int sim = 1;
    ::setsockopt(m_escuta, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
#endif
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system choose a free port, so several servers can run side by side;
    // getsockname then tells which one it was.
    endereco.sin_port = 0;
    TamanhoEndereco tamanho = sizeof endereco;
    if (::bind(m_escuta, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 || ::listen(m_escuta, 64) != 0 ||
        ::getsockname(m_escuta, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
        // Read before Fecha, which may overwrite the error code.
        const std::string erro = ErroDeRede();
        Fecha(m_escuta);
        throw std::runtime_error("cannot listen on 127.0.0.1: " + erro);
    }
    m_porta = ntohs(endereco.sin_port);
    // Started last, since Roda uses the sockets at once. The socket is already listening, so a
    // client may connect before the thread reaches its first accept.
    m_thread = std::thread([this] { Roda(); });
}

ServidorRoteiro::~ServidorRoteiro()
{
    {
        // The server thread may be waiting on m_cv or in poll, so the stop needs both the flag
        // with its notification and the byte. That byte is never read, which keeps the channel
        // readable and ends later polls as well.
        std::lock_guard trava(m_mutex);
        m_parando = true;
    }
    m_cv.notify_all();
    const char c = 'x';
#ifdef _WIN32
    ::send(m_acorda[1], &c, 1, 0);
#else
    [[maybe_unused]] const auto escrito = ::write(m_acorda[1], &c, 1);
#endif
    // The sockets close only after the thread has ended; otherwise it could use a descriptor
    // number already given to something else. A handler that is still running must return before
    // this does.
    m_thread.join();
    Fecha(m_escuta);
    Fecha(m_acorda[0]);
    Fecha(m_acorda[1]);
}

std::string ServidorRoteiro::Url(std::string_view caminho) const
{
    return "http://127.0.0.1:" + std::to_string(m_porta) + std::string(caminho);
}

void ServidorRoteiro::Enfileira(Resposta r)
{
    std::lock_guard trava(m_mutex);
    m_fila.push_back(std::move(r));
}

void ServidorRoteiro::GuardaRequisicoes(bool guarda)
{
    std::lock_guard trava(m_mutex);
    m_guarda = guarda;
}

void ServidorRoteiro::Responde(Manipulador m)
{
    std::lock_guard trava(m_mutex);
    m_manipulador = std::move(m);
}

std::vector<ServidorRoteiro::Requisicao> ServidorRoteiro::Requisicoes() const
{
    std::lock_guard trava(m_mutex);
    // Hands out a copy, so the caller can go through it while the server records more.
    return m_requisicoes;
}

std::size_t ServidorRoteiro::ContaRequisicoes() const
{
    std::lock_guard trava(m_mutex);
    return m_requisicoes.size() + m_descartadas;
}

bool ServidorRoteiro::EsperaRequisicoes(std::size_t n, std::chrono::milliseconds limite) const
{
    std::unique_lock trava(m_mutex);
    // n counts from the server's start, not from this call, and requests that have already arrived
    // satisfy it without waiting.
    return m_cv.wait_for(trava, limite, [&] { return m_requisicoes.size() + m_descartadas >= n; });
}

std::size_t ServidorRoteiro::ContaConexoes() const
{
    std::lock_guard trava(m_mutex);
    return m_conexoes;
}

bool ServidorRoteiro::Parando() const
{
    std::lock_guard trava(m_mutex);
    return m_parando;
}

bool ServidorRoteiro::Espera(std::chrono::milliseconds tempo)
{
    std::unique_lock trava(m_mutex);
    // New requests notify m_cv too; the predicate sends those wake-ups back to sleep until the
    // time is up or the server stops.
    return !m_cv.wait_for(trava, tempo, [this] { return m_parando; });
}

bool ServidorRoteiro::PausaNaConexao(Soquete fd, std::chrono::milliseconds tempo)
{
    // A fixed end time keeps interrupted or early wake-ups from lengthening the pause.
    const auto fim = std::chrono::steady_clock::now() + tempo;
    while (true) {
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now());
        if (resta.count() <= 0) {
            return !Parando();
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_acorda[0], POLLIN, 0}};
        if (Poll(fds, 2, static_cast<int>(resta.count())) < 0 && !Interrompido()) {
            return false;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return false;
        }
        if (fds[0].revents != 0) {
            char c;
            // MSG_PEEK leaves the byte in place for the next LeRequisicao. A result of 0 means
            // that the client has closed its side.
            const Tamanho n = ::recv(fd, &c, 1, MSG_PEEK);
            if (n == 0 || (n < 0 && !Interrompido() && !Bloquearia())) {
                return false;
            }
            // The unread byte would make every further poll return at once, so the rest of the
            // pause waits on m_cv instead of spinning.
            if (n > 0) {
                return Espera(resta); // the client spoke: nothing to watch for until the pause ends
            }
        }
    }
}

void ServidorRoteiro::Roda()
{
    while (true) {
        pollfd fds[2] = {{m_escuta, POLLIN, 0}, {m_acorda[0], POLLIN, 0}};
        if (Poll(fds, 2) < 0) {
            if (Interrompido()) {
                continue;
            }
            return;
        }
        // Checked before the listening socket, so a connection still queued when the server stops
        // is not taken.
        if ((fds[1].revents & POLLIN) != 0 || Parando()) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const Soquete fd = Aceita(m_escuta);
        if (fd == kInvalido) {
            continue;
        }
        {
            std::lock_guard trava(m_mutex);
            // Counted before anything is read, so a client that connects and sends nothing still
            // shows in ContaConexoes.
            ++m_conexoes;
        }
        Atende(fd);
        Fecha(fd);
    }
}

bool ServidorRoteiro::LeRequisicao(Soquete fd, std::string& bruto)
{
    char buf[65536];
    // Once found, the head's end is kept, so the head is parsed and an Expect header answered once
    // per request, however many reads the body takes.
    std::size_t fimCabeca = std::string::npos;
    std::optional<std::size_t> tamanho; // nothing: chunked
    while (true) {
        if (fimCabeca == std::string::npos) {
            fimCabeca = bruto.find("\r\n\r\n");
            if (fimCabeca != std::string::npos) {
                const Requisicao r = Interpreta(bruto.substr(0, fimCabeca + 4));
                tamanho = TamanhoDoCorpo(r);
                // A client that sends this header may hold its body back until the interim reply
                // arrives, so waiting for the body first could stall both sides.
                if (auto e = r.Cabecalho("Expect"); e && IgualSemCaixa(*e, "100-continue")) {
                    if (!Escreve(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
                        return false;
                    }
                }
            }
        }
        if (fimCabeca != std::string::npos) {
            // The 4 is the blank line's "\r\n\r\n": with the head ending at 80 and 184 bytes in
            // bruto, 100 belong to the body.
            const std::size_t recebido = bruto.size() - fimCabeca - 4;
            if (tamanho ? recebido >= *tamanho
                        : Desfragmenta(std::string_view(bruto).substr(fimCabeca + 4)).has_value()) {
                if (tamanho) {
                    bruto.resize(fimCabeca + 4 + *tamanho);
                }
                return true;
            }
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_acorda[0], POLLIN, 0}};
        if (Poll(fds, 2) < 0) {
            if (Interrompido()) {
                continue;
            }
            return false;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return false;
        }
        const Tamanho n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (Interrompido() || Bloquearia())) {
            continue;
        }
        // A client that closes early leaves an incomplete request, which is dropped and never
        // recorded.
        if (n <= 0) {
            return false;
        }
        bruto.append(buf, static_cast<std::size_t>(n));
    }
}

bool ServidorRoteiro::Escreve(Soquete fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // The cap of 1 MiB keeps the length within Winsock's int. send may accept less than it was
        // offered, so the loop goes on with what remains.
        const Tamanho n =
            ::send(fd, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), kSemSinal);
        if (n < 0) {
            if (Interrompido()) {
                continue;
            }
            if (!Bloquearia()) {
                return false;
            }
            // Connections are non-blocking and the wait watches the stop channel too: a send to a client that has
            // gone must not outlive the server (a blocking one once hung a test under Wine).
            pollfd fds[2] = {{fd, POLLOUT, 0}, {m_acorda[0], POLLIN, 0}};
            if ((Poll(fds, 2) < 0 && !Interrompido()) || (fds[1].revents & POLLIN) != 0) {
                return false;
            }
            continue;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void ServidorRoteiro::Atende(Soquete fd)
{
    while (true) {
        std::string bruto;
        if (!LeRequisicao(fd, bruto)) {
            return;
        }
        Requisicao r = Interpreta(std::move(bruto));
        std::optional<Resposta> resposta;
        Manipulador manipulador;
        {
            // Recording comes before the reply, so a client that has its answer will also find its
            // request in Requisicoes.
            std::lock_guard trava(m_mutex);
            if (m_guarda) {
                m_requisicoes.push_back(r);
            } else {
                ++m_descartadas;
            }
            m_cv.notify_all();
            if (!m_fila.empty()) {
                resposta = std::move(m_fila.front());
                m_fila.pop_front();
            } else {
                // The handler is copied here and called after the lock is released: m_mutex is not
                // recursive, so a handler that calls Enfileira or Requisicoes would otherwise
                // deadlock.
                manipulador = m_manipulador;
            }
        }
        if (!resposta && manipulador) {
            resposta = manipulador(r);
        }
        if (!resposta) {
            return;
        }
        if (resposta->silencio) {
            // Held open until the server stops.
            while (Espera(std::chrono::hours(1))) {
            }
            return;
        }
        for (std::size_t i = 0; i < resposta->partes.size(); ++i) {
            if (i > 0 && resposta->pausa.count() > 0 && !PausaNaConexao(fd, resposta->pausa)) {
                return;
            }
            if (!Escreve(fd, resposta->partes[i])) {
                return;
            }
        }
        // When the connection is kept, the loop starts over with an empty bruto, and the next
        // request draws its own reply from the queue or the handler.
        if (!resposta->mantemConexao) {
            return;
        }
    }
}
