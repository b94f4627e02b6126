// One command against a loopback server that answers at once, beside a bare libcurl POST of the same bytes; and
// the reading of a 100,000-record search reply beside libxml2 parsing the same bytes into a tree.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dados.h"
#include "PastaTemporaria.h"
#include "PonteirosXml.h"
#include "RespostaGrande.h"
#include "ServidorRoteiro.h"
#include "Transporte.h"
#include "uKRVServices.h"

namespace {

const std::string kResposta =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
    "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><ns1:SincronizaResponse "
    "xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn>&lt;retorno&gt;100&lt;/retorno&gt;&lt;mensagem&gt;ok"
    "&lt;/mensagem&gt;</SincronizaReturn></ns1:SincronizaResponse></soapenv:Body></soapenv:Envelope>";

// A 200-byte search payload.
std::string Payload200()
{
    std::string p = "<pesquisa>";
    const std::string fim = "</pesquisa><opcao>%</opcao>";
    p.append(200 - p.size() - fim.size(), 'a');
    return p + fim;
}

struct Servidor
{
    ServidorRoteiro s;
    Servidor()
    {
        s.GuardaRequisicoes(false);
        const ServidorRoteiro::Resposta r = ServidorRoteiro::Xml(kResposta);
        s.Responde([r](const ServidorRoteiro::Requisicao&) { return r; });
    }
};

void PreparaCliente(Servidor& servidor, PastaTemporaria& pasta, TdmDados& dm)
{
    pasta.Grava("SISTEMA.INI",
                "[WEBSKRV]\r\nurl=" + servidor.s.Url("/Webquorel/webservices/KRVServices.jws") +
                    "\r\n[PROTOCOLO]\r\nchave=_GT~)d7F~guoV8FW+n:FbB0JxXujr__4qqaaABvvLOz+{AxzXMcU1vsHiQM@>a"
                    "?RiNTN9Ox98whGc\r\npassos=1,2,3\r\nmultiplicador=7\r\ndeslocamento=3\r\n"
                    "[EMPRESA]\r\ndocumento=12345678000199\r\n");
    // A settings file is not written in the seconds before a command; until then every command reads it again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    dm.DataModuleCreate(pasta.Caminho());
    dm.UsuarioAutenticado = "operador";
}

void BM_EnviaComando(benchmark::State& state)
{
    Servidor servidor;
    PastaTemporaria pasta;
    TdmDados dm;
    PreparaCliente(servidor, pasta, dm);
    const std::string payload = Payload200();
    for (auto _ : state) {
        if (dm.EnviaComando("S_COLAB", payload) != 100) {
            state.SkipWithError("EnviaComando failed");
            break;
        }
    }
}
BENCHMARK(BM_EnviaComando)->UseRealTime()->MinTime(2.0);

std::size_t Acumula(char* dados, std::size_t tamanho, std::size_t n, void* usuario)
{
    static_cast<std::string*>(usuario)->append(dados, tamanho * n);
    return tamanho * n;
}

// The floor: a fresh easy handle per POST with the same headers and an already built body.
class PisoCurl
{
public:
    explicit PisoCurl(std::string url)
        : m_url(std::move(url)),
          m_corpo(MontaRequisicaoSoap(
              "<versao>0002</versao><comando>S_COLAB</comando><documento>12345678000199</documento>"
              "<usuarioautenticado>operador</usuarioautenticado><hash>72a9a0a83d8f97d30339bd7e57768593</hash><dados>" +
              std::string(268, 'Q') + "</dados>"))
    {
        transporte::IniciaGlobal();
        for (const char* c : {"SOAPAction: \"\"", "Content-Type: text/xml", "Accept:", "Expect:"}) {
            m_cabecalhos = curl_slist_append(m_cabecalhos, c);
        }
    }
    ~PisoCurl() { curl_slist_free_all(m_cabecalhos); }
    PisoCurl(const PisoCurl&) = delete;
    PisoCurl& operator=(const PisoCurl&) = delete;

    bool Posta()
    {
        CURL* e = curl_easy_init();
        std::string resposta;
        curl_easy_setopt(e, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, m_corpo.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_corpo.size()));
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_cabecalhos);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "Biometria/1.0");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Acumula);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &resposta);
        const CURLcode c = curl_easy_perform(e);
        curl_easy_cleanup(e);
        benchmark::DoNotOptimize(resposta.data());
        return c == CURLE_OK;
    }

private:
    std::string m_url;
    std::string m_corpo;
    curl_slist* m_cabecalhos = nullptr;
};

