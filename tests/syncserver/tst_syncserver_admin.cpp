// What syncadmin does: employees from CSV, the settings file pair, the demo people.
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "Apoio.h"
#include "Configuracao.h"
#include "Dobra.h"
#include "TextoSoap.h"

using namespace apoio;

TEST(Administracao, CsvWithHeaderQuotesAndAccentsIsImportedAndFound)
{
    // The literals are cut after \xAD and \xA9 because the next letter, "c", is a hex digit and
    // would be read as part of the escape. The text mixes CRLF and LF line ends on purpose.
    std::istringstream csv("\xEF\xBB\xBFMatr\xC3\xAD"
                           "cula;Nome;Cargo\r\n"
                           "200001;\"D'\xC3\x81vila; Jo\xC3\xA3o\";T\xC3\xA9"
                           "cnico\r\n"
                           "\r\n"
                           "200002;\"Ana \"\"Nina\"\" Concei\xC3\xA7\xC3\xA3o\";Gerente\n"
                           "200003;S\xC3\xB3 Nome\n");
    const auto pessoas = administracao::LeCsv(csv);
    // Six lines give three people: the header and the blank line count for nothing. The first name
    // keeps the semicolon inside its quotes, the second turns doubled quotes into single ones, and
    // the third row has no cargo column.
    ASSERT_EQ(pessoas.size(), 3u);
    EXPECT_EQ(pessoas[0].nome, "D'Ávila; João");
    EXPECT_EQ(pessoas[1].nome, "Ana \"Nina\" Conceição");
    EXPECT_EQ(pessoas[2].cargo, "");

    PastaTemporaria pasta;
    banco::Repositorio r(pasta.Arquivo("a.db"));
    r.CriaEsquema();
    const auto empresa = r.CriaEmpresa("1", "x");
    r.ImportaPessoas(empresa, pessoas);
    // A second import updates by matricula instead of duplicating, and the index follows the new name.
    r.ImportaPessoas(empresa, {{"200003", "Outro Nome", "Soldador"}});
    // Folds the term as a search does and returns the number of matches; the records written to s
    // are dropped.
    const auto busca = [&r, empresa](const std::string& t) {
        std::string s;
        return r.Pesquisa(empresa, dobra::ParaBusca(texto::Utf8ParaCp1252(t)), s);
    };
    EXPECT_EQ(busca("JOAO"), 1u);
    EXPECT_EQ(busca("conceicao"), 1u);
    EXPECT_EQ(busca("so nome"), 0u);
    EXPECT_EQ(busca("outro nome"), 1u);
    // "2000" is in no name but begins all three matriculas, so the search covers that column too.
    // Three, not four, also shows that the second import of 200003 added no row.
    EXPECT_EQ(busca("2000"), 3u);

    // In turn: a quote never closed, a single column, an empty name, and four columns.
    for (const char* ruim : {"200004;\"sem fim\n", "200005\n", "200006;;cargo\n", "1;2;3;4\n"}) {
        std::istringstream s(ruim);
        EXPECT_THROW(administracao::LeCsv(s), std::runtime_error) << ruim;
    }
}

