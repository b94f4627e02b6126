// leitor32.exe under Wine: the 32-bit stand-ins through the host, the 64-bit ones in this process, a crash and a
// hang inside a capture, and the pipe that no other process can open.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Biometria.h"
#include "CanalHospedeiro.h"
#include "EscolhaDaBiblioteca.h"
#include "PastaTemporaria.h"
#include "Plataforma.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h> // before the headers that need its types
#include <sddl.h>
// clang-format on

using biometria::Biometria;
using biometria::BufferTemplate;
using biometria::Status;
using biometria::TamanhoTemplate;
using Relogio = std::chrono::steady_clock;

namespace {

const std::string Pasta64 = KRV_PASTA_SIMULADOR;
// The subfolder name is appended as plain text, so KRV_PASTA_SIMULADOR must end with a path
// separator.
const std::string Pasta32 = Pasta64 + "x86/";

// Fixture that gives a test its own temporary folder as current folder, a scenario file and a call
// log, both named to the libraries through environment variables. A test calls Prepara to load and
// initialise, then Le or Confere to read fingers, and Registro to see which library functions were
// called and in what order.
class Leitor32 : public testing::Test
{
protected:
    void SetUp() override
    {
        m_antes = std::filesystem::current_path();
        std::filesystem::current_path(m_pasta.Caminho());
        // The variables are set before Prepara loads a library or needs a host, because a process
        // started later inherits the environment as it stands at that moment.
        _putenv_s("UFS_REGISTRO", m_pasta.Arquivo("registro.txt").c_str());
        Cenario("qualidade = 85, 91\n");
    }

    // The libraries are let go first and the old current folder is restored before m_pasta is
    // destroyed: Windows does not remove a folder that is still some process's current folder.
    void TearDown() override
    {
        m_b.Reinicia();
        std::filesystem::current_path(m_antes);
        _putenv_s("UFS_REGISTRO", "");
        _putenv_s("UFS_CENARIO", "");
    }

    void Cenario(const std::string& texto)
    {
        m_pasta.Grava("cenario.txt", texto);
        _putenv_s("UFS_CENARIO", m_pasta.Arquivo("cenario.txt").c_str());
    }

    // Keeps the text before the first space of each log line, which is the function's name; a line
    // without a space is kept whole. A log that does not exist yet gives an empty list.
    std::vector<std::string> Registro() const
    {
        std::vector<std::string> linhas;
        std::istringstream s(m_pasta.Existe("registro.txt") ? m_pasta.Le("registro.txt") : "");
        for (std::string l; std::getline(s, l);) {
            linhas.push_back(l.substr(0, l.find(' ')));
        }
        return linhas;
    }

    // Loads both libraries from the folder and makes the five calls that open every expected log,
    // UFS_Init to UFM_SetParameter. A failed ASSERT leaves this helper alone, so the test's own
    // lines after the call still run.
    void Prepara(const std::string& pasta)
    {
        m_b.DefinePasta(pasta);
        std::string erro;
        ASSERT_TRUE(m_b.CarregaLeitor(erro)) << erro;
        ASSERT_TRUE(m_b.CarregaComparador(erro)) << erro;
        ASSERT_TRUE(m_b.Init().Sucesso());
        int leitores = 0;
        ASSERT_TRUE(m_b.GetScannerNumber(leitores).Sucesso());
        ASSERT_TRUE(m_b.GetScannerHandle(0).Sucesso());
        m_b.Create();
        ASSERT_TRUE(m_b.SetParameter(301, 4).Sucesso());
    }

    // One read as the dialog makes it; true when it gave a template of quality 80 or more.
    bool Le(BufferTemplate& t, Status* captura = nullptr)
    {
        m_b.ClearCaptureImageBuffer();
        const Status c = m_b.CaptureSingleImage();
        // Handed out before the early return, since the bool alone does not tell a failed capture
        // from a failed extraction or a quality under 80.
        if (captura != nullptr) {
            *captura = c;
        }
        if (!c.Sucesso()) {
            return false;
        }
        int tamanho = 0;
        int qualidade = 0;
        const Status e = m_b.Extract(t, tamanho, qualidade);
        // The name is relative, so the image goes to the current folder. It is saved after the
        // extraction whatever that gave, and the expected log depends on this order.
        m_b.SaveCaptureImageBufferToBMP("dig.bmp");
        return e.Sucesso() && qualidade >= 80;
    }

    // Two reads and a comparison. The && chain stops at the first failure, so a failed first read
    // makes no second one and no UFM_Verify call. With the fixture's qualities, 85 and then 91,
    // both reads pass the limit of 80.
    bool Confere()
    {
        BufferTemplate t1{};
        BufferTemplate t2{};
        int confere = 0;
        return Le(t1) && Le(t2) && m_b.Verify(t1, TamanhoTemplate, t2, TamanhoTemplate, confere).Sucesso() &&
               confere != 0;
    }

