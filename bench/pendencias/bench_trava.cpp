// The senders' lock under contention, between processes as at a station, against a loopback server that answers
// each R_DIG with 100 after a few milliseconds:
//   A. one batch resend (as `pendencias reenvia`) of a large journal while eight enrolments arrive one after another,
//      each waiting at most the enrolment dialog's 5 s for the lock: how many came back "Não enviada";
//   B. three batch resends of the same journal at once: waits for the lock met out of waits tried, and what each
//      batch sent.
//
//     bench_trava [pending] [server ms]      (default: 1500 pending fingers, 5 ms)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Cadastro.h"
#include "dados.h"
#include "Envelope.h"
#include "PastaTemporaria.h"
#include "Pendencias.h"
#include "Processo.h"
#include "RespostaSoap.h"
#include "ServidorRoteiro.h"
#include "Transporte.h"

namespace {

constexpr const char* kPapel = "KRV_BENCH_TRAVA";

std::string Payload(const std::string& id, int dedo)
{
    return MontaPayloadRDig(std::string(768, "0123456789ABCDEF"[dedo]), dedo, id, false);
}

// `pendentes` fingers of as many people, each with one attempt that found no server and its backup line.
void Monta(const PastaTemporaria& pasta, const std::string& url, int pendentes)
{
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + url + "\r\n");
    std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
    std::ofstream diario(pasta.Arquivo("bkpdig/envios.txt"), std::ios::binary);
    for (int i = 0; i < pendentes; ++i) {
        const std::string id = std::to_string(1000 + i);
        const std::string carimbo = "01/02/2026 10:00:00,000";
        const std::string payload = Payload(id, 1);
        std::ofstream(pasta.Arquivo("bkpdig/" + id + "_1.dig"), std::ios::binary)
            << carimbo << " - " << payload << "\r\n";
        diario << "E\tr" << i << "\t" << id << "\t1\tN\t" << carimbo << "\t" << Md5Hex(payload) << "\t0" << id
               << "\tFulano\r\nR\tr" << i << "\t-1\t\r\n";
    }
}

// The part of a started copy of this program: "lote:<folder>" resends every pending finger as the tool does (a try
// without waiting, then one waiting 10 s, the batch ending when that fails too); "cadastro:<folder>:<id>" sends one
// new read with the dialog's 5 s wait.
int Papel(const std::string& papel)
{
    transporte::IniciaGlobal();
    const std::size_t p1 = papel.find(':');
    const std::string tipo = papel.substr(0, p1);
    std::string pasta = papel.substr(p1 + 1);
    std::string id;
    if (tipo == "cadastro") {
        const std::size_t p2 = pasta.rfind(':');
        id = pasta.substr(p2 + 1);
        pasta.resize(p2);
    }
    TdmDados dados;
    dados.DataModuleCreate(pasta);
    if (tipo == "cadastro") {
        const auto inicio = std::chrono::steady_clock::now();
        const ResultadoEnvio r =
            EnviaDigital(dados, {id, 2, false, "0" + id, "Novo"}, Payload(id, 2), std::chrono::milliseconds(5000));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
        std::printf("%d %lld\n", r.situacao == ResultadoEnvio::Situacao::Ocupado ? 1 : 0,
                    static_cast<long long>(ms.count()));
        return 0;
    }
    int enviados = 0, esperas = 0, atendidas = 0;
    for (const Pendencia& p : LeEstadoEnvios(pasta).pendentes) {
        ResultadoEnvio r = ReenviaPendencia(dados, p, std::chrono::milliseconds(0));
        if (r.situacao == ResultadoEnvio::Situacao::Ocupado) {
            ++esperas;
            r = ReenviaPendencia(dados, p);
            if (r.situacao == ResultadoEnvio::Situacao::Ocupado) {
                break;
            }
            ++atendidas;
        }
        enviados += r.situacao == ResultadoEnvio::Situacao::Enviado ? 1 : 0;
    }
    std::printf("%d %d %d\n", enviados, esperas, atendidas);
    return 0;
}

std::FILE* Inicia(const std::string& papel)
{
    apoio::DefineVariavel(kPapel, papel);
    std::FILE* f = popen(("'" + apoio::EstePrograma() + "'").c_str(), "r");
    apoio::DefineVariavel(kPapel, "");
    return f;
}

std::string Le(std::FILE* f)
{
    std::string s;
    char b[256];
    while (std::fgets(b, sizeof b, f) != nullptr) {
        s += b;
    }
    pclose(f);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* papel = std::getenv(kPapel); papel != nullptr && *papel != '\0') {
        return Papel(papel);
    }
    const int pendentes = argc > 1 ? std::atoi(argv[1]) : 1500;
    const int atrasoMs = argc > 2 ? std::atoi(argv[2]) : 5;
    ServidorRoteiro servidor;
    servidor.Responde([atrasoMs](const ServidorRoteiro::Requisicao&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(atrasoMs));
        return ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>100</retorno><mensagem>ok</mensagem>"));
    });

    {
        PastaTemporaria pasta;
        Monta(pasta, servidor.Url("/ws"), pendentes);
        std::FILE* lote = Inicia("lote:" + pasta.Caminho());
        while (servidor.ContaConexoes() < 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::FILE*> cadastros;
        for (int i = 0; i < 8; ++i) {
            cadastros.push_back(Inicia("cadastro:" + pasta.Caminho() + ":" + std::to_string(90000 + i)));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        int naoEnviadas = 0;
        std::string tempos;
        for (std::FILE* f : cadastros) {
            int ocupado = 0;
            long long ms = 0;
            std::sscanf(Le(f).c_str(), "%d %lld", &ocupado, &ms);
            naoEnviadas += ocupado;
            tempos += " " + std::to_string(ms);
        }
        std::printf("A: %d of 8 enrolments \"Não enviada\" during one batch of %d (waits in ms:%s); batch: %s",
                    naoEnviadas, pendentes, tempos.c_str(), Le(lote).c_str());
    }
    {
        PastaTemporaria pasta;
        Monta(pasta, servidor.Url("/ws"), pendentes);
        std::FILE* lotes[3];
        for (std::FILE*& f : lotes) {
            f = Inicia("lote:" + pasta.Caminho());
        }
        int tentadas = 0, atendidas = 0;
        std::string enviados;
        for (std::FILE* f : lotes) {
            int e = 0, t = 0, a = 0;
            std::sscanf(Le(f).c_str(), "%d %d %d", &e, &t, &a);
            tentadas += t;
            atendidas += a;
            enviados += " " + std::to_string(e);
        }
        std::printf("B: three batches at once: %d of %d waits met; sent by each:%s; left pending: %zu\n", atendidas,
                    tentadas, enviados.c_str(), ContaPendencias(pasta.Caminho()));
    }
    return 0;
}