TEST(Administracao, GeneratedSettingsAgreeAndStayPrivate)
{
    PastaTemporaria pasta;
    const auto a = administracao::GeraConfiguracoes(pasta.Caminho(), "123", 8099, "krv.db");
    const Configuracao servidor = LeConfiguracao(IniFile(a.servidor));
    const IniConteudo cliente = IniFile(a.cliente).Le();
    // The client's values go through the same parser the tests use for the envelope, so the
    // comparison below is of parsed values, not of text.
    const ConfigProtocolo p = ConfigProtocolo::DeTextos(
        cliente.ReadString("PROTOCOLO", "chave", ""), cliente.ReadString("PROTOCOLO", "passos", ""),
        cliente.ReadString("PROTOCOLO", "multiplicador", ""), cliente.ReadString("PROTOCOLO", "deslocamento", ""));
    EXPECT_EQ(p.chave.size(), 77u);
    EXPECT_EQ(p.chave, servidor.servico.protocolo.chave);
    EXPECT_EQ(p.passos, servidor.servico.protocolo.passos);
    EXPECT_EQ(p.multiplicador, servidor.servico.protocolo.multiplicador);
    EXPECT_EQ(p.deslocamento, servidor.servico.protocolo.deslocamento);
    EXPECT_EQ(cliente.ReadString("EMPRESA", "documento", ""), "123");
    EXPECT_EQ(cliente.ReadString("WEBSKRV", "url", ""), std::string("http://127.0.0.1:8099") + kCaminhoServico);
    // The name given was the bare "krv.db"; read back, it lies in the folder of the settings.
    EXPECT_EQ(servidor.servidor.banco, pasta.Arquivo("krv.db"));
    EXPECT_EQ(servidor.iteracoes, 200000u);
    // The word struct is needed because stat is also the name of the function called below.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(a.servidor.c_str(), &st), 0);
    // The mask drops the file type bits. 0600 leaves reading and writing to the owner alone, since
    // the file holds the key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Another run draws another key, and never overwrites.
    EXPECT_THROW(administracao::GeraConfiguracoes(pasta.Caminho(), "123", 8099, "krv.db"), std::runtime_error);
    // A second folder, because the first already has its files and would throw again.
    PastaTemporaria outra;
    const auto b = administracao::GeraConfiguracoes(outra.Caminho(), "123", 8099, "krv.db");
    EXPECT_NE(LeConfiguracao(IniFile(b.servidor)).servico.protocolo.chave, p.chave);
}

TEST(Administracao, ASettingsFileWithoutAKeyIsRefused)
{
    PastaTemporaria pasta;
    pasta.Grava("s.ini", "[SERVIDOR]\nbanco=x.db\n");
    EXPECT_THROW(LeConfiguracao(IniFile(pasta.Arquivo("s.ini"))), std::invalid_argument);
    // 70000 is above 65535, the highest TCP port.
    pasta.Grava("t.ini", "[SERVIDOR]\nbanco=x.db\nporta=70000\n[PROTOCOLO]\nchave=\n");
    EXPECT_THROW(LeConfiguracao(IniFile(pasta.Arquivo("t.ini"))), std::invalid_argument);
}

TEST(Administracao, ConnectionLimitsAndDeadlinesAreReadAndChecked)
{
    PastaTemporaria pasta;
    // Ends inside [SERVIDOR], so that lines appended to it fall in that section; [PROTOCOLO] has
    // to come first.
    const std::string base = "[PROTOCOLO]\nchave=\n[SERVIDOR]\nbanco=x.db\n";
    pasta.Grava("s.ini", base + "threads=8\nconexoes=300\nconexoesporendereco=20\nprazocabecalho=4\n"
                                "prazorequisicao=12\nprazoocioso=3\nmemoriarequisicoesmb=64\ntaxaminima=4096\n"
                                "memoriarespostasmb=32\n");
    const ConfigServidor s = LeConfiguracao(IniFile(pasta.Arquivo("s.ini"))).servidor;
    // The file gives each setting a different number, so two fields read from each other's key
    // would show up here. The memory settings are in megabytes: 64 becomes 64 << 20, or 67108864
    // bytes.
    EXPECT_EQ(s.threads, 8u);
    EXPECT_EQ(s.conexoes, 300u);
    EXPECT_EQ(s.conexoesPorEndereco, 20u);
    EXPECT_EQ(s.prazoCabecalho, std::chrono::seconds(4));
    EXPECT_EQ(s.prazoRequisicao, std::chrono::seconds(12));
    EXPECT_EQ(s.prazoOcioso, std::chrono::seconds(3));
    EXPECT_EQ(s.memoriaRequisicoes, std::size_t{64} << 20);
    EXPECT_EQ(s.taxaMinimaResposta, 4096u);
    EXPECT_EQ(s.memoriaRespostas, std::size_t{32} << 20);
    // One bad setting at a time on top of a base that loads. Besides zeros and a negative there
    // are values just past a round limit: 3601 seconds is an hour and one, 104857601 is 100 << 20
    // plus one, and 65537 is 65536 plus one. "1k" is not a plain number.
    for (const char* ruim :
         {"conexoes=0", "conexoesporendereco=0", "prazocabecalho=0", "prazorequisicao=-5", "prazoocioso=3601",
          "memoriarequisicoesmb=0", "threads=0", "taxaminima=0", "taxaminima=104857601", "taxaminima=1k",
          "memoriarespostasmb=0", "memoriarespostasmb=65537"}) {
        pasta.Grava("r.ini", base + ruim + "\n");
        EXPECT_THROW(LeConfiguracao(IniFile(pasta.Arquivo("r.ini"))), std::invalid_argument) << ruim;
    }
}

