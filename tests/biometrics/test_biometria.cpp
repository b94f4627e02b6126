/*
 * Runs the fingerprint binding against a simulated reader and matcher library and checks the
 * returned statuses, the output arguments and the log of calls. A scenario text file steers the
 * simulator; its path and that of the log reach it through the environment variables UFS_CENARIO
 * and UFS_REGISTRO. The fuller tests write a scenario, load and initialise with Prepara, take
 * reads with Le and compare two templates with Verify. Environment and working folder belong to
 * the whole process, so these tests must not run side by side in one process.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Biometria.h"
#include "PastaTemporaria.h"

using biometria::Biometria;
using biometria::BufferTemplate;
using biometria::Status;
using biometria::TamanhoTemplate;

namespace {

// Replaces a value that is already set: the last argument of setenv asks for that, and _putenv_s
// always does it. An empty value removes the variable on Windows but leaves it set and empty
// elsewhere.
void DefineVariavel(const char* nome, const std::string& valor)
{
#ifdef _WIN32
    _putenv_s(nome, valor.c_str());
#else
    setenv(nome, valor.c_str(), 1);
#endif
}

// File and subfolder names are appended to this directly, so the macro has to end with a path
// separator.
const std::string PastaSimulador = KRV_PASTA_SIMULADOR;

// Each test gets its own scenario, call log and working folder (where dig.bmp lands).
class BiometriaSimulada : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the folder changes, because TearDown needs it to go back.
        m_antes = std::filesystem::current_path();
        std::filesystem::current_path(m_pasta.Caminho());
        DefineVariavel("UFS_REGISTRO", m_pasta.Arquivo("registro.txt"));
        // An empty scenario is the default, so a test that writes none still points at a file of
        // its own. Tests with a scenario write it before they construct their Biometria.
        Cenario("");
    }

    void TearDown() override
    {
        // Members are destroyed after TearDown, so the process has left the temporary folder
        // before m_pasta goes.
        std::filesystem::current_path(m_antes);
        DefineVariavel("UFS_REGISTRO", "");
        DefineVariavel("UFS_CENARIO", "");
    }

    void Cenario(const std::string& texto)
    {
        m_pasta.Grava("cenario.txt", texto);
        DefineVariavel("UFS_CENARIO", m_pasta.Arquivo("cenario.txt"));
    }

    // Splits the whole log so far into lines, oldest first. An empty log gives an empty vector,
    // which the missing-library test relies on.
    std::vector<std::string> Registro() const
    {
        std::vector<std::string> linhas;
        std::istringstream s(m_pasta.Le("registro.txt"));
        for (std::string l; std::getline(s, l);) {
            linhas.push_back(l);
        }
        return linhas;
    }

    // Loading and the once-per-run preparation, as the enrolment dialog runs them.
    void Prepara(Biometria& b, const std::string& pasta = PastaSimulador)
    {
        b.DefinePasta(pasta);
        std::string erro;
        ASSERT_TRUE(b.CarregaLeitor(erro)) << erro;
        ASSERT_TRUE(b.CarregaComparador(erro)) << erro;
        ASSERT_TRUE(b.Init().Sucesso());
        // Starts at a value the check below rejects, so the 1 must come from the call.
        int leitores = -1;
        ASSERT_TRUE(b.GetScannerNumber(leitores).Sucesso());
        ASSERT_EQ(leitores, 1);
        ASSERT_TRUE(b.GetScannerHandle(0).Sucesso());
        ASSERT_NE(b.Leitor(), nullptr);
        // Success is judged by the handle on the next line, not by the returned status.
        b.Create();
        ASSERT_NE(b.Comparador(), nullptr);
        ASSERT_TRUE(b.SetParameter(301, 4).Sucesso());
    }

    // Outcome of one read: a status for capture, extraction and image, plus the template. The -1
    // values show whether Extract wrote its outputs.
    struct Leitura
    {
        Status captura, extracao, imagem;
        BufferTemplate t{};
        int tamanho = -1, qualidade = -1;
    };

    // Performs one read in the order the exact log test expects: clear, capture, extract, save. It
    // asserts nothing and goes on after a failure, so tests can examine how the later calls behave
    // when capture fails or an entry point is absent.
    Leitura Le(Biometria& b)
    {
        Leitura l;
        l.t.fill(0xAA); // the binding must hand the library a zeroed buffer
        b.ClearCaptureImageBuffer();
        l.captura = b.CaptureSingleImage();
        l.extracao = b.Extract(l.t, l.tamanho, l.qualidade);
        l.imagem = b.SaveCaptureImageBufferToBMP("dig.bmp");
        return l;
    }

    PastaTemporaria m_pasta;
    std::filesystem::path m_antes;
};

TEST_F(BiometriaSimulada, PreparacaoDuasLeiturasEComparacaoComOsArgumentosExatos)
{
    // The list is used up one value per read: 85 for the first, 91 for the second.
    Cenario("qualidade = 85, 91\n");
    Biometria b;
    Prepara(b);
    const Leitura l1 = Le(b);
    const Leitura l2 = Le(b);
    int confere = 0;
    const Status v = b.Verify(l1.t, TamanhoTemplate, l2.t, TamanhoTemplate, confere);

    ASSERT_TRUE(l1.captura.Sucesso() && l1.extracao.Sucesso() && l1.imagem.Sucesso());
    ASSERT_TRUE(l2.captura.Sucesso() && l2.extracao.Sucesso() && l2.imagem.Sucesso());
    EXPECT_EQ(l1.qualidade, 85);
    EXPECT_EQ(l2.qualidade, 91);
    EXPECT_GT(l1.tamanho, 100);
    EXPECT_LE(l1.tamanho, TamanhoTemplate);
    // Le filled the buffer with 0xAA, so zeros beyond the template show that it was cleared before
    // the library wrote to it.
    for (int i = l1.tamanho; i < TamanhoTemplate; ++i) {
        ASSERT_EQ(l1.t[static_cast<std::size_t>(i)], 0) << "byte " << i << " after the template";
    }
    EXPECT_NE(l1.t, l2.t) << "two reads of one finger must not give the same bytes";
    EXPECT_TRUE(v.Sucesso());
    EXPECT_EQ(confere, 1);

    // Template sizes are not fixed by the scenario, so the expected log takes them from the reads.
    const std::string t1 = std::to_string(l1.tamanho);
    const std::string t2 = std::to_string(l2.tamanho);
    // Five preparation calls, four for each of the two reads and one comparison make 14 lines. The
    // whole vectors are compared, so an extra, missing or reordered call fails too. Verify logs
    // 1024 for both sizes because it is given the full buffer size, not the template length.
    const std::vector<std::string> esperado = {
        "UFS_Init -> 0",
        "UFS_GetScannerNumber numero=ptr -> 0 numero=1",
        "UFS_GetScannerHandle indice=0 handle=ptr -> 0",
        "UFM_Create comparador=ptr -> 0",
        "UFM_SetParameter comparador=valido parametro=301 valor=4 -> 0",
        "UFS_ClearCaptureImageBuffer leitor=valido -> 0",
        "UFS_CaptureSingleImage leitor=valido -> 0 dedo=1",
        "UFS_Extract leitor=valido buffer=zerado tamanho=ptr qualidade=ptr -> 0 tamanho=" + t1 + " qualidade=85",
        "UFS_SaveCaptureImageBufferToBMP leitor=valido arquivo=dig.bmp -> 0",
        "UFS_ClearCaptureImageBuffer leitor=valido -> 0",
        "UFS_CaptureSingleImage leitor=valido -> 0 dedo=1",
        "UFS_Extract leitor=valido buffer=zerado tamanho=ptr qualidade=ptr -> 0 tamanho=" + t2 + " qualidade=91",
        "UFS_SaveCaptureImageBufferToBMP leitor=valido arquivo=dig.bmp -> 0",
        "UFM_Verify comparador=valido tamanho1=1024 tamanho2=1024 dedo1=1 dedo2=1 confere=ptr -> 0 confere=1",
    };
    EXPECT_EQ(Registro(), esperado);

    // The image is a real 8-bit Windows bitmap with its palette, in the working folder.
    const std::string bmp = m_pasta.Le("dig.bmp");
    // The pixel offset is 14 bytes of file header + 40 of info header + 256 palette entries of 4
    // bytes = 1078. Being larger means there is pixel data, and keeps the indexed reads below in
    // range.
    ASSERT_GT(bmp.size(), 1078u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 8u) << "bits per pixel";
    // The offset is stored low byte first: 0x36 + 0x04 * 256 = 54 + 1024 = 1078. The casts stop
    // bytes of 0x80 and above from turning negative.
    EXPECT_EQ(static_cast<unsigned char>(bmp[10]) | static_cast<unsigned char>(bmp[11]) << 8, 1078)
        << "pixels start after the 256-entry palette";
}

TEST_F(BiometriaSimulada, BibliotecaAusenteTrazOTextoDoSistema)
{
    PastaTemporaria vazia;
    Biometria b;
    b.DefinePasta(vazia.Caminho());
    std::string erro;
    EXPECT_FALSE(b.CarregaLeitor(erro));
    EXPECT_NE(erro.find(biometria::ArquivoLeitor), std::string::npos) << erro;
    // This is the system's English wording, so the check depends on platform and locale.
    EXPECT_NE(erro.find("No such file"), std::string::npos) << erro;

    // Nothing is called without its library, and that is told apart from a missing entry point.
    int n = 7;
    const Status s = b.GetScannerNumber(n);
    EXPECT_TRUE(s.SemBiblioteca());
    EXPECT_FALSE(s.SemFuncao());
    EXPECT_EQ(n, 7);
    EXPECT_TRUE(b.Create().SemBiblioteca());
    EXPECT_TRUE(Registro().empty());
}

TEST_F(BiometriaSimulada, ComparadorAusenteDepoisDoLeitor)
{
    PastaTemporaria pasta;
    // Only the reader library is copied, so the matcher is the one that cannot be found.
    std::filesystem::copy_file(PastaSimulador + biometria::ArquivoLeitor, pasta.Arquivo(biometria::ArquivoLeitor));
    Biometria b;
    b.DefinePasta(pasta.Caminho());
    std::string erro;
    EXPECT_TRUE(b.CarregaLeitor(erro)) << erro;
    EXPECT_FALSE(b.CarregaComparador(erro));
    EXPECT_NE(erro.find(biometria::ArquivoComparador), std::string::npos) << erro;
    // A failed matcher load leaves the reader loaded.
    EXPECT_TRUE(b.LeitorCarregado());
    EXPECT_FALSE(b.ComparadorCarregado());
}

TEST_F(BiometriaSimulada, FuncaoAusenteNaoEChamada)
{
    // Pairs a simulator subfolder with the one function its libraries lack.
    struct Caso
    {
        const char* pasta;
        const char* funcao;
    };
    for (const Caso c : {Caso{"sem-extract", "UFS_Extract"}, Caso{"sem-captura", "UFS_CaptureSingleImage"},
                         Caso{"sem-verify", "UFM_Verify"}}) {
        SCOPED_TRACE(c.pasta);
        Biometria b;
        // Has to succeed in all three cases: a missing entry point shows up when it is called, not
        // at load time.
        Prepara(b, PastaSimulador + c.pasta);
        const Leitura l = Le(b);
        BufferTemplate t{};
        int confere = 5;
        const Status v = b.Verify(t, TamanhoTemplate, t, TamanhoTemplate, confere);
        const std::string funcao = c.funcao;
        // Comparing two booleans checks both directions: the missing function reports SemFuncao
        // and the other two do not.
        EXPECT_EQ(l.captura.SemFuncao(), funcao == "UFS_CaptureSingleImage");
        EXPECT_EQ(l.extracao.SemFuncao(), funcao == "UFS_Extract");
        EXPECT_EQ(v.SemFuncao(), funcao == "UFM_Verify");
        EXPECT_FALSE(l.captura.SemBiblioteca() || l.extracao.SemBiblioteca() || v.SemBiblioteca());
        if (funcao == "UFS_Extract") {
            EXPECT_EQ(l.qualidade, -1) << "outputs untouched when nothing was called";
        }
        if (funcao == "UFM_Verify") {
            EXPECT_EQ(confere, 5);
        }
        // The other entry points of the same library still serve.
        EXPECT_TRUE(l.imagem.Sucesso());
    }
}

TEST_F(BiometriaSimulada, NenhumLeitor)
{
    // Having no reader is not an error for Init or for the count. It first shows as a failure when
    // handle 0 is requested, and Leitor stays null.
    Cenario("leitores = 0\n");
    Biometria b;
    b.DefinePasta(PastaSimulador);
    std::string erro;
    ASSERT_TRUE(b.CarregaLeitor(erro));
    ASSERT_TRUE(b.Init().Sucesso());
    int leitores = -1;
    EXPECT_TRUE(b.GetScannerNumber(leitores).Sucesso());
    EXPECT_EQ(leitores, 0);
    EXPECT_FALSE(b.GetScannerHandle(0).Sucesso());
    EXPECT_EQ(b.Leitor(), nullptr);
}

TEST_F(BiometriaSimulada, CapturaQueFalha)
{
    // Statuses are taken per call, so the first capture returns 0 and the second 7.
    Cenario("status.UFS_CaptureSingleImage = 0, 7\n");
    Biometria b;
    Prepara(b);
    const Leitura boa = Le(b);
    const Leitura ruim = Le(b);
    EXPECT_TRUE(boa.captura.Sucesso());
    // A library error still counts as a call made, unlike a missing library or function; the code
    // is passed on unchanged.
    EXPECT_TRUE(ruim.captura.Chamou());
    EXPECT_EQ(ruim.captura.codigo, 7);
    // Without a captured image there is nothing to extract.
    EXPECT_TRUE(ruim.extracao.Chamou());
    EXPECT_FALSE(ruim.extracao.Sucesso());
}

TEST_F(BiometriaSimulada, StatusQualidadeEResultadoRepassados)
{
    struct Caso
    {
        const char* cenario;
        int qualidade1, qualidade2;
        int statusVerify;
        int confere; // -1: left as it was
    };
    // The last two cases set no quality and expect the simulator's default of 90. The third forces
    // a mismatch with status 0, while the fourth fails with status 5 and must leave confere at -1.
    for (const Caso c : {
             Caso{"qualidade = 79, 80\n", 79, 80, 0, 1},
             Caso{"qualidade = 100, 0\ndedo = 3, 4\n", 100, 0, 0, 0}, // different fingers do not match
             Caso{"confere = 0\n", 90, 90, 0, 0},
             Caso{"status.UFM_Verify = 5\n", 90, 90, 5, -1},
         }) {
        SCOPED_TRACE(c.cenario);
        Cenario(c.cenario);
        Biometria b;
        Prepara(b);
        const Leitura l1 = Le(b);
        const Leitura l2 = Le(b);
        EXPECT_EQ(l1.qualidade, c.qualidade1);
        EXPECT_EQ(l2.qualidade, c.qualidade2);
        int confere = -1;
        const Status v = b.Verify(l1.t, TamanhoTemplate, l2.t, TamanhoTemplate, confere);
        EXPECT_TRUE(v.Chamou());
        EXPECT_EQ(v.codigo, c.statusVerify);
        EXPECT_EQ(confere, c.confere);
    }
}

TEST_F(BiometriaSimulada, StatusDaPreparacaoRepassados)
{
    Cenario("status.UFS_Init = 3\nstatus.UFS_GetScannerHandle = 4\nstatus.UFM_SetParameter = 2\n"
            "status.UFS_SaveCaptureImageBufferToBMP = 9\n");
    Biometria b;
    // Prepara cannot be used here, since it asserts that the very calls made to fail succeed.
    b.DefinePasta(PastaSimulador);
    std::string erro;
    ASSERT_TRUE(b.CarregaLeitor(erro) && b.CarregaComparador(erro));
    EXPECT_EQ(b.Init().codigo, 3);
    EXPECT_EQ(b.GetScannerHandle(0).codigo, 4);
    EXPECT_EQ(b.Leitor(), nullptr) << "no handle from a failed call";
    // The scenario does not mention UFM_Create, so it succeeds even though Init returned 3: the
    // binding reports codes and does not block later calls.
    EXPECT_TRUE(b.Create().Sucesso());
    EXPECT_EQ(b.SetParameter(301, 4).codigo, 2);
    EXPECT_EQ(b.SaveCaptureImageBufferToBMP("dig.bmp").codigo, 9);
    // A failed save must leave no file behind.
    EXPECT_FALSE(m_pasta.Existe("dig.bmp"));
}

TEST_F(BiometriaSimulada, CadaParDeLeiturasBoasEOutroDedo)
{
    // A poor read after a good one ends that enrolment, so the next enrolment starts on a fresh finger.
    Cenario("qualidade = 90, 90, 90, 60, 90, 90\n");
    Biometria b;
    Prepara(b);
    std::vector<Leitura> l;
    for (int i = 0; i < 6; ++i) {
        l.push_back(Le(b));
    }
    std::vector<std::string> dedos;
    for (const std::string& linha : Registro()) {
        // Keeps only capture lines and cuts after " dedo=", which is 6 characters long: "... -> 0
        // dedo=2" yields "2".
        if (const auto p = linha.find(" dedo="); p != std::string::npos && linha.rfind("UFS_Capture", 0) == 0) {
            dedos.push_back(linha.substr(p + 6));
        }
    }
    // Reads 1 and 2 use finger 1. Read 4 has quality 60 and closes the pair on finger 2, so reads
    // 5 and 6 move to finger 3.
    EXPECT_EQ(dedos, (std::vector<std::string>{"1", "1", "2", "2", "3", "3"}));
    int confere = -1;
    ASSERT_TRUE(b.Verify(l[4].t, TamanhoTemplate, l[5].t, TamanhoTemplate, confere).Sucesso());
    EXPECT_EQ(confere, 1);
    // Reads 1 and 3 come from fingers 1 and 2. As confere holds 1 from the previous comparison,
    // the 0 must be freshly written.
    ASSERT_TRUE(b.Verify(l[0].t, TamanhoTemplate, l[2].t, TamanhoTemplate, confere).Sucesso());
    EXPECT_EQ(confere, 0);
}

TEST(BiometriaGlobal, UmaSoInstancia)
{
    // Compares addresses, so two equal but separate objects would fail.
    EXPECT_EQ(&Biometria::Global(), &Biometria::Global());
}

} // namespace
