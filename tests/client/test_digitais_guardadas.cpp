// The person's fingers read back from this station's backup records, and the search for the same finger under
// another number.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Cadastro.h"
#include "DigitaisGuardadas.h"
#include "PastaTemporaria.h"

namespace {

// A template whose bytes all derive from `semente`, past the 384 that are kept.
std::array<unsigned char, 1024> Modelo(int semente)
{
    std::array<unsigned char, 1024> m{};
    for (std::size_t i = 0; i < m.size(); ++i) {
        // The cast keeps the value modulo 256. Byte 0 is 31 for seed 1 and 62 for seed 2, and
        // because 31 is odd, seeds from 0 to 255 all differ in that byte.
        m[i] = static_cast<unsigned char>(semente * 31 + static_cast<int>(i) * 7);
    }
    return m;
}

// Goes through GravaBackup itself, so the reader is tested on what the writer really produces. It
// also leaves the bkpdig folder in place for files that a test then adds by hand.
void Envia(const PastaTemporaria& pasta, const std::string& id, int dedo, int semente, bool panico)
{
    GravaBackup(pasta.Caminho(), id, dedo, MontaPayloadRDig(TemplateHex(Modelo(semente).data()), dedo, id, panico));
}

// One line as GravaBackup writes it, under a name of our choosing.
std::string Linha(const std::string& id, int dedo, int semente, bool panico)
{
    // The fixed stamp has the same shape as the one GravaBackup writes, 23 characters followed by
    // the separator.
    return "15/03/2024 10:20:30,456 - " + MontaPayloadRDig(TemplateHex(Modelo(semente).data()), dedo, id, panico) +
           "\r\n";
}

bool Guarda(const DigitalGuardada& d, int semente)
{
    const auto m = Modelo(semente);
    // Compares only as many bytes as the stored template holds; the longer generated array
    // supplies its beginning.
    return std::equal(d.modelo.begin(), d.modelo.end(), m.begin());
}

// Pairs the fingers read with the messages about files that could not be used, so a test can check
// that a file was reported, or passed over in silence.
struct Resultado
{
    std::vector<DigitalGuardada> digitais;
    std::vector<std::string> ilegiveis;
};

Resultado Le(const PastaTemporaria& pasta, const std::string& id = "42")
{
    Resultado r;
    r.digitais = LeDigitaisGuardadas(pasta.Caminho(), id, [&r](const std::string& m) { r.ilegiveis.push_back(m); });
    return r;
}

} // namespace

TEST(DigitaisGuardadas, OnlyThisPersonsFilesByTheirExactName)
{
    PastaTemporaria pasta;
    Envia(pasta, "42", 1, 1, false);
    Envia(pasta, "42", 10, 10, true);
    // Other people, whose ids share digits with 42, and names that are not a backup file of 42.
    Envia(pasta, "420", 2, 2, false);
    Envia(pasta, "4", 3, 3, false);
    Envia(pasta, "-42", 4, 4, false);
    for (const char* nome :
         {"42_11.dig", "42_0.dig", "42_05.dig", "42_5.dig.bak", "42_5.txt", "x42_5.dig", "42_5 .dig", "42__5.dig"}) {
        // Every one of these files holds a well-formed line for person 42 and finger 5. For a name
        // such as 42_05.dig the content would agree with the finger, so only the exact form of the
        // name can keep it out.
        pasta.Grava(std::string("bkpdig/") + nome, Linha("42", 5, 5, false));
    }
    const Resultado r = Le(pasta);
    ASSERT_EQ(r.digitais.size(), 2u);
    EXPECT_EQ(r.digitais[0].dedo, 1);
    EXPECT_FALSE(r.digitais[0].panico);
    EXPECT_TRUE(Guarda(r.digitais[0], 1));
    EXPECT_EQ(r.digitais[1].dedo, 10);
    EXPECT_TRUE(r.digitais[1].panico);
    EXPECT_TRUE(Guarda(r.digitais[1], 10));
    // Files with other names are not errors: they are ignored without a message, unlike a rightly
    // named file with bad content.
    EXPECT_TRUE(r.ilegiveis.empty());
    EXPECT_TRUE(Le(pasta, "7").digitais.empty());
}

