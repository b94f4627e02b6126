// Peak resident memory of reading a reply, against the size of the reply: a 100,000-record search reply, and
// replies of 16 and 64 MiB made of nothing but tiny children of the response element, with and without ids.
// Each case runs in a process of its own, so that no earlier case raises the high-water mark; the result text is
// kept alive, as RespostaAtual is. Then replies made as they are read, never held whole, against the bytes read:
// elements nested without end and nested and closed again (refused at libxml2's depth limit), and a search reply in
// an encoding that libxml2 converts through iconv, and children of the response element under ever new names (short
// ones, long ones, new attribute names, new namespace prefixes), which libxml2 keeps in its name dictionary. Then
// loopback replies: one with no announced length that never ends, against the reply cap (the call must fail at the cap
// without the process growing past it by much), and a finite search reply sent chunked and with Content-Length
// under an address-space limit (setrlimit RLIMIT_AS, as `ulimit -v`), which both must read.
//
//     memoria_resposta                 # every case
//     memoria_resposta filhos 64       # one case: registros | filhos <MiB> | ids <MiB> | semfim <cap MiB> |
//                                      #   aninhado <MiB> | aberto <MiB> | cp1252 <MiB> |
//                                      #   nomes <MiB> | longos <MiB> | atributos <MiB> | prefixos <MiB> |
//                                      #   fragmentada <MiB> <limite MiB> |
//                                      #   comtamanho <MiB> <limite MiB>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "RespostaGrande.h"
#include "uKRVServices.h"

extern char** environ;

namespace {

double PicoMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0; // KiB on Linux
}

// One connection answered with a search reply made as it is sent: of no announced length until the client hangs up
// (bytes 0), or of about that many bytes, chunked or with Content-Length.
class ServidorSemFim
{
public:
    enum class Forma { SemFim, Fragmentada, ComTamanho };

