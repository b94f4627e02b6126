// The binding through the host's protocol: the client's side and the host's side (Atende) of every entry point, over
// a channel that runs the host's side in this process against the real stand-in libraries. leitor32.exe itself,
// its pipe, a crash and a hang are tried under Wine (tests/leitor32).
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AtendeHospedeiro.h"
#include "Biometria.h"
#include "PastaTemporaria.h"
#include "ProtocoloHospedeiro.h"

using biometria::Biometria;
using biometria::BufferTemplate;
using biometria::Status;
using biometria::TamanhoTemplate;
namespace hospedeiro = biometria::hospedeiro;

namespace {

const std::string PastaSimulador = KRV_PASTA_SIMULADOR;

// A host in this process: its own binding, loading the stand-ins as leitor32.exe does. It can die at the n-th
// exchange counted over every channel, as a host whose library crashed.
class CanalDireto final : public hospedeiro::Canal
{
public:
    CanalDireto(int& trocas, const int& morreNa) : m_trocas(trocas), m_morreNa(morreNa) {}

    bool Troca(std::string_view pedido, std::string& resposta, std::chrono::milliseconds, std::string& erro) override
    {
        if (++m_trocas == m_morreNa) {
            erro = "terminou (código 0xC0000005)";
            return false;
        }
        resposta = hospedeiro::Atende(m_host, pedido);
        return !resposta.empty();
    }

private:
    Biometria m_host;
    int& m_trocas;
    const int& m_morreNa;
};

class PeloHospedeiro : public testing::Test
{
protected:
    void SetUp() override
    {
        m_antes = std::filesystem::current_path();
        std::filesystem::current_path(m_pasta.Caminho());
        setenv("UFS_REGISTRO", m_pasta.Arquivo("registro.txt").c_str(), 1);
        Cenario("qualidade = 85, 91\n");
        m_b.DefinePasta(PastaSimulador);
        m_b.ForcaHospedeiro(true, true);
        m_b.DefineFabricaDeCanal([this](std::string& erro) -> std::unique_ptr<hospedeiro::Canal> {
            ++m_inicios;
            if (m_naoInicia) {
                erro = "O sistema não pode executar o programa especificado.";
                return nullptr;
            }
            return std::make_unique<CanalDireto>(m_trocas, m_morreNa);
        });
    }

    void TearDown() override
    {
        std::filesystem::current_path(m_antes);
        unsetenv("UFS_REGISTRO");
        unsetenv("UFS_CENARIO");
    }

    void Cenario(const std::string& texto)
    {
        m_pasta.Grava("cenario.txt", texto);
        setenv("UFS_CENARIO", m_pasta.Arquivo("cenario.txt").c_str(), 1);
    }

    std::vector<std::string> Registro() const
    {
        std::vector<std::string> linhas;
        std::istringstream s(m_pasta.Existe("registro.txt") ? m_pasta.Le("registro.txt") : "");
        for (std::string l; std::getline(s, l);) {
            linhas.push_back(l);
        }
        return linhas;
    }

    void Prepara()
    {
        std::string erro;
        ASSERT_TRUE(m_b.CarregaLeitor(erro)) << erro;
        ASSERT_TRUE(m_b.CarregaComparador(erro)) << erro;
        ASSERT_TRUE(m_b.Init().Sucesso());
        int leitores = -1;
        ASSERT_TRUE(m_b.GetScannerNumber(leitores).Sucesso());
        ASSERT_EQ(leitores, 1);
        ASSERT_TRUE(m_b.GetScannerHandle(0).Sucesso());
        m_b.Create();
        ASSERT_TRUE(m_b.SetParameter(301, 4).Sucesso());
    }

    struct Leitura
    {
        Status captura, extracao, imagem;
        BufferTemplate t{};
        int tamanho = -1, qualidade = -1;
    };

    Leitura Le()
    {
        Leitura l;
        l.t.fill(0xAA);
        m_b.ClearCaptureImageBuffer();
        l.captura = m_b.CaptureSingleImage();
        if (l.captura.Chamou()) {
            l.extracao = m_b.Extract(l.t, l.tamanho, l.qualidade);
            l.imagem = m_b.SaveCaptureImageBufferToBMP("dig.bmp");
        }
        return l;
    }