TEST(DigitaisGuardadas, TheLatestWellFormedLineOfEachFile)
{
    // Within a file the reader falls back to the latest line that is whole. The line cut at 300
    // characters ends inside the 768 digits of its template, so the one before it counts, panic
    // mark included. A file is reported only when no line in it qualifies.
    const struct
    {
        const char* nome;
        std::string conteudo;
        int semente; // 0: the file is reported and left out
        bool panico;
    } casos[] = {
        {"one line", Linha("42", 3, 7, false), 7, false},
        {"the latest line wins, kind included", Linha("42", 3, 7, false) + Linha("42", 3, 8, true), 8, true},
        {"a line cut short by a crash is passed over",
         Linha("42", 3, 7, true) + Linha("42", 3, 8, false).substr(0, 300), 7, true},
        {"LF alone ends a line", Linha("42", 3, 7, false) + "x\n", 7, false},
        {"lower-case hexadecimal digits",
         [] {
             std::string l = Linha("42", 3, 9, false);
             // Adding 32 turns the ASCII letters A to F into lower case. The N of the panic mark
             // lies outside that range and stays valid.
             std::transform(l.begin(), l.end(), l.begin(), [](char c) { return c >= 'A' && c <= 'F' ? c + 32 : c; });
             return l;
         }(),
         9, false},
        {"another finger's payload", Linha("42", 4, 7, false), 0, false},
        {"another person's payload", Linha("43", 3, 7, false), 0, false},
        {"a template one byte short",
         [] {
             std::string l = Linha("42", 3, 7, false);
             // Two hexadecimal digits make one byte, so this leaves 766 digits, or 383 bytes, with
             // the rest of the line intact.
             return l.erase(l.find("</template>") - 2, 2);
         }(),
         0, false},
        {"a panic mark other than S or N",
         [] {
             std::string l = Linha("42", 3, 7, false);
             // "<panico>" is 8 characters long, so the offset lands on the mark itself.
             return l.replace(l.find("<panico>N") + 8, 1, "X");
         }(),
         0, false},
        {"no separator before the payload",
         [] {
             std::string l = Linha("42", 3, 7, false);
             // The stamp now runs straight into the payload, which is otherwise correct.
             return l.erase(l.find(" - "), 3);
         }(),
         0, false},
        {"an empty file", "", 0, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria pasta;
        // A sound finger 1 stands beside each case, to show that a rejected file for finger 3 does
        // not cost the person the other fingers.
        Envia(pasta, "42", 1, 1, false);
        pasta.Grava("bkpdig/42_3.dig", c.conteudo);
        const Resultado r = Le(pasta);
        ASSERT_GE(r.digitais.size(), 1u);
        EXPECT_EQ(r.digitais[0].dedo, 1);
        if (c.semente == 0) {
            EXPECT_EQ(r.digitais.size(), 1u);
            ASSERT_EQ(r.ilegiveis.size(), 1u);
            EXPECT_NE(r.ilegiveis[0].find("42_3.dig"), std::string::npos) << r.ilegiveis[0];
        } else {
            ASSERT_EQ(r.digitais.size(), 2u);
            EXPECT_EQ(r.digitais[1].dedo, 3);
            EXPECT_EQ(r.digitais[1].panico, c.panico);
            EXPECT_TRUE(Guarda(r.digitais[1], c.semente));
            EXPECT_TRUE(r.ilegiveis.empty());
        }
    }
}

TEST(DigitaisGuardadas, AnUnreadableFileIsReportedAndSkipped)
{
    PastaTemporaria pasta;
    Envia(pasta, "42", 2, 2, false);
    Envia(pasta, "42", 8, 8, true);
    // A folder under a valid backup name cannot be read as a file. Finger 5 lies between 2 and 8,
    // and both must still come back.
    std::filesystem::create_directories(pasta.Arquivo("bkpdig/42_5.dig"));
    const Resultado r = Le(pasta);
    ASSERT_EQ(r.digitais.size(), 2u);
    EXPECT_EQ(r.digitais[0].dedo, 2);
    EXPECT_EQ(r.digitais[1].dedo, 8);
    ASSERT_EQ(r.ilegiveis.size(), 1u);
    EXPECT_NE(r.ilegiveis[0].find("42_5.dig"), std::string::npos) << r.ilegiveis[0];
}

TEST(DigitaisGuardadas, TheSameFingerUnderAnotherNumber)
{
    PastaTemporaria pasta;
    Envia(pasta, "42", 1, 1, false);
    Envia(pasta, "42", 4, 4, false);
    Envia(pasta, "42", 6, 6, true);
    Envia(pasta, "7", 9, 9, false); // another person's finger, the very template sought below
    // Each search is made as if the finger in dedo were being enrolled with the template of
    // semente. Enrolling finger 4 again with seed 4 finds nothing although the stored template is
    // identical, because the finger's own record is left out of the search.
    const struct
    {
        const char* nome;
        int dedo;       // the finger being enrolled
        int semente;    // its template
        int encontrado; // the finger it matched, 0 for none
        bool panico;
    } casos[] = {
        {"a normal finger under another number", 2, 1, 1, false},
        {"the panic finger under another number", 3, 6, 6, true},
        {"the same number enrolled again", 4, 4, 0, false},
        {"a finger not on this station", 5, 5, 0, false},
        {"another person's finger", 5, 9, 0, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto novo = Modelo(c.semente);
        std::vector<int> comparados;
        const std::optional<DigitalGuardada> achado = ProcuraMesmaDigital(
            pasta.Caminho(), "42", c.dedo,
            [&](const DigitalGuardada& d) {
                // Noting each finger offered for comparison lets the test check whom the search
                // looked at, not just what it returned.
                comparados.push_back(d.dedo);
                return std::equal(d.modelo.begin(), d.modelo.end(), novo.begin());
            },
            [](const std::string& m) { ADD_FAILURE() << m; });
        EXPECT_EQ(achado ? achado->dedo : 0, c.encontrado);
        if (achado) {
            EXPECT_EQ(achado->panico, c.panico);
        }
        // The finger being enrolled must not even be offered to the comparison, whether or not a
        // match was found.
        EXPECT_EQ(std::count(comparados.begin(), comparados.end(), c.dedo), 0);
    }
}

TEST(DigitaisGuardadas, TheChosenFingersOwnFileIsNotOpened)
{
    PastaTemporaria pasta;
    Envia(pasta, "42", 1, 1, false);
    // The folder acts as a tripwire: any attempt to read finger 3 would produce a message.
    std::filesystem::create_directories(pasta.Arquivo("bkpdig/42_3.dig"));
    std::vector<std::string> ilegiveis;
    const auto achado = ProcuraMesmaDigital(
        pasta.Caminho(), "42", 3, [](const DigitalGuardada&) { return false; },
        [&](const std::string& m) { ilegiveis.push_back(m); });
    EXPECT_FALSE(achado);
    EXPECT_TRUE(ilegiveis.empty());
    // The same folder is reported once finger 2 is the one being enrolled, which shows that the
    // silence before came from skipping finger 3. The comparison refuses every template, so no
    // match on finger 1 can end the search early.
    ProcuraMesmaDigital(
        pasta.Caminho(), "42", 2, [](const DigitalGuardada&) { return false; },
        [&](const std::string& m) { ilegiveis.push_back(m); });
    EXPECT_EQ(ilegiveis.size(), 1u);
}
