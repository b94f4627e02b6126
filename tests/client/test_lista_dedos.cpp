#include <gtest/gtest.h>
#include <string>

#include "ListaDedos.h"

using biometria::EstadoDedo;
using biometria::LeListaDedos;

namespace {

// One character per finger 1..10: '.' not enrolled, 'N' normal, 'P' panic.
std::string Mapa(const biometria::EstadosDedos& e)
{
    std::string s;
    for (const EstadoDedo d : e) {
        s += d == EstadoDedo::Panico ? 'P' : d == EstadoDedo::Normal ? 'N' : '.';
    }
    return s;
}

struct Caso
{
    const char* lista;
    const char* esperado;
};

class ListaDedos : public testing::TestWithParam<Caso>
{
};

TEST_P(ListaDedos, LeOsDedos)
{
    EXPECT_EQ(Mapa(LeListaDedos(GetParam().lista)), GetParam().esperado) << "lista: \"" << GetParam().lista << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ListaDedos,
    testing::Values(Caso{"", ".........."}, Caso{"1, 6P", "N....P...."}, Caso{"2P, 2", ".N........"},
                    Caso{"2, 2P", ".P........"}, Caso{"1,,2", "N........."}, Caso{",1", ".........."},
                    Caso{"3p", "..N......."}, Caso{"P", ".........."}, Caso{"1 0", ".........N"},
                    Caso{" 6P", ".....P...."}, Caso{"10P, 9, 8P, 7, 6", ".....NNPNP"}, Caso{"P1", "P........."},
                    Caso{"1, 2, 3, 4, 5", "NNNNN....."}, Caso{"1, 2,", "NN........"}, Caso{"1, x, 2", "N........."},
                    Caso{"01", "N........."},
                    // Numbers that name no finger are skipped and the reading goes on.
                    Caso{"11, 2", ".N........"}, Caso{"0, 3P", "..P......."}, Caso{"2147483647, 4", "...N......"},
                    // Beyond the 32-bit signed range the reading ends there.
                    Caso{"1, 2147483648, 4", "N........."}, Caso{"5, 99999999999, 6", "....N....."},
                    Caso{"-3", "..N......."}, Caso{"1\xC9P", "P........."}));

// Choosing a finger for a normal or a panic enrolment, against the person's list.
TEST(ListaDedos, EfeitoDaEscolha)
{
    using biometria::EfeitoDaEscolha;
    const struct
    {
        const char* lista;
        int dedo;
        bool panico;
        EfeitoDaEscolha efeito;
    } casos[] = {
        {"", 1, false, EfeitoDaEscolha::DedoNovo},
        {"", 1, true, EfeitoDaEscolha::DedoNovo},
        {"1, 6P", 2, true, EfeitoDaEscolha::DedoNovo},
        {"1, 6P", 1, false, EfeitoDaEscolha::Recadastro},
        {"1, 6P", 6, true, EfeitoDaEscolha::Recadastro},
        {"1, 6P", 1, true, EfeitoDaEscolha::ViraPanico},
        {"1, 6P", 6, false, EfeitoDaEscolha::ViraNormal},
        {"2P, 2", 2, true, EfeitoDaEscolha::ViraPanico}, // the later item holds
        {"10P", 10, false, EfeitoDaEscolha::ViraNormal},
        {"3p", 3, true, EfeitoDaEscolha::ViraPanico},  // a small p is no panic mark
        {"1,,2", 2, false, EfeitoDaEscolha::DedoNovo}, // the reading ended at the empty item
        {"1, 1", 1, false, EfeitoDaEscolha::Recadastro},
        {"1", 0, false, EfeitoDaEscolha::DedoNovo},
        {"10", 11, true, EfeitoDaEscolha::DedoNovo},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(biometria::AvaliaEscolha(LeListaDedos(c.lista), c.dedo, c.panico), c.efeito)
            << '"' << c.lista << "\" dedo " << c.dedo << (c.panico ? " panico" : " normal");
    }
}

} // namespace