void BM_PisoCurl(benchmark::State& state)
{
    Servidor servidor;
    PisoCurl piso(servidor.s.Url("/Webquorel/webservices/KRVServices.jws"));
    for (auto _ : state) {
        if (!piso.Posta()) {
            state.SkipWithError("curl failed");
            break;
        }
    }
}
BENCHMARK(BM_PisoCurl)->UseRealTime()->MinTime(2.0);

// Both in turns, one after the other (which goes first alternates), each timed apart: on a loaded machine the two
// meet the same load, and the median of the pairs' ratios shrugs off the pairs that a burst of load hit.
void BM_TrocaPareada(benchmark::State& state)
{
    Servidor servidor;
    PastaTemporaria pasta;
    TdmDados dm;
    PreparaCliente(servidor, pasta, dm);
    PisoCurl piso(servidor.s.Url("/Webquorel/webservices/KRVServices.jws"));
    const std::string payload = Payload200();
    using Relogio = std::chrono::steady_clock;
    std::vector<double> razoes;
    double comando = 0;
    double nu = 0;
    bool comandoPrimeiro = true;
    for (auto _ : state) {
        double tc = 0;
        double tp = 0;
        for (int vez = 0; vez < 2; ++vez) {
            const bool eComando = (vez == 0) == comandoPrimeiro;
            const auto t0 = Relogio::now();
            const bool ok = eComando ? dm.EnviaComando("S_COLAB", payload) == 100 : piso.Posta();
            const double t = std::chrono::duration<double>(Relogio::now() - t0).count();
            if (!ok) {
                state.SkipWithError("exchange failed");
                return;
            }
            (eComando ? tc : tp) = t;
        }
        comandoPrimeiro = !comandoPrimeiro;
        comando += tc;
        nu += tp;
        razoes.push_back(tc / tp);
    }
    if (razoes.empty()) {
        return;
    }
    std::nth_element(razoes.begin(), razoes.begin() + static_cast<std::ptrdiff_t>(razoes.size() / 2), razoes.end());
    state.counters["razao_mediana"] = razoes[razoes.size() / 2];
    state.counters["razao_total"] = comando / nu;
    state.counters["comando_us"] = 1e6 * comando / static_cast<double>(razoes.size());
    state.counters["piso_us"] = 1e6 * nu / static_cast<double>(razoes.size());
}
BENCHMARK(BM_TrocaPareada)->UseRealTime()->MinTime(4.0);

const std::string& Grande()
{
    static const std::string r = MontaRespostaGrande(100000);
    return r;
}

void BM_LeRespostaSoap(benchmark::State& state)
{
    RespostaHttp resposta;
    resposta.status = 200;
    resposta.textoStatus = "OK";
    resposta.contentType = "text/xml; charset=utf-8";
    resposta.corpo = Grande();
    for (auto _ : state) {
        const ResultadoSincroniza r = LeRespostaSoap(resposta, "http://127.0.0.1/x");
        if (r.tipo != ResultadoSincroniza::Tipo::Texto) {
            state.SkipWithError("no text");
            break;
        }
        benchmark::DoNotOptimize(r.texto.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * resposta.corpo.size()));
    state.counters["bytes"] = static_cast<double>(resposta.corpo.size());
}
BENCHMARK(BM_LeRespostaSoap)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The floor: the same bytes into a libxml2 tree. The result text is one node of about 15 MB, which libxml2 accepts
// only with XML_PARSE_HUGE; without it the parse stops at 10 MB of text with an error.
void BM_PisoXmlReadMemory(benchmark::State& state)
{
    const std::string& corpo = Grande();
    for (auto _ : state) {
        const xml::DocPtr d(xmlReadMemory(corpo.data(), static_cast<int>(corpo.size()), nullptr, nullptr,
                                          XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE));
        if (!d) {
            state.SkipWithError("xmlReadMemory failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpo.size()));
}
BENCHMARK(BM_PisoXmlReadMemory)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same without XML_PARSE_HUGE, to show where the safe tree parse gives up.
void BM_PisoXmlReadMemorySemHuge(benchmark::State& state)
{
    const std::string& corpo = Grande();
    bool falhou = false;
    for (auto _ : state) {
        const xml::DocPtr d(
            xmlReadMemory(corpo.data(), static_cast<int>(corpo.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        falhou = !d;
    }
    state.counters["falhou"] = falhou ? 1 : 0;
}
BENCHMARK(BM_PisoXmlReadMemorySemHuge)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
