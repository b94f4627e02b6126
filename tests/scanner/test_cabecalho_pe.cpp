// The width of a library read from its file before it is loaded, and the choice made from it.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "CabecalhoPE.h"
#include "EscolhaDaBiblioteca.h"
#include "PastaTemporaria.h"

using biometria::EscolhaDaBiblioteca;
using biometria::EstadoPE;

namespace {

// File names are appended to this directly, so the configured path must end in a separator.
const std::string Fixtures = KRV_FIXTURES_PE;

// A file that can't be opened yields an empty string rather than an error; the test of the missing
// fixture relies on that.
std::string Bytes(const std::string& arquivo)
{
    // Binary mode keeps the bytes and their count as they are on disk, which the prefix lengths
    // tested below depend on.
    std::ifstream f(Fixtures + arquivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct CasoPE
{
    const char* arquivo;
    EstadoPE estado;
    // 0 wherever the state is not Lido: a refused or missing file must not report a machine.
    std::uint16_t maquina;
};

// Within this namespace the plain name CabecalhoPE means this fixture, so the header type under
// test has to be written biometria::CabecalhoPE.
class CabecalhoPE : public testing::TestWithParam<CasoPE>
{
};

TEST_P(CabecalhoPE, LeAMaquinaOuDizQueNaoHa)
{
    const CasoPE& c = GetParam();
    const biometria::CabecalhoPE doArquivo = biometria::LeCabecalhoPEDoArquivo(Fixtures + c.arquivo);
    EXPECT_EQ(doArquivo.estado, c.estado);
    EXPECT_EQ(doArquivo.maquina, c.maquina);
    // The same bytes given in memory, and every shorter prefix of a readable one refused.
    const std::string bytes = Bytes(c.arquivo);
    // The in-memory reader can't tell a missing file from an empty one. Bytes gives "" for
    // nao-existe.dll, so SemArquivo from the file reader becomes NaoExecutavel here, as for
    // vazio.dll.
    EXPECT_EQ(biometria::LeCabecalhoPE(bytes).estado,
              c.estado == EstadoPE::SemArquivo ? EstadoPE::NaoExecutavel : c.estado);
    if (c.estado == EstadoPE::Lido) {
        // The fixtures end 18 bytes after the Machine field.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            // The shortest readable prefix ends just after Machine. For a fixture of 100 bytes,
            // lengths 0 to 81 must be refused and 82 to 99 read; the full length was checked
            // above. A new readable fixture must keep those 18 trailing bytes, or the bound moves.
            const auto prefixo = biometria::LeCabecalhoPE(std::string_view(bytes).substr(0, n));
            EXPECT_EQ(prefixo.estado == EstadoPE::Lido, n >= bytes.size() - 18) << n << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CabecalhoPE,
                         testing::Values(CasoPE{"x86.dll", EstadoPE::Lido, biometria::MaquinaX86},
                                         CasoPE{"x64.dll", EstadoPE::Lido, biometria::MaquinaX64},
                                         CasoPE{"arm64.dll", EstadoPE::Lido, biometria::MaquinaArm64},
                                         CasoPE{"pe-adiante.dll", EstadoPE::Lido, biometria::MaquinaX86},
                                         CasoPE{"vazio.dll", EstadoPE::NaoExecutavel, 0},
                                         CasoPE{"so-mz.dll", EstadoPE::NaoExecutavel, 0},
                                         CasoPE{"sem-ponteiro.dll", EstadoPE::NaoExecutavel, 0},
                                         CasoPE{"ponteiro-alem-do-fim.dll", EstadoPE::NaoExecutavel, 0},
                                         CasoPE{"ponteiro-enorme.dll", EstadoPE::NaoExecutavel, 0},
                                         CasoPE{"sem-assinatura.dll", EstadoPE::NaoExecutavel, 0},
                                         CasoPE{"cortado-na-maquina.dll", EstadoPE::NaoExecutavel, 0},
                                         CasoPE{"elf.dll", EstadoPE::NaoExecutavel, 0},
                                         CasoPE{"nao-existe.dll", EstadoPE::SemArquivo, 0}),
                         [](const testing::TestParamInfo<CasoPE>& i) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "pe-adiante.dll" becomes "peadiante". Names must still
                             // differ once the hyphens are gone.
                             std::string nome = std::filesystem::path(i.param.arquivo).stem().string();
                             std::erase(nome, '-');
                             return nome;
                         });

TEST(CabecalhoPE, NomesDasMaquinas)
{
    EXPECT_EQ(biometria::BitsDaMaquina(biometria::MaquinaX86), 32);
    EXPECT_EQ(biometria::BitsDaMaquina(biometria::MaquinaX64), 64);
    // ARM64 gives 0 and not 64, so comparing widths alone can't match it to a 64-bit client.
    EXPECT_EQ(biometria::BitsDaMaquina(biometria::MaquinaArm64), 0);
    // A machine without a name of its own is shown as four upper-case hexadecimal digits,
    // zero-padded.
    EXPECT_EQ(biometria::NomeDaMaquina(0x01c4), "máquina 0x01C4");
}

// Folders holding copies of the fixtures under the vendor's file name (none for nullptr), searched in their order.
std::vector<std::string> Pastas(const PastaTemporaria& raiz, const std::vector<const char*>& fixtures)
{
    std::vector<std::string> pastas;
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        // The final slash stays in the returned path, so callers append the file name directly.
        const std::string pasta = raiz.Arquivo("p" + std::to_string(i) + "/");
        std::filesystem::create_directories(pasta);
        if (fixtures[i] != nullptr) {
            // copy_file throws when the target exists, so a raiz can't be reused for a second set
            // of copies.
            std::filesystem::copy_file(Fixtures + fixtures[i], pasta + "UFScanner.dll");
        }
        // Empty folders are returned too, which keeps position i equal to folder "p" + i, as
        // Caso::pasta needs.
        pastas.push_back(pasta);
    }
    return pastas;
}

TEST(Escolha, PrimeiroArquivoDaBuscaDecide)
{
    struct Caso
    {
        const char* nome;
        std::vector<const char*> fixtures;
        // Width of the client making the choice, not of the library.
        int bits;
        bool comHospedeiro;
        EscolhaDaBiblioteca::Onde onde;
        // Used as an index only for NoHospedeiro and Recusada; -1 marks that no folder holds the
        // file.
        int pasta; // where the deciding file lies
    };
    // A later, better match never rescues an earlier file: with a 64-bit client, "32BitsAntesDe64"
    // goes to the host for the x86 copy in p0 although p1 holds x64, and "arm64" and "cortada" are
    // refused despite the same x64 copy. Finding nothing is not a refusal.
    const std::vector<Caso> casos{
        {"mesmaLargura", {nullptr, "x64.dll", "x86.dll"}, 64, true, EscolhaDaBiblioteca::Onde::NoProcesso, 1},
        {"32BitsAntesDe64", {"x86.dll", "x64.dll"}, 64, true, EscolhaDaBiblioteca::Onde::NoHospedeiro, 0},
        {"32BitsSemHospedeiro", {nullptr, "x86.dll"}, 64, false, EscolhaDaBiblioteca::Onde::Recusada, 1},
        {"32BitsNoCliente32", {"x86.dll"}, 32, false, EscolhaDaBiblioteca::Onde::NoProcesso, 0},
        {"64BitsNoCliente32", {"x64.dll"}, 32, true, EscolhaDaBiblioteca::Onde::Recusada, 0},
        {"arm64", {"arm64.dll", "x64.dll"}, 64, true, EscolhaDaBiblioteca::Onde::Recusada, 0},
        {"cortada", {"cortado-na-maquina.dll", "x64.dll"}, 64, true, EscolhaDaBiblioteca::Onde::Recusada, 0},
        {"nenhuma", {nullptr, nullptr}, 64, true, EscolhaDaBiblioteca::Onde::NoProcesso, -1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Created anew for each case, so copies from one case can't decide the next.
        PastaTemporaria raiz;
        const std::vector<std::string> pastas = Pastas(raiz, c.fixtures);
        // An empty host path stands for no host available.
        const EscolhaDaBiblioteca e = biometria::EscolheBiblioteca(
            "UFScanner.dll", pastas, c.bits, c.comHospedeiro ? "C:\\Biometria\\leitor32.exe" : "");
        EXPECT_EQ(e.onde, c.onde);
        if (c.onde == EscolhaDaBiblioteca::Onde::NoHospedeiro) {
            EXPECT_EQ(e.caminho, pastas[static_cast<std::size_t>(c.pasta)] + "UFScanner.dll");
        }
        // rfind with position 0 tests a prefix: the message must open with the full path of the
        // deciding file, which also proves which folder decided.
        if (c.onde == EscolhaDaBiblioteca::Onde::Recusada) {
            // What was found and where.
            EXPECT_EQ(e.erro.rfind(pastas[static_cast<std::size_t>(c.pasta)] + "UFScanner.dll ", 0), 0u) << e.erro;
            EXPECT_NE(e.erro.find("instale"), std::string::npos) << e.erro;
        }
    }
}

TEST(Escolha, MensagemDizOQueInstalar)
{
    // Named, unlike the temporaries below, because the expected message contains its path.
    PastaTemporaria raiz;
    const auto semHospedeiro = biometria::EscolheBiblioteca("UFScanner.dll", Pastas(raiz, {"x86.dll"}), 64, "");
    EXPECT_EQ(semHospedeiro.erro, raiz.Arquivo("p0/UFScanner.dll") +
                                      " é uma biblioteca de 32 bits (x86), e o Biometria é de 64 bits (x64): instale a "
                                      "UFScanner.dll de 64 bits (x64) do pacote do fabricante do leitor, ou reinstale "
                                      "o Biometria, cujo leitor32.exe carrega as de 32 bits.");
    // The temporary folder object lasts until the end of this full expression, so the copies are
    // there during the search; afterwards only the message is used. The expected text ends right
    // after the first remedy: reinstalling for the 32-bit host is not offered for ARM64.
    const auto arm =
        biometria::EscolheBiblioteca("UFScanner.dll", Pastas(PastaTemporaria(), {nullptr, "arm64.dll"}), 64, "h");
    EXPECT_NE(arm.erro.find(" é uma biblioteca para ARM64, e o Biometria é de 64 bits (x64): instale a UFScanner.dll "
                            "de 64 bits (x64) do pacote do fabricante do leitor."),
              std::string::npos)
        << arm.erro;
    // The two empty folders are passed over, and the ELF file in the third is reported as unusable
    // instead of being treated as not found.
    const auto lixo = biometria::EscolheBiblioteca("UFScanner.dll",
                                                   Pastas(PastaTemporaria(), {nullptr, nullptr, "elf.dll"}), 64, "h");
    EXPECT_NE(lixo.erro.find("não é uma biblioteca do Windows"), std::string::npos) << lixo.erro;
}

} // namespace