    explicit ServidorSemFim(Forma forma = Forma::SemFim, std::size_t bytes = 0) : m_forma(forma), m_bytes(bytes)
    {
        m_escuta = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in e{};
        e.sin_family = AF_INET;
        e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof e;
        if (m_escuta < 0 || ::bind(m_escuta, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0 ||
            ::listen(m_escuta, 1) != 0 || ::getsockname(m_escuta, reinterpret_cast<sockaddr*>(&e), &n) != 0) {
            throw std::runtime_error("socket");
        }
        m_porta = ntohs(e.sin_port);
        m_thread = std::thread([this] { Atende(); });
    }
    ~ServidorSemFim()
    {
        m_thread.join();
        ::close(m_escuta);
    }
    int Porta() const { return m_porta; }

private:
    void Atende()
    {
        const int c = ::accept(m_escuta, nullptr, nullptr);
        if (c < 0) {
            return;
        }
        char pedido[4096];
        (void)::recv(c, pedido, sizeof pedido, 0);
        std::string bloco;
        for (int i = 0; i < 500; ++i) {
            bloco += "&lt;pessoa&gt;&lt;id&gt;1&lt;/id&gt;&lt;nome&gt;Maria&lt;/nome&gt;&lt;/pessoa&gt;";
        }
        const std::string abre =
            "<?xml version=\"1.0\"?>"
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
            "<ns1:SincronizaResponse xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn>"
            "&lt;retorno&gt;100&lt;/retorno&gt;&lt;dados&gt;";
        const std::string fecha = "&lt;/dados&gt;</SincronizaReturn></ns1:SincronizaResponse></soapenv:Body>"
                                  "</soapenv:Envelope>";
        const std::size_t blocos = m_bytes / bloco.size() + 1;
        std::string cabeca = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";
        if (m_forma == Forma::ComTamanho) {
            cabeca += "Content-Length: " + std::to_string(abre.size() + blocos * bloco.size() + fecha.size()) + "\r\n";
        } else if (m_forma == Forma::Fragmentada) {
            cabeca += "Transfer-Encoding: chunked\r\n";
        }
        cabeca += "\r\n";
        const auto envia = [&](const std::string& s) {
            if (m_forma != Forma::Fragmentada) {
                return ::send(c, s.data(), s.size(), MSG_NOSIGNAL) > 0;
            }
            char tamanho[32];
            const int n = std::snprintf(tamanho, sizeof tamanho, "%zx\r\n", s.size());
            const std::string pedaco = std::string(tamanho, static_cast<std::size_t>(n)) + s + "\r\n";
            return ::send(c, pedaco.data(), pedaco.size(), MSG_NOSIGNAL) > 0;
        };
        bool ok = ::send(c, cabeca.data(), cabeca.size(), MSG_NOSIGNAL) > 0 && envia(abre);
        for (std::size_t i = 0; ok && (m_forma == Forma::SemFim || i < blocos); ++i) {
            ok = envia(bloco);
        }
        if (ok && m_forma != Forma::SemFim) {
            ok = envia(fecha);
            if (ok && m_forma == Forma::Fragmentada) {
                ok = ::send(c, "0\r\n\r\n", 5, MSG_NOSIGNAL) > 0;
            }
            char resto[256];
            while (ok && ::recv(c, resto, sizeof resto, 0) > 0) {
            }
        }
        ::close(c);
    }

    Forma m_forma;
    std::size_t m_bytes;

    int m_escuta = -1;
    int m_porta = 0;
    std::thread m_thread;
};

int SemFim(std::size_t mib)
{
    OpcoesConexao opcoes;
    opcoes.limiteResposta = mib << 20;
    const double antes = PicoMiB();
    std::string erro;
    {
        ServidorSemFim servidor;
        try {
            GetKRVServices("http://127.0.0.1:" + std::to_string(servidor.Porta()) + "/x", opcoes)->Sincroniza("x");
        } catch (const std::exception& e) {
            erro = e.what();
        }
    }
    const double depois = PicoMiB();
    std::printf("sem tamanho, limite %zu MiB: pico antes %.1f MiB, depois %.1f MiB; pico / limite %.2fx (%s)\n", mib,
                antes, depois, depois / static_cast<double>(mib), erro.c_str());
    return erro.find("Resposta maior que o limite") == std::string::npos ? 1 : 0;
}

// A finite search reply read under an address-space limit.
int Limitado(ServidorSemFim::Forma forma, std::size_t mib, std::size_t limiteMib)
{
    rlimit limite{};
    limite.rlim_cur = limite.rlim_max = static_cast<rlim_t>(limiteMib) << 20;
    if (setrlimit(RLIMIT_AS, &limite) != 0) {
        std::perror("setrlimit");
        return 1;
    }
    std::string erro;
    std::size_t lido = 0;
    {
        ServidorSemFim servidor(forma, mib << 20);
        try {
            lido = GetKRVServices("http://127.0.0.1:" + std::to_string(servidor.Porta()) + "/x")
                       ->Sincroniza("x")
                       .texto.size();
        } catch (const std::exception& e) {
            erro = e.what();
        }
    }
    std::printf("%s de %zu MiB sob limite de %zu MiB de endereços: pico %.1f MiB; %s\n",
                forma == ServidorSemFim::Forma::Fragmentada ? "fragmentada" : "com Content-Length", mib, limiteMib,
                PicoMiB(), erro.empty() ? ("lida, texto de " + std::to_string(lido) + " bytes").c_str() : erro.c_str());
    return erro.empty() ? 0 : 1;
}

// A reply made as it is read, never held: levels of "<a>" inside the result, closed again or never.
int Aninhado(std::size_t mib, bool fecha)
{
    const std::string inicio =
        "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r>"
        "<Return>";
    std::string abre, fechaBloco;
    while (abre.size() < (std::size_t{16} << 10)) {
        abre += "<a>";
        fechaBloco += "</a>";
    }
    const std::size_t total = mib << 20;
    const double antes = PicoMiB();
    std::size_t lido = 0;
    std::string erro;
    {
        LeitorRespostaSoap leitor;
        leitor.TamanhoPrevisto(total);
        leitor.Alimenta(inicio);
        lido += inicio.size();
        const std::size_t aberturas = fecha ? total * 3 / 7 : total;
        while (lido < aberturas) {
            leitor.Alimenta(abre);
            lido += abre.size();
        }
        while (lido < total) {
            leitor.Alimenta(fechaBloco);
            lido += fechaBloco.size();
        }
        try {
            leitor.Termina();
        } catch (const std::exception& e) {
            erro = e.what();
        }
    }
    const double depois = PicoMiB();
    const double tamanho = static_cast<double>(lido) / (1024.0 * 1024.0);
    std::printf("%s %.1f MiB lidos: pico antes %.1f MiB, depois %.1f MiB; acréscimo / lido %.3fx (%s)\n",
                fecha ? "aninhado e fechado" : "aninhado sem fim", tamanho, antes, depois, (depois - antes) / tamanho,
                erro.c_str());
    return erro.find("Excessive depth") == std::string::npos ? 1 : 0;
}

// A search reply in windows-1252, which libxml2 converts through iconv, made as it is read.
int Codificada(std::size_t mib)
{
    const std::string inicio =
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><e:Envelope "
        "xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r><Return>&lt;retorno&gt;100&lt;/retorno&gt;";
    const std::string fim = "</Return></r></e:Body></e:Envelope>";
    std::string bloco;
    while (bloco.size() < (std::size_t{16} << 10)) {
        bloco += "&lt;pessoa&gt;&lt;nome&gt;Jo\xE3o da Concei\xE7\xE3o&lt;/nome&gt;&lt;/pessoa&gt;";
    }
    const std::size_t total = mib << 20;
    const double antes = PicoMiB();
    std::size_t lido = 0;
    std::string erro;
    std::size_t texto = 0;
    {
        LeitorRespostaSoap leitor;
        leitor.TamanhoPrevisto(total);
        leitor.Alimenta(inicio);
        lido += inicio.size();
        while (lido + fim.size() < total) {
            leitor.Alimenta(bloco);
            lido += bloco.size();
        }
        leitor.Alimenta(fim);
        lido += fim.size();
        try {
            texto = leitor.Termina().texto.size();
        } catch (const std::exception& e) {
            erro = e.what();
        }
    }
    const double depois = PicoMiB();
    const double tamanho = static_cast<double>(lido) / (1024.0 * 1024.0);
    std::printf("windows-1252 %.1f MiB lidos: texto %.1f MiB; pico antes %.1f MiB, depois %.1f MiB; acréscimo / lido "
                "%.2fx%s%s\n",
                tamanho, static_cast<double>(texto) / (1024.0 * 1024.0), antes, depois, (depois - antes) / tamanho,
                erro.empty() ? "" : "; ", erro.c_str());
    return erro.empty() ? 0 : 1;
}

// A reply made as it is read whose response element holds children under names never seen before.
int NomesNovos(const std::string& forma, std::size_t mib)
{
    const std::string inicio =
        "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><r>";
    const std::string fim = "<Return>&lt;retorno&gt;100&lt;/retorno&gt;</Return></r></e:Body></e:Envelope>";
    const std::string longo(200, 'x');
    unsigned long n = 0;
    std::string bloco;
    const auto Bloco = [&] {
        bloco.clear();
        char buf[64];
        while (bloco.size() < (std::size_t{16} << 10)) {
            const unsigned long i = n++;
            if (forma == "longos") {
                std::snprintf(buf, sizeof buf, "%lx", i);
                bloco += "<" + longo + buf + "/>";
            } else if (forma == "atributos") {
                std::snprintf(buf, sizeof buf, "<a v%lx=\"\"/>", i);
                bloco += buf;
            } else if (forma == "prefixos") {
                std::snprintf(buf, sizeof buf, "<p%lx:a xmlns:p%lx=\"u\"/>", i, i);
                bloco += buf;
            } else {
                std::snprintf(buf, sizeof buf, "<n%lx/>", i);
                bloco += buf;
            }
        }
    };
    const std::size_t total = mib << 20;
    const double antes = PicoMiB();
    std::size_t lido = 0;
    std::string erro;
    {
        LeitorRespostaSoap leitor;
        leitor.TamanhoPrevisto(total);
        leitor.Alimenta(inicio);
        lido += inicio.size();
        try {
            while (lido + fim.size() < total) {
                Bloco();
                leitor.Alimenta(bloco);
                lido += bloco.size();
            }
            leitor.Alimenta(fim);
            lido += fim.size();
            leitor.Termina();
        } catch (const std::exception& e) {
            erro = e.what();
        }
    }
    const double depois = PicoMiB();
    const double tamanho = static_cast<double>(lido) / (1024.0 * 1024.0);
    std::printf("nomes novos (%s) %.1f MiB lidos, %lu nomes: pico antes %.1f MiB, depois %.1f MiB; acréscimo / lido "
                "%.2fx (%s)\n",
                forma.c_str(), tamanho, n, antes, depois, (depois - antes) / tamanho, erro.c_str());
    return 0;
}

int UmCaso(const std::string& tipo, std::size_t mib, std::size_t limite)
{
    if (tipo == "cp1252") {
        return Codificada(mib);
    }
    if (tipo == "nomes" || tipo == "longos" || tipo == "atributos" || tipo == "prefixos") {
        return NomesNovos(tipo, mib);
    }
    if (tipo == "semfim") {
        return SemFim(mib);
    }
    if (tipo == "aninhado" || tipo == "aberto") {
        return Aninhado(mib, tipo == "aninhado");
    }
    if (tipo == "fragmentada" || tipo == "comtamanho") {
        return Limitado(tipo == "fragmentada" ? ServidorSemFim::Forma::Fragmentada : ServidorSemFim::Forma::ComTamanho,
                        mib, limite);
    }
    RespostaHttp resposta;
    resposta.status = 200;
    resposta.textoStatus = "OK";
    resposta.contentType = "text/xml; charset=utf-8";
    std::string esperado;
    if (tipo == "registros") {
        resposta.corpo = MontaRespostaGrande(100000);
    } else if (tipo == "filhos" || tipo == "ids") {
        resposta.corpo = MontaRespostaDeFilhos(mib << 20, tipo == "ids");
        esperado = "<retorno>100</retorno>";
    } else {
        std::fprintf(stderr, "caso desconhecido: %s\n", tipo.c_str());
        return 2;
    }
    const double tamanho = static_cast<double>(resposta.corpo.size()) / (1024.0 * 1024.0);
    const double antes = PicoMiB();
    const ResultadoSincroniza r = LeRespostaSoap(resposta, "http://127.0.0.1/x");
    const double depois = PicoMiB();
    std::printf("%s: resposta %.1f MiB; texto lido %.1f MiB; pico antes da leitura %.1f MiB, depois %.1f MiB; "
                "pico / resposta %.2fx (acréscimo da leitura %.2fx)\n",
                tipo == "registros" ? "100.000 registros" : (tipo + " " + std::to_string(mib) + " MiB").c_str(),
                tamanho, static_cast<double>(r.texto.size()) / (1024.0 * 1024.0), antes, depois, depois / tamanho,
                (depois - antes) / tamanho);
    if (r.tipo != ResultadoSincroniza::Tipo::Texto || (!esperado.empty() && r.texto != esperado)) {
        std::fprintf(stderr, "leitura errada\n");
        return 1;
    }
    return 0;
}

int EmOutroProcesso(const char* caso, const char* mib, const char* limite = "0")
{
    char programa[] = "/proc/self/exe";
    std::string a0 = "memoria_resposta", a1 = caso, a2 = mib, a3 = limite;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, programa, nullptr, nullptr, argv, environ) != 0) {
        std::perror("posix_spawn");
        return 1;
    }
    int estado = 0;
    waitpid(pid, &estado, 0);
    std::fflush(stdout);
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2) {
        return UmCaso(argv[1], argc >= 3 ? std::strtoul(argv[2], nullptr, 10) : 0,
                      argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 0);
    }
    int falhas = 0;
    falhas += EmOutroProcesso("registros", "0") != 0;
    for (const char* mib : {"16", "64"}) {
        falhas += EmOutroProcesso("filhos", mib) != 0;
        falhas += EmOutroProcesso("ids", mib) != 0;
    }
    falhas += EmOutroProcesso("aninhado", "105") != 0;
    falhas += EmOutroProcesso("aberto", "240") != 0;
    falhas += EmOutroProcesso("cp1252", "64") != 0;
    for (const char* forma : {"nomes", "longos", "atributos", "prefixos"}) {
        for (const char* mib : {"1", "16", "64"}) {
            falhas += EmOutroProcesso(forma, mib) != 0;
        }
    }
    falhas += EmOutroProcesso("semfim", "256") != 0;
    falhas += EmOutroProcesso("fragmentada", "6", "200") != 0;
    falhas += EmOutroProcesso("comtamanho", "6", "200") != 0;
    return falhas == 0 ? 0 : 1;
}