TEST(Administracao, DemoPeopleCarryTheNamesThatMatter)
{
    const auto pessoas = administracao::GeraPessoas(2000);
    ASSERT_EQ(pessoas.size(), 2000u);
    EXPECT_EQ(pessoas.front().matricula, "100001");
    // Numbers run on from 100001, so 2000 people end at 102000; the set below proves that none
    // repeats.
    EXPECT_EQ(pessoas.back().matricula, "102000");
    std::set<std::string> matriculas;
    bool avila = false, conceicao = false;
    for (const auto& p : pessoas) {
        matriculas.insert(p.matricula);
        avila = avila || p.nome.find("D'Ávila") != std::string::npos;
        conceicao = conceicao || p.nome.find("Conceição") != std::string::npos;
        EXPECT_FALSE(p.cargo.empty());
    }
    EXPECT_EQ(matriculas.size(), 2000u);
    EXPECT_TRUE(avila);
    EXPECT_TRUE(conceicao);
    // Asking for fewer people gives the same ones: the 50th is equal whether 50 or 2000 are made,
    // so results can be compared between runs.
    EXPECT_EQ(administracao::GeraPessoas(50)[49].nome, pessoas[49].nome);
}

// The names read like Brazilian names: no word twice ("Júlio Júlio Ribeiro"), a particle only before a surname that
// takes it and in its own form ("da Silva", "dos Santos", never "da Gomes" nor "da Simões"), never last.
TEST(Administracao, DemoNamesReadLikeBrazilianNames)
{
    // Surname to the one particle it takes. A particle before a surname absent from this table
    // fails the lookup below.
    const std::map<std::string, std::string> particulas = {
        {"Silva", "da"},    {"Santos", "dos"},  {"Oliveira", "de"}, {"Souza", "de"},   {"Conceição", "da"},
        {"Assunção", "da"}, {"Carvalho", "de"}, {"Sá", "de"},       {"Nóbrega", "da"}, {"Queiroz", "de"},
        {"Rocha", "da"},    {"Brito", "de"},    {"Freitas", "de"},  {"Moraes", "de"}};
    // Counts the particles seen, so that the test cannot pass merely because no name had one.
    std::size_t comParticula = 0;
    for (const auto& p : administracao::GeraPessoas(5000)) {
        std::vector<std::string> palavras;
        std::istringstream entrada(p.nome);
        for (std::string w; entrada >> w;) {
            palavras.push_back(w);
        }
        ASSERT_GE(palavras.size(), 2u) << p.nome;
        std::set<std::string> vistas;
        for (std::size_t i = 0; i < palavras.size(); ++i) {
            const std::string& w = palavras[i];
            // "das" and "do" are recognised although no surname in the table takes them, so a name
            // using either fails.
            if (w == "da" || w == "das" || w == "de" || w == "do" || w == "dos") {
                ++comParticula;
                // Must stop the test here, before palavras[i + 1] is read past the end.
                ASSERT_LT(i + 1, palavras.size()) << p.nome;
                ASSERT_GT(i, 0u) << p.nome;
                const auto certa = particulas.find(palavras[i + 1]);
                EXPECT_TRUE(certa != particulas.end() && certa->second == w) << p.nome;
                // Particles skip the repetition check: "da Silva da Rocha" may hold "da" twice.
                continue;
            }
            // insert reports false for a word already in the set, so the second "Júlio" of "Júlio
            // Júlio Ribeiro" fails.
            EXPECT_TRUE(vistas.insert(w).second) << p.nome;
        }
    }
    EXPECT_GT(comParticula, 0u);
}