    PastaTemporaria m_pasta;
    std::filesystem::path m_antes;
    Biometria m_b;
    int m_trocas = 0;
    int m_morreNa = 0;
    int m_inicios = 0;
    bool m_naoInicia = false;
};

const std::vector<std::string> Preparacao = {
    "UFS_Init -> 0",
    "UFS_GetScannerNumber numero=ptr -> 0 numero=1",
    "UFS_GetScannerHandle indice=0 handle=ptr -> 0",
    "UFM_Create comparador=ptr -> 0",
    "UFM_SetParameter comparador=valido parametro=301 valor=4 -> 0",
};

TEST_F(PeloHospedeiro, CadaFuncaoChegaABibliotecaComOsArgumentosExatos)
{
    Prepara();
    EXPECT_TRUE(m_b.LeitorNoHospedeiro() && m_b.ComparadorNoHospedeiro());
    EXPECT_EQ(m_b.OrigemDoLeitor(), PastaSimulador + biometria::ArquivoLeitor);
    EXPECT_NE(m_b.Leitor(), nullptr);
    EXPECT_NE(m_b.Comparador(), nullptr);
    const Leitura l1 = Le();
    const Leitura l2 = Le();
    int confere = 0;
    EXPECT_TRUE(m_b.Verify(l1.t, TamanhoTemplate, l2.t, TamanhoTemplate, confere).Sucesso());
    EXPECT_EQ(confere, 1);
    ASSERT_TRUE(l1.captura.Sucesso() && l1.extracao.Sucesso() && l1.imagem.Sucesso());
    EXPECT_EQ(l1.qualidade, 85);
    EXPECT_EQ(l2.qualidade, 91);
    for (int i = l1.tamanho; i < TamanhoTemplate; ++i) {
        ASSERT_EQ(l1.t[static_cast<std::size_t>(i)], 0) << "byte " << i << " after the template";
    }
    EXPECT_EQ(m_inicios, 1);

    std::vector<std::string> esperado = Preparacao;
    for (const Leitura* l : {&l1, &l2}) {
        esperado.push_back("UFS_ClearCaptureImageBuffer leitor=valido -> 0");
        esperado.push_back("UFS_CaptureSingleImage leitor=valido -> 0 dedo=1");
        esperado.push_back("UFS_Extract leitor=valido buffer=zerado tamanho=ptr qualidade=ptr -> 0 tamanho=" +
                           std::to_string(l->tamanho) + " qualidade=" + std::to_string(l->qualidade));
        esperado.push_back("UFS_SaveCaptureImageBufferToBMP leitor=valido arquivo=dig.bmp -> 0");
    }
    esperado.push_back(
        "UFM_Verify comparador=valido tamanho1=1024 tamanho2=1024 dedo1=1 dedo2=1 confere=ptr -> 0 confere=1");
    EXPECT_EQ(Registro(), esperado);
    EXPECT_EQ(m_pasta.Le("dig.bmp").substr(0, 2), "BM");
}

// A site with a 32-bit scanner library and a 64-bit matcher: each library where its width puts it.
TEST_F(PeloHospedeiro, UmaBibliotecaNoHospedeiroEOutraNoProcesso)
{
    m_b.ForcaHospedeiro(true, false);
    Prepara();
    EXPECT_TRUE(m_b.LeitorNoHospedeiro());
    EXPECT_FALSE(m_b.ComparadorNoHospedeiro());
    const Leitura l1 = Le();
    const Leitura l2 = Le();
    int confere = 0;
    EXPECT_TRUE(m_b.Verify(l1.t, TamanhoTemplate, l2.t, TamanhoTemplate, confere).Sucesso());
    EXPECT_EQ(confere, 1);
    // The scanner's load, its three preparation calls and the two reads went to the host; the matcher's never did.
    EXPECT_EQ(m_trocas, 1 + 3 + 2 * 4);
    const std::vector<std::string> registro = Registro();
    EXPECT_EQ(registro.back(),
              "UFM_Verify comparador=valido tamanho1=1024 tamanho2=1024 dedo1=1 dedo2=1 confere=ptr -> 0 confere=1");
}

TEST_F(PeloHospedeiro, HospedeiroQueMorreFalhaComoBibliotecaAusenteEOProximoRefazAPreparacao)
{
    Prepara();
    // Seven exchanges so far (two loads, five preparation calls); the clear is the eighth, the capture the ninth.
    m_morreNa = 9;
    const Leitura morta = Le();
    EXPECT_TRUE(morta.captura.SemBiblioteca());
    EXPECT_EQ(m_b.FalhaDoHospedeiro(),
              "leitor32.exe terminou (código 0xC0000005) em UFS_CaptureSingleImage; a próxima chamada inicia outro");
    EXPECT_TRUE(m_b.LeitorCarregado()) << "the dialog would never call again";

    const Leitura l = Le();
    ASSERT_TRUE(l.captura.Sucesso() && l.extracao.Sucesso() && l.imagem.Sucesso());
    EXPECT_EQ(m_inicios, 2);
    EXPECT_EQ(m_b.FalhaDoHospedeiro(), "");
    std::vector<std::string> registro = Registro();
    // After the first clear: the new host's preparation, in the order of the run, then the read.
    ASSERT_GE(registro.size(), 6 + Preparacao.size());
    EXPECT_EQ(std::vector<std::string>(registro.begin() + 6, registro.begin() + 6 + 5), Preparacao);
    EXPECT_EQ(registro[11], "UFS_ClearCaptureImageBuffer leitor=valido -> 0");
}

TEST_F(PeloHospedeiro, NovoHospedeiroQueNaoRefazAPreparacaoFalhaEDizPorque)
{
    Prepara();
    m_morreNa = 8;
    EXPECT_TRUE(m_b.ClearCaptureImageBuffer().SemBiblioteca());
    // The scanner went away meanwhile: the new host finds none to give a handle for.
    Cenario("leitores = 0\n");
    EXPECT_TRUE(m_b.CaptureSingleImage().SemBiblioteca());
    EXPECT_EQ(m_b.FalhaDoHospedeiro(),
              "leitor32.exe novo não refez a preparação: UFS_GetScannerHandle deu status 1, antes 0");
}

TEST_F(PeloHospedeiro, HospedeiroQueNaoIniciaDizPorqueNaCarga)
{
    m_naoInicia = true;
    std::string erro;
    EXPECT_FALSE(m_b.CarregaLeitor(erro));
    EXPECT_EQ(erro, "leitor32.exe não iniciou: O sistema não pode executar o programa especificado.");
    EXPECT_FALSE(m_b.LeitorCarregado());
    EXPECT_TRUE(m_b.Init().SemBiblioteca());
}

TEST_F(PeloHospedeiro, FuncaoAusenteNaBibliotecaDoHospedeiro)
{
    m_b.DefinePasta(PastaSimulador + "sem-verify/");
    Prepara();
    BufferTemplate t{};
    int confere = 7;
    const Status s = m_b.Verify(t, TamanhoTemplate, t, TamanhoTemplate, confere);
    EXPECT_TRUE(s.SemFuncao());
    EXPECT_EQ(confere, 7);
}

// Every request cut short, and one of an unknown kind, is refused by the host's side: it answers nothing and ends.
TEST(ProtocoloHospedeiro, PedidoCortadoNaoEAtendido)
{
    using hospedeiro::Escrita;
    using hospedeiro::Pedido;
    const std::string t(TamanhoTemplate, '\x01');
    const std::vector<std::string> pedidos = {
        Escrita().U8(static_cast<std::uint8_t>(Pedido::CarregaLeitor)).Texto("/nao/existe.so").Corpo(),
        Escrita().U8(static_cast<std::uint8_t>(Pedido::GetScannerHandle)).I32(0).Corpo(),
        Escrita().U8(static_cast<std::uint8_t>(Pedido::SaveCaptureImageBufferToBMP)).Texto(".").Texto("x.bmp").Corpo(),
        Escrita().U8(static_cast<std::uint8_t>(Pedido::SetParameter)).I32(301).I32(4).Corpo(),
        Escrita().U8(static_cast<std::uint8_t>(Pedido::Verify)).Texto(t).I32(1024).Texto(t).I32(1024).Corpo(),
    };
    Biometria b;
    for (const std::string& p : pedidos) {
        EXPECT_FALSE(hospedeiro::Atende(b, p).empty()) << static_cast<int>(p[0]);
        for (std::size_t n = 0; n < p.size(); ++n) {
            ASSERT_TRUE(hospedeiro::Atende(b, p.substr(0, n)).empty()) << static_cast<int>(p[0]) << ", " << n;
        }
    }
    EXPECT_TRUE(hospedeiro::Atende(b, Escrita().U8(0).Corpo()).empty());
    EXPECT_TRUE(hospedeiro::Atende(b, Escrita().U8(200).Corpo()).empty());
    // A text whose length runs past the message.
    const std::string curto = Escrita().I32(1000).U8(1).Corpo();
    hospedeiro::Leitura l(curto);
    EXPECT_EQ(l.Texto(), "");
    EXPECT_TRUE(l.Falhou());
    const unsigned char grande[4] = {0x01, 0x00, 0x01, 0x00};
    std::uint32_t n = 0;
    EXPECT_FALSE(hospedeiro::LeTamanho(grande, n));
}

} // namespace
