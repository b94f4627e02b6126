// The reference server's request handling on any input, against a small demo company with a signed-in operator.
// The first byte picks the way in:
//   0: a whole HTTP body through the SOAP request reader, then the commands;
//   1: the Dados text straight to the commands;
//   2 and 3: the rest as the payload of a well-formed, correctly hashed envelope for the command the second byte
//      picks, so that the fuzzer reaches LOGIN, S_COLAB and R_DIG past the envelope checks.
// Every answer must carry a code other than 900 (an unexpected failure) and read back intact through the client's
// own SOAP response reader; an envelope written by the client must come out of the server's reader unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

#include "Administracao.h"
#include "Banco.h"
#include "Envelope.h"
#include "Senha.h"
#include "Servico.h"
#include "Soap.h"
#include "Texto.h"
#include "uKRVServices.h"

namespace {

constexpr const char* kDocumento = "11222333000181";
constexpr const char* kPeer = "127.0.0.1";

ConfigProtocolo Protocolo()
{
    return ConfigProtocolo::DeTextos(
        "Qz7!pX2@mN9#vB4$cL6%kJ1^hG8&fD3*sA5(eR0)tY2_uI7+oP4-wE9=rT6[yU1]iO3{aS8}dF5|gH2~j", "2,3,1", "7", "5");
}

std::string Envelope(std::string_view comando, std::string_view payloadCp1252)
{
    return texto::Cp1252ParaUtf8(
        MontaEnvelope({"0002", std::string(comando), kDocumento, "ana"}, RemoveAcentos(payloadCp1252), Protocolo()));
}

struct Ambiente
{
    std::filesystem::path pasta;
    std::unique_ptr<Servico> servico;

    Ambiente()
    {
        // tmpfs when there is one: every enrolment is a durable commit, and fsync there costs nothing.
        char modelo[] = "/dev/shm/krv_fuzz_XXXXXX";
        char modeloTmp[] = "/tmp/krv_fuzz_XXXXXX";
        const char* criada = mkdtemp(modelo);
        if (!criada) {
            criada = mkdtemp(modeloTmp);
        }
        if (!criada) {
            std::abort();
        }
        pasta = criada;
        const std::string banco = (pasta / "krv.db").string();
        {
            banco::Repositorio r(banco);
            r.CriaEsquema();
            const std::int64_t empresa = r.CriaEmpresa(kDocumento, "Empresa Demo");
            r.ImportaPessoas(empresa, {{"100001", "Maria da Conceição", "Analista"},
                                       {"100002", "Pedro D'Ávila", "Técnico"},
                                       {"100003", "Ana <b>&</b> Souza", "Mecânico"}});
            r.GravaOperador(empresa, administracao::ChaveLoginDigitado("ana"),
                            senha::GeraHash(administracao::SenhaComoEnviada("s3nha"), 1));
        }
        soap::Inicia();
        ConfigServico c;
        c.protocolo = Protocolo();
        c.iteracoesReferencia = 1;
        servico = std::make_unique<Servico>(c, banco);
        if (servico->Processa(Envelope("LOGIN", "<login>ana</login><senha>s3nha</senha>"), kPeer).retorno != 100) {
            std::abort();
        }
    }
    ~Ambiente()
    {
        servico.reset();
        std::error_code e;
        std::filesystem::remove_all(pasta, e);
    }
};

Ambiente& Unico()
{
    static Ambiente a;
    return a;
}

void Confere(const ResultadoPedido& r)
{
    if (r.retorno == 0 || r.retorno == 900) {
        std::fprintf(stderr, "retorno %d: %s\n", r.retorno, r.erroInterno.c_str());
        std::abort();
    }
    RespostaHttp http;
    http.status = 200;
    http.contentType = "text/xml; charset=utf-8";
    http.corpo = soap::Resposta(r.resposta);
    const ResultadoSincroniza lido = LeRespostaSoap(http, "http://127.0.0.1/");
    if (lido.tipo != ResultadoSincroniza::Tipo::Texto || lido.texto != r.resposta) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    if (tamanho < 2) {
        return 0;
    }
    Ambiente& a = Unico();
    const std::string_view resto(reinterpret_cast<const char*>(dados) + 1, tamanho - 1);
    std::string erro;
    switch (dados[0] & 3) {
    case 0:
        if (const auto lido = soap::LeRequisicao(resto, erro)) {
            Confere(a.servico->Processa(*lido, kPeer));
        } else if (erro.empty()) {
            std::abort();
        }
        break;
    case 1:
        Confere(a.servico->Processa(resto, kPeer));
        break;
    default: {
        static constexpr const char* kComandos[] = {"LOGIN", "S_COLAB", "R_DIG", "R_DIG", "S_COLAB", "XPTO"};
        const char* comando = kComandos[static_cast<unsigned char>(resto[0]) % 6];
        const std::string envelope = Envelope(comando, resto.substr(1));
        const auto lido = soap::LeRequisicao(MontaRequisicaoSoap(envelope), erro);
        if (!lido || *lido != envelope) {
            std::abort();
        }
        Confere(a.servico->Processa(*lido, kPeer));
    }
    }
    return 0;
}
