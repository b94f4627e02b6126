/*
 * Drives the Biometria binding against simulator libraries that read a scenario file and log each
 * call they receive. The fixture passes both file paths through environment variables and gives
 * the test its own working folder. A test writes its scenario, then loads and prepares the
 * binding, then takes readings and compares templates. The assertions look at statuses, output
 * values and, in some tests, the log. Library search order is checked in a child process, because
 * the loader reads its search path at process start.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Biometria.h"
#include "PastaTemporaria.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

// POSIX defines this variable but leaves its declaration to the program. CarregaNoFilho copies it
// to build the child's environment.
extern char** environ;
#endif

using biometria::Biometria;
using biometria::BufferTemplate;
using biometria::Status;
using biometria::TamanhoTemplate;

namespace {

// An empty value removes the variable on Windows, while setenv leaves it set to an empty string.
void DefineVariavel(const char* nome, const std::string& valor)
{
#ifdef _WIN32
    _putenv_s(nome, valor.c_str());
#else
    // The 1 overwrites an existing value, which lets a test replace the scenario path that SetUp
    // stored.
    setenv(nome, valor.c_str(), 1);
#endif
}

// File names are appended to this directly, so the macro's value must end with a path separator.
const std::string PastaSimulador = KRV_PASTA_SIMULADOR;

// Each test gets its own scenario, call log and working folder (where dig.bmp lands).
class BiometriaSimulada : public testing::Test
{
protected:
    void SetUp() override
    {
        // The current folder belongs to the whole process, so it is saved here for TearDown to
        // restore.
        m_antes = std::filesystem::current_path();
        std::filesystem::current_path(m_pasta.Caminho());
        DefineVariavel("UFS_REGISTRO", m_pasta.Arquivo("registro.txt"));
        // An empty scenario selects the simulator's defaults, which the later tests show as one
        // reader, quality 90 and matching fingers.
        Cenario("");
    }

    void TearDown() override
    {
        // Leaves the temporary folder before m_pasta is destroyed, which happens after TearDown.
        std::filesystem::current_path(m_antes);
        DefineVariavel("UFS_REGISTRO", "");
        DefineVariavel("UFS_CENARIO", "");
    }

    // Replaces the whole scenario. The tests call it before they create the Biometria that is to
    // run under it.
    void Cenario(const std::string& texto)
    {
        m_pasta.Grava("cenario.txt", texto);
        DefineVariavel("UFS_CENARIO", m_pasta.Arquivo("cenario.txt"));
    }

    // Gives one string per logged call, in call order. The file is read afresh, so the result
    // holds the calls made up to now.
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
        // ASSERT_TRUE needs a function that returns void. A failure ends Prepara but not the test
        // that called it.
        ASSERT_TRUE(b.CarregaLeitor(erro)) << erro;
        ASSERT_TRUE(b.CarregaComparador(erro)) << erro;
        ASSERT_TRUE(b.Init().Sucesso());
        // Starts at a value no count can have, so a call that reports success without writing its
        // output is noticed.
        int leitores = -1;
        ASSERT_TRUE(b.GetScannerNumber(leitores).Sucesso());
        ASSERT_EQ(leitores, 1);
        ASSERT_TRUE(b.GetScannerHandle(0).Sucesso());
        ASSERT_NE(b.Leitor(), nullptr);
        b.Create();
        // Create makes the comparator handle that SetParameter and Verify then pass to the
        // library, so it has to come before both.
        ASSERT_NE(b.Comparador(), nullptr);
        ASSERT_TRUE(b.SetParameter(301, 4).Sucesso());
    }

    // Holds what one reading gave. The numbers start at -1, so a test can see whether Extract
    // wrote them.
    struct Leitura
    {
        Status captura, extracao, imagem;
        BufferTemplate t{};
        int tamanho = -1, qualidade = -1;
    };

    // Runs the four calls of one reading without stopping at a failure, so a test can examine the
    // status of each.
    Leitura Le(Biometria& b)
    {
        Leitura l;
        l.t.fill(0xAA); // the binding must hand the library a zeroed buffer
        // Clearing comes first so that a capture that fails leaves no image of the previous
        // reading for Extract to use.
        b.ClearCaptureImageBuffer();
        l.captura = b.CaptureSingleImage();
        l.extracao = b.Extract(l.t, l.tamanho, l.qualidade);
        // The relative name lands in the current folder, which SetUp made the test's own.
        l.imagem = b.SaveCaptureImageBufferToBMP("dig.bmp");
        return l;
    }

    PastaTemporaria m_pasta;
    std::filesystem::path m_antes;
};

TEST_F(BiometriaSimulada, PreparacaoDuasLeiturasEComparacaoComOsArgumentosExatos)
{
    Cenario("qualidade = 85, 91\n");
    Biometria b;
    Prepara(b);
    const Leitura l1 = Le(b);
    const Leitura l2 = Le(b);
    int confere = 0;
    // Verify receives the full buffer size, not the template's real length, and the log below must
    // show 1024 twice.
    const Status v = b.Verify(l1.t, TamanhoTemplate, l2.t, TamanhoTemplate, confere);

    ASSERT_TRUE(l1.captura.Sucesso() && l1.extracao.Sucesso() && l1.imagem.Sucesso());
    ASSERT_TRUE(l2.captura.Sucesso() && l2.extracao.Sucesso() && l2.imagem.Sucesso());
    EXPECT_EQ(l1.qualidade, 85);
    EXPECT_EQ(l2.qualidade, 91);
    EXPECT_GT(l1.tamanho, 100);
    EXPECT_LE(l1.tamanho, TamanhoTemplate);
    // Le filled the buffer with 0xAA. Zeros from the template's end to byte 1023 show that the
    // binding cleared it before the library wrote.
    for (int i = l1.tamanho; i < TamanhoTemplate; ++i) {
        ASSERT_EQ(l1.t[static_cast<std::size_t>(i)], 0) << "byte " << i << " after the template";
    }
    EXPECT_NE(l1.t, l2.t) << "two reads of one finger must not give the same bytes";
    EXPECT_TRUE(v.Sucesso());
    EXPECT_EQ(confere, 1);

    // Template lengths come from the simulator, so the expected log takes them from the readings.
    const std::string t1 = std::to_string(l1.tamanho);
    const std::string t2 = std::to_string(l2.tamanho);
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
    // Comparing the whole list fixes the order, the arguments and the number of calls: one extra
    // call to the library fails the test.
    EXPECT_EQ(Registro(), esperado);

    // The image is a real 8-bit Windows bitmap with its palette, in the working folder.
    const std::string bmp = m_pasta.Le("dig.bmp");
    // A file header of 14 bytes, an information header of 40 and 256 palette entries of 4 bytes
    // make 1078. Anything beyond that is pixels.
    ASSERT_GT(bmp.size(), 1078u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 8u) << "bits per pixel";
    // The offset is stored low byte first: 0x36 | 0x04 << 8 is 1078. The casts keep a byte of 0x80
    // or more from turning negative.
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
    EXPECT_NE(erro.find("No such file"), std::string::npos) << erro;

    // Nothing is called without its library, and that is told apart from a missing entry point.
    int n = 7;
    // The output argument must keep its 7, because the binding returns before it reaches any
    // library.
    const Status s = b.GetScannerNumber(n);
    EXPECT_TRUE(s.SemBiblioteca());
    EXPECT_FALSE(s.SemFuncao());
    EXPECT_EQ(n, 7);
    // The comparator was never loaded either, and its calls report that in the same way.
    EXPECT_TRUE(b.Create().SemBiblioteca());
    EXPECT_TRUE(Registro().empty());
}

TEST_F(BiometriaSimulada, ComparadorAusenteDepoisDoLeitor)
{
    PastaTemporaria pasta;
    // Only the reader library is copied, so the second load must fail while the first stays in
    // force.
    std::filesystem::copy_file(PastaSimulador + biometria::ArquivoLeitor, pasta.Arquivo(biometria::ArquivoLeitor));
    Biometria b;
    b.DefinePasta(pasta.Caminho());
    std::string erro;
    EXPECT_TRUE(b.CarregaLeitor(erro)) << erro;
    EXPECT_FALSE(b.CarregaComparador(erro));
    EXPECT_NE(erro.find(biometria::ArquivoComparador), std::string::npos) << erro;
    EXPECT_TRUE(b.LeitorCarregado());
    EXPECT_FALSE(b.ComparadorCarregado());
}

TEST_F(BiometriaSimulada, FuncaoAusenteNaoEChamada)
{
    struct Caso
    {
        const char* pasta;
        const char* funcao;
    };
    // Each folder holds libraries that lack the one named entry point.
    for (const Caso c : {Caso{"sem-extract", "UFS_Extract"}, Caso{"sem-captura", "UFS_CaptureSingleImage"},
                         Caso{"sem-verify", "UFM_Verify"}}) {
        SCOPED_TRACE(c.pasta);
        Biometria b;
        // Preparation succeeds here, so a missing entry point does not fail the load. It shows up
        // only when that function is called.
        Prepara(b, PastaSimulador + c.pasta);
        const Leitura l = Le(b);
        BufferTemplate t{};
        int confere = 5;
        const Status v = b.Verify(t, TamanhoTemplate, t, TamanhoTemplate, confere);
        const std::string funcao = c.funcao;
        // Comparing both sides as booleans also checks the reverse: in the "sem-verify" case,
        // captura and extracao must not report a missing function.
        EXPECT_EQ(l.captura.SemFuncao(), funcao == "UFS_CaptureSingleImage");
        EXPECT_EQ(l.extracao.SemFuncao(), funcao == "UFS_Extract");
        EXPECT_EQ(v.SemFuncao(), funcao == "UFM_Verify");
        EXPECT_FALSE(l.captura.SemBiblioteca() || l.extracao.SemBiblioteca() || v.SemBiblioteca());
        if (funcao == "UFS_Extract") {
            EXPECT_EQ(l.qualidade, -1) << "outputs untouched when nothing was called";
        }
        if (funcao == "UFM_Verify") {
            // The 5 set before the call survives, since Verify had nothing to call.
            EXPECT_EQ(confere, 5);
        }
        // The other entry points of the same library still serve.
        EXPECT_TRUE(l.imagem.Sucesso());
    }
}

TEST_F(BiometriaSimulada, NenhumLeitor)
{
    Cenario("leitores = 0\n");
    Biometria b;
    // Prepara is not used because it insists on exactly one reader.
    b.DefinePasta(PastaSimulador);
    std::string erro;
    ASSERT_TRUE(b.CarregaLeitor(erro));
    ASSERT_TRUE(b.Init().Sucesso());
    int leitores = -1;
    // The count call succeeds with zero readers, so callers must test the number as well as the
    // status.
    EXPECT_TRUE(b.GetScannerNumber(leitores).Sucesso());
    EXPECT_EQ(leitores, 0);
    EXPECT_FALSE(b.GetScannerHandle(0).Sucesso());
    EXPECT_EQ(b.Leitor(), nullptr);
}

TEST_F(BiometriaSimulada, CapturaQueFalha)
{
    // Values in a list serve successive calls: the first capture returns 0, the second 7.
    Cenario("status.UFS_CaptureSingleImage = 0, 7\n");
    Biometria b;
    Prepara(b);
    const Leitura boa = Le(b);
    const Leitura ruim = Le(b);
    EXPECT_TRUE(boa.captura.Sucesso());
    // Chamou says the library was reached, whatever code it returned. Sucesso is false for the
    // same status because the code is 7.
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
    // Qualities from 0 to 100 pass through unjudged, so deciding what is good enough is left to
    // the caller. The rows that set no quality show the default of 90.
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
        // Row four returns status 5 and must leave this -1 alone, so the result has meaning only
        // after success.
        int confere = -1;
        const Status v = b.Verify(l1.t, TamanhoTemplate, l2.t, TamanhoTemplate, confere);
        EXPECT_TRUE(v.Chamou());
        EXPECT_EQ(v.codigo, c.statusVerify);
        EXPECT_EQ(confere, c.confere);
    }
}

TEST_F(BiometriaSimulada, StatusDaPreparacaoRepassados)
{
    // Each call gets a distinct code, so a status handed on from the wrong call would show.
    Cenario("status.UFS_Init = 3\nstatus.UFS_GetScannerHandle = 4\nstatus.UFM_SetParameter = 2\n"
            "status.UFS_SaveCaptureImageBufferToBMP = 9\n");
    Biometria b;
    b.DefinePasta(PastaSimulador);
    std::string erro;
    ASSERT_TRUE(b.CarregaLeitor(erro) && b.CarregaComparador(erro));
    EXPECT_EQ(b.Init().codigo, 3);
    // The binding still calls the library after Init failed and reports this call's own code. It
    // does not enforce the order of preparation.
    EXPECT_EQ(b.GetScannerHandle(0).codigo, 4);
    EXPECT_EQ(b.Leitor(), nullptr) << "no handle from a failed call";
    EXPECT_TRUE(b.Create().Sucesso());
    EXPECT_EQ(b.SetParameter(301, 4).codigo, 2);
    EXPECT_EQ(b.SaveCaptureImageBufferToBMP("dig.bmp").codigo, 9);
    // A failed save leaves no file behind.
    EXPECT_FALSE(m_pasta.Existe("dig.bmp"));
}

TEST_F(BiometriaSimulada, CadaParDeLeiturasBoasEOutroDedo)
{
    // A poor read after a good one ends that enrolment, so the next enrolment starts on a fresh finger.
    Cenario("qualidade = 90, 90, 90, 60, 90, 90\n");
    Biometria b;
    Prepara(b);
    std::vector<Leitura> l;
    // Readings 0 and 1 form the first pair. The 60 at index 3 closes the second, and indexes 4 and
    // 5 form the third.
    for (int i = 0; i < 6; ++i) {
        l.push_back(Le(b));
    }
    std::vector<std::string> dedos;
    for (const std::string& linha : Registro()) {
        // rfind with position 0 tests for a prefix, which keeps only capture lines. The finger
        // number starts 6 characters after the match, the length of " dedo=".
        if (const auto p = linha.find(" dedo="); p != std::string::npos && linha.rfind("UFS_Capture", 0) == 0) {
            dedos.push_back(linha.substr(p + 6));
        }
    }
    EXPECT_EQ(dedos, (std::vector<std::string>{"1", "1", "2", "2", "3", "3"}));
    int confere = -1;
    // Readings 4 and 5 are both of finger 3 and match. Readings 0 and 2 are of fingers 1 and 2 and
    // do not.
    ASSERT_TRUE(b.Verify(l[4].t, TamanhoTemplate, l[5].t, TamanhoTemplate, confere).Sucesso());
    EXPECT_EQ(confere, 1);
    ASSERT_TRUE(b.Verify(l[0].t, TamanhoTemplate, l[2].t, TamanhoTemplate, confere).Sucesso());
    EXPECT_EQ(confere, 0);
}

// Backups keep only a template's first 384 bytes: the matcher must still tell fingers apart from what is kept. The
// scenario puts one virtual finger under two enrolments and another under a third, at every template size.
TEST_F(BiometriaSimulada, TemplatesCortadosAindaDistinguemOsDedos)
{
    // The sizes cover the default, a full buffer, a template that ends exactly at the cut, and one
    // that ends well before it.
    for (const char* tamanho :
         {"", "tamanho_template = 1024\n", "tamanho_template = 384\n", "tamanho_template = 64\n"}) {
        SCOPED_TRACE(tamanho);
        Cenario(std::string("dedo = 5, 5, 5, 5, 6, 6\n") + tamanho);
        Biometria b;
        Prepara(b);
        std::vector<BufferTemplate> cortados;
        std::vector<BufferTemplate> inteiros;
        for (int i = 0; i < 6; ++i) {
            const Leitura l = Le(b);
            ASSERT_TRUE(l.extracao.Sucesso());
            inteiros.push_back(l.t);
            // The braces zero the buffer, so bytes 384 to 1023 of the cut copy are 0.
            BufferTemplate c{};
            std::copy(l.t.begin(), l.t.begin() + 384, c.begin());
            cortados.push_back(c);
        }
        const struct
        {
            std::size_t novo, guardado;
            int confere;
        } pares[] = {{2, 0, 1}, {3, 1, 1}, {1, 2, 1}, {4, 0, 0}, {5, 2, 0}, {0, 4, 0}, {5, 4, 1}};
        for (const auto& p : pares) {
            int confere = -1;
            ASSERT_TRUE(
                b.Verify(inteiros[p.novo], TamanhoTemplate, cortados[p.guardado], TamanhoTemplate, confere).Sucesso());
            EXPECT_EQ(confere, p.confere) << "leitura " << p.novo << " contra o backup da leitura " << p.guardado;
        }
    }
}

#ifndef _WIN32
// The dynamic loader reads LD_LIBRARY_PATH only when a process starts, so the search order is checked in a child:
// this program run again with KRV_CARGA_RESULTADO set loads both libraries through the binding, with the program's
// folder given in KRV_CARGA_PASTA, writes where each came from (or "erro: " and the error) into that file, one
// line each, and ends before any test runs.
const bool g_filhoDeCarga = [] {
    // This initialiser runs before main. An ordinary run finds no variable, gets false and goes on
    // to the tests.
    const char* resultado = std::getenv("KRV_CARGA_RESULTADO");
    if (resultado == nullptr) {
        return false;
    }
    const char* pasta = std::getenv("KRV_CARGA_PASTA");
    Biometria b;
    b.DefinePasta(pasta != nullptr ? pasta : "");
    std::string erroLeitor;
    std::string erroComparador;
    const bool leitor = b.CarregaLeitor(erroLeitor);
    const bool comparador = b.CarregaComparador(erroComparador);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file. That has to happen before _Exit, which runs no destructors.
    std::ofstream(resultado) << (leitor ? b.OrigemDoLeitor() : "erro: " + erroLeitor) << '\n'
                             << (comparador ? b.OrigemDoComparador() : "erro: " + erroComparador) << '\n';
    std::_Exit(0);
}();

// Runs this program as the child above in `pastaAtual`, with LD_LIBRARY_PATH as given (nullptr: unset), and
// returns its two lines.
std::vector<std::string> CarregaNoFilho(const std::string& pastaDoPrograma, const char* ldLibraryPath,
                                        const std::string& pastaAtual, const std::string& resultado)
{
    // Inherited copies of the variables set below are dropped, so the child sees one value for
    // each, or none for an unset LD_LIBRARY_PATH.
    std::vector<std::string> ambiente;
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string_view par(*v);
        if (par.rfind("LD_LIBRARY_PATH=", 0) != 0 && par.rfind("KRV_CARGA_", 0) != 0) {
            ambiente.emplace_back(par);
        }
    }
    if (ldLibraryPath != nullptr) {
        ambiente.push_back(std::string("LD_LIBRARY_PATH=") + ldLibraryPath);
    }
    ambiente.push_back("KRV_CARGA_PASTA=" + pastaDoPrograma);
    ambiente.push_back("KRV_CARGA_RESULTADO=" + resultado);
    // These pointers refer into the strings of `ambiente`, so that vector must not grow or change
    // from here on.
    std::vector<char*> envp;
    for (std::string& a : ambiente) {
        envp.push_back(a.data());
    }
    // execve finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    // The link gives an absolute path, which still holds after the child changes folder.
    std::string programa = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {programa.data(), nullptr};

    // All strings and arrays are built before the fork, so the child has only to change folder and
    // start the program.
    const pid_t filho = fork();
    if (filho == 0) {
        if (chdir(pastaAtual.c_str()) == 0) {
            execve(programa.c_str(), argv, envp.data());
        }
        // Reached only when chdir or execve failed. _exit leaves the buffers copied from the
        // parent unflushed, and 127 makes the parent report the failure.
        _exit(127);
    }
    int estado = 0;
    // The test for a failed fork comes first, because waitpid with -1 would wait for any child.
    if (filho < 0 || waitpid(filho, &estado, 0) != filho || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
        ADD_FAILURE() << "the child did not run: " << estado;
        return {};
    }
    std::vector<std::string> linhas;
    std::ifstream arquivo(resultado);
    for (std::string l; std::getline(arquivo, l);) {
        linhas.push_back(l);
    }
    return linhas;
}

// The program's folder first, then the system's search: LD_LIBRARY_PATH's folders, the loader's cache and the
// system's folders. A copy planted in the current folder is never loaded, not even when an empty or relative entry
// of LD_LIBRARY_PATH names that folder.
TEST_F(BiometriaSimulada, OrdemDeBuscaSemAPastaAtual)
{
    enum class Origem { Programa, Sistema, Nenhuma };
    struct Caso
    {
        const char* nome;
        bool noPrograma;           // a copy beside the program
        const char* ldLibraryPath; // "{sistema}" stands for an absolute folder holding a copy; nullptr: unset
        Origem esperada;
        const char* erro; // part of the error text when nothing loads
    };
    const Caso casos[] = {
        {"pasta do programa antes do LD_LIBRARY_PATH", true, "{sistema}", Origem::Programa, ""},
        {"LD_LIBRARY_PATH quando falta na pasta do programa", false, "/nao/existe:{sistema}", Origem::Sistema, ""},
        {"entrada vazia antes da pasta absoluta", false, ":{sistema}", Origem::Sistema, ""},
        {"'.' e pasta relativa antes da absoluta", false, ".:atual:{sistema}", Origem::Sistema, ""},
        {"sem LD_LIBRARY_PATH nada fora da pasta do programa", false, nullptr, Origem::Nenhuma, "No such file"},
        {"só a pasta atual, por entrada vazia no fim", false, "/nao/existe:", Origem::Nenhuma, "LD_LIBRARY_PATH"},
        {"só a pasta atual, por '.'", false, ".", Origem::Nenhuma, "LD_LIBRARY_PATH"},
    };
    const std::vector<std::string> arquivos = {biometria::ArquivoLeitor, biometria::ArquivoComparador};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria raiz;
        const std::string programa = raiz.Arquivo("programa/");
        // Unlike the other folders this has no trailing slash, because it is also placed in
        // LD_LIBRARY_PATH. File names need a "/" added.
        const std::string sistema = raiz.Arquivo("sistema");
        const std::string atual = raiz.Arquivo("atual/");
        for (const std::string& pasta : {programa, sistema, atual, atual + "atual/"}) {
            std::filesystem::create_directories(pasta);
        }
        for (const std::string& arquivo : arquivos) {
            std::filesystem::copy_file(PastaSimulador + arquivo, sistema + "/" + arquivo);
            // Planted where each relative entry above would find it.
            std::filesystem::copy_file(PastaSimulador + arquivo, atual + arquivo);
            // The child runs in `atual`, so the relative entry "atual" leads to atual/atual, while
            // "." and an empty entry lead to `atual` itself.
            std::filesystem::copy_file(PastaSimulador + arquivo, atual + "atual/" + arquivo);
            if (c.noPrograma) {
                std::filesystem::copy_file(PastaSimulador + arquivo, programa + arquivo);
            }
        }
        std::string ld = c.ldLibraryPath != nullptr ? c.ldLibraryPath : "";
        if (const auto p = ld.find("{sistema}"); p != std::string::npos) {
            // 9 is the length of "{sistema}". For example, ":{sistema}" keeps its leading colon,
            // which is the empty entry under test.
            ld.replace(p, 9, sistema);
        }
        // A null pointer leaves the variable unset, which is a different case from setting it to
        // an empty string.
        const std::vector<std::string> linhas = CarregaNoFilho(
            programa, c.ldLibraryPath != nullptr ? ld.c_str() : nullptr, atual, raiz.Arquivo("resultado.txt"));
        // Must stop the test here, since the loop below indexes both lines and a failed child
        // returns none.
        ASSERT_EQ(linhas.size(), 2u);
        for (std::size_t i = 0; i < arquivos.size(); ++i) {
            SCOPED_TRACE(arquivos[i]);
            if (c.esperada == Origem::Nenhuma) {
                EXPECT_EQ(linhas[i].rfind("erro: ", 0), 0u) << linhas[i];
                EXPECT_NE(linhas[i].find(arquivos[i]), std::string::npos) << linhas[i];
                // The reason differs by case: a plain missing file when the variable is unset, and
                // a text naming LD_LIBRARY_PATH when its entries lead only to the current folder.
                EXPECT_NE(linhas[i].find(c.erro), std::string::npos) << linhas[i];
                continue;
            }
            const std::string esperado = (c.esperada == Origem::Programa ? programa : sistema + "/") + arquivos[i];
            std::error_code e;
            // Compares the identity of the files, not their paths or bytes, so a planted copy with
            // equal contents does not pass. With the error code argument, a line that is no path
            // gives false instead of throwing.
            EXPECT_TRUE(std::filesystem::equivalent(linhas[i], esperado, e)) << linhas[i] << " <> " << esperado;
        }
    }
}
#endif

TEST(BiometriaGlobal, UmaSoInstancia)
{
    // Comparing addresses shows that both calls return the same object, not two equal ones.
    EXPECT_EQ(&Biometria::Global(), &Biometria::Global());
}

} // namespace