    PastaTemporaria m_pasta;
    std::filesystem::path m_antes;
    // Declared last, so it is destroyed first, while the temporary folder still exists.
    Biometria m_b;
};

TEST_F(Leitor32, BibliotecasDe32BitsPeloHospedeiroEDe64NoProcesso)
{
    for (const std::string& pasta : {Pasta32, Pasta64}) {
        SCOPED_TRACE(pasta);
        // Both widths run in one test on the same object, so the second pass has to drop what the
        // first one loaded. The old log and image are deleted too; otherwise the checks below
        // could pass on the first pass's files.
        m_b.Reinicia();
        std::filesystem::remove(m_pasta.Arquivo("registro.txt"));
        std::filesystem::remove(m_pasta.Arquivo("dig.bmp"));
        Prepara(pasta);
        const bool de32 = pasta == Pasta32;
        EXPECT_EQ(m_b.LeitorNoHospedeiro(), de32);
        EXPECT_EQ(m_b.ComparadorNoHospedeiro(), de32);
        // The file each process loaded, as the system names it there.
        const std::string sufixo = de32 ? "\\bin\\x86\\" : "\\bin\\";
        for (const auto& [origem, arquivo] : {std::pair{m_b.OrigemDoLeitor(), biometria::ArquivoLeitor},
                                              std::pair{m_b.OrigemDoComparador(), biometria::ArquivoComparador}}) {
            EXPECT_TRUE(origem.ends_with(sufixo + arquivo)) << origem;
        }
        EXPECT_TRUE(Confere());
        // The image lands in this process's current folder, where the dialog reads it, whichever process wrote it.
        EXPECT_EQ(m_pasta.Le("dig.bmp").substr(0, 2), "BM");
        // Five calls of preparation, four for each of the two reads and one comparison, 14 in all.
        // The list is the same for both widths: going through the host must neither add, drop nor
        // reorder a call.
        const std::vector<std::string> esperado{"UFS_Init",
                                                "UFS_GetScannerNumber",
                                                "UFS_GetScannerHandle",
                                                "UFM_Create",
                                                "UFM_SetParameter",
                                                "UFS_ClearCaptureImageBuffer",
                                                "UFS_CaptureSingleImage",
                                                "UFS_Extract",
                                                "UFS_SaveCaptureImageBufferToBMP",
                                                "UFS_ClearCaptureImageBuffer",
                                                "UFS_CaptureSingleImage",
                                                "UFS_Extract",
                                                "UFS_SaveCaptureImageBufferToBMP",
                                                "UFM_Verify"};
        EXPECT_EQ(Registro(), esperado);
    }
}

// The libraries' folder (a narrow path in the code page) and the current folder (where dig.bmp goes) with accents:
// both reach the host as the client has them.
TEST_F(Leitor32, PastasComAcentoPeloHospedeiro)
{
    const std::filesystem::path base = std::filesystem::path(m_pasta.Caminho());
    const std::filesystem::path leitor = base / L"Leitor ação";
    const std::filesystem::path atual = base / L"Cadastro única";
    std::filesystem::create_directories(leitor);
    std::filesystem::create_directories(atual);
    for (const char* arquivo : {biometria::ArquivoLeitor, biometria::ArquivoComparador}) {
        std::filesystem::copy_file(Pasta32 + arquivo, leitor / arquivo);
    }
    // The backslash is needed because the folder and the file name are joined as plain text, as
    // the check of OrigemDoLeitor shows.
    const std::wstring largo = leitor.wstring() + L"\\";
    std::string ansi(static_cast<std::size_t>(largo.size() * 2 + 1), '\0');
    // Given an explicit length, WideCharToMultiByte writes no terminator and returns the bytes
    // written, so the resize cuts the roomy buffer to exactly the converted path.
    ansi.resize(
        static_cast<std::size_t>(WideCharToMultiByte(CP_ACP, 0, largo.c_str(), static_cast<int>(largo.size()),
                                                     ansi.data(), static_cast<int>(ansi.size()), nullptr, nullptr)));
    std::filesystem::current_path(atual);
    Prepara(ansi);
    EXPECT_TRUE(m_b.LeitorNoHospedeiro());
    EXPECT_EQ(m_b.OrigemDoLeitor(), ansi + biometria::ArquivoLeitor);
    EXPECT_TRUE(Confere());
    EXPECT_TRUE(std::filesystem::is_regular_file(atual / L"dig.bmp"));
    std::filesystem::current_path(m_pasta.Caminho());
}

TEST_F(Leitor32, FalhaDentroDaCapturaEOHospedeiroSeguinte)
{
    struct Caso
    {
        const char* nome;
        const char* cenario;
        const char* falha;
        std::chrono::milliseconds minimo;
    };
    // A hang is cut after the sum of the two limits: 1000 ms and 1500 ms make the 2,5 s that the
    // expected message names. Changing a limit means changing that text.
    const biometria::LimitesDoHospedeiro limites{std::chrono::milliseconds(1000), std::chrono::milliseconds(1500)};
    for (const Caso& c : {Caso{"quebra", "quebra.UFS_CaptureSingleImage = 1\n",
                               "leitor32.exe terminou (código 0xC0000005) em UFS_CaptureSingleImage; a próxima "
                               "chamada inicia outro",
                               std::chrono::milliseconds(0)},
                          Caso{"trava", "trava.UFS_CaptureSingleImage = 1\n",
                               "leitor32.exe não respondeu em 2,5 s e foi encerrado em UFS_CaptureSingleImage; a "
                               "próxima chamada inicia outro",
                               limites.captura + limites.resposta}}) {
        SCOPED_TRACE(c.nome);
        m_b.Reinicia();
        m_b.DefineLimites(limites);
        // The preparation runs under the harmless scenario, and the faulty one is written after
        // it, so the fault strikes in the capture measured below.
        Prepara(Pasta32);
        Cenario(c.cenario);
        // The scenario is read again by UFS_Init: a new host, as after a crash, takes it.
        m_b.Init();
        BufferTemplate t{};
        Status captura;
        const auto inicio = Relogio::now();
        EXPECT_FALSE(Le(t, &captura));
        const auto duracao = Relogio::now() - inicio;
        EXPECT_TRUE(captura.SemBiblioteca());
        EXPECT_EQ(m_b.FalhaDoHospedeiro(), c.falha);
        // The hang must last at least 2.5 s, proving that the limit was waited for, and end before
        // 7.5 s; the crash has no minimum and must be reported within 5 s.
        EXPECT_GE(duracao, c.minimo);
        EXPECT_LT(duracao, c.minimo + std::chrono::seconds(5));
        // Losing the host does not count as unloading: the library still reads as loaded, which
        // lets the next call bring up another host.
        EXPECT_TRUE(m_b.LeitorCarregado());

        // The fault is gone: the next call starts a new host, which goes through the preparation again.
        Cenario("qualidade = 90\n");
        EXPECT_TRUE(Confere()) << m_b.FalhaDoHospedeiro();
    }
}

TEST_F(Leitor32, HospedeiroQueNaoIniciaFalhaACarga)
{
    // The factory stands in for starting the host: a null channel means failure, and its text must
    // come back behind the prefix "leitor32.exe não iniciou: ". The 32-bit folder is what makes
    // the load need a host.
    m_b.DefineFabricaDeCanal([](std::string& erro) -> std::unique_ptr<biometria::hospedeiro::Canal> {
        erro = "ausente";
        return nullptr;
    });
    m_b.DefinePasta(Pasta32);
    std::string erro;
    EXPECT_FALSE(m_b.CarregaLeitor(erro));
    EXPECT_EQ(erro, "leitor32.exe não iniciou: ausente");
    EXPECT_FALSE(m_b.LeitorCarregado());
}

TEST(CanalDoHospedeiro, NenhumOutroProcessoAbreOCanal)
{
    std::string erro;
    const auto canal =
        biometria::hospedeiro::IniciaHospedeiro(plataforma::PastaDoExecutavel() + biometria::ArquivoHospedeiro, erro);
    ASSERT_TRUE(canal) << erro;
    const std::string nome = canal->Nome();
    // rfind limited to position 0 is a test for a prefix; the rest of the name is left open.
    ASSERT_EQ(nome.rfind("\\\\.\\pipe\\biometria-leitor32-", 0), 0u) << nome;
    // Its one instance is taken before the host starts: another open, by anyone, finds it busy.
    const HANDLE outro = CreateFileA(nome.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(outro, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(GetLastError() == ERROR_PIPE_BUSY || GetLastError() == ERROR_ACCESS_DENIED) << GetLastError();
    // Only this user may open it at all, as the system holds the pipe's access list.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD n = 0;
    // The first call passes no buffer and is expected to fail; it is made for the size it leaves
    // in n. The second call fills a buffer of that size.
    GetTokenInformation(token, TokenUser, nullptr, 0, &n);
    std::string usuario(n, '\0');
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, usuario.data(), n, &n));
    CloseHandle(token);
    LPSTR sid = nullptr;
    // The Sid pointer leads into the usuario buffer, so that string must stay alive and unchanged
    // until the conversion is done. The text it gives belongs to the system's local heap, hence
    // the copy before LocalFree.
    ASSERT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(usuario.data())->User.Sid, &sid));
    const std::string meu = sid;
    LocalFree(sid);
    const std::string acesso = canal->Acesso();
    // The list must be protected from inheritance (P) and hold a single entry, allowing full
    // access to this user's SID. The right may read back as FA (file all) or GA (generic all); a
    // further entry for anyone else would break the equality.
    EXPECT_TRUE(acesso == "D:P(A;;FA;;;" + meu + ")" || acesso == "D:P(A;;GA;;;" + meu + ")") << acesso;
    std::printf("acesso ao canal: %s\n", acesso.c_str());
    // And the host answers on it.
    std::string resposta;
    // Passes when the exchange succeeds within five seconds; the content of the answer is not
    // looked at.
    EXPECT_TRUE(canal->Troca(std::string(1, '\x03'), resposta, std::chrono::seconds(5), erro)) << erro;
}

} // namespace
