/*
 * Turns CSV input into people, makes up people for trial data, brings typed logins and passwords
 * into the form used for matching or sending, and writes a server and a client settings file that
 * agree. Text comes in as UTF-8 and passes through Windows-1252, where trimming and accent removal
 * take place. Bad lines and failed writes throw, so LeCsv returns the whole list or nothing. The
 * random parts differ: people come from a fixed seed, protocol settings from the senha functions.
 */
#include "Administracao.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <filesystem>
#include <istream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "ArquivoAberto.h"
#include "Dobra.h"
#include "Envelope.h"
#include "Senha.h"
#include "Texto.h"

namespace administracao {
namespace {

// Trims in Windows-1252 and converts back, so the result is UTF-8 limited to characters that code
// page can hold.
std::string Normaliza(std::string_view utf8)
{
    return texto::Cp1252ParaUtf8(texto::Apara(texto::Utf8ParaCp1252(utf8)));
}

// Splits one line at sep, honouring quotes: 7;"a; ""b""";c gives the three fields 7, a; "b" and c.
// There is at least one field even for an empty line, and a trailing separator adds an empty one.
// numero serves the error text alone.
std::vector<std::string> Campos(const std::string& linha, char sep, std::size_t numero)
{
    std::vector<std::string> campos(1);
    bool aspas = false;
    for (std::size_t i = 0; i < linha.size(); ++i) {
        const char c = linha[i];
        if (aspas) {
            // Must be tested before the closing quote: a doubled quote inside quotes stands for
            // one character, and the extra step skips its second half.
            if (c == '"' && i + 1 < linha.size() && linha[i + 1] == '"') {
                campos.back() += '"';
                ++i;
            } else if (c == '"') {
                aspas = false;
            } else {
                campos.back() += c;
            }
        } else if (c == '"') {
            aspas = true;
        } else if (c == sep) {
            campos.emplace_back();
        } else {
            campos.back() += c;
        }
    }
    // LeCsv hands over single lines, so a quoted field cannot run on to the next one.
    if (aspas) {
        throw std::runtime_error("linha " + std::to_string(numero) + ": aspas sem fechamento");
    }
    return campos;
}

void GravaNovo(const std::string& caminho, const std::string& conteudo, mode_t modo)
{
    // O_EXCL refuses a name that already exists, so existing settings are never overwritten. The
    // mode is given at creation, which leaves no moment with wider permissions.
    arquivos::Descritor fd(::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, modo));
    if (!fd) {
        throw std::runtime_error("não foi possível criar '" + caminho + "' (já existe?)");
    }
    std::size_t feito = 0;
    while (feito < conteudo.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from where the last one
        // stopped.
        const ssize_t n = ::write(fd.get(), conteudo.data() + feito, conteudo.size() - feito);
        if (n <= 0) {
            throw std::runtime_error("falha ao gravar '" + caminho + "'");
        }
        feito += static_cast<std::size_t>(n);
    }
    // Disk errors may show up only at the flush or the close, so both must succeed before the file
    // counts as written.
    if (::fsync(fd.get()) != 0 || !fd.Fecha()) {
        throw std::runtime_error("falha ao gravar '" + caminho + "'");
    }
}

// Given names by gender: a second given name is of the same one ("Ana Luíza", never "Carlos Helena").
constexpr std::array kPrenomesMasculinos = {"João",   "José",    "Antônio",   "Francisco", "Carlos",   "Paulo",
                                            "Pedro",  "Lucas",   "Sebastião", "Raimundo",  "Vinícius", "Júlio",
                                            "Otávio", "Rogério", "Fábio",     "André",     "Gustavo",  "Márcio",
                                            "Renê",   "Simão",   "Wellington"};
constexpr std::array kPrenomesFemininos = {
    "Ana",     "Maria", "Luíza", "Fernanda", "Patrícia", "Aline",   "Mônica", "Conceição", "Márcia", "Cláudia",
    "Sônia",   "Inês",  "Joana", "Débora",   "Letícia",  "Valéria", "Célia",  "Flávia",    "Helena", "Iara",
    "Jéssica", "Kátia", "Lúcia", "Natália",  "Olívia",   "Tânia",   "Úrsula", "Vitória",   "Zélia"};
// Each surname with the particle it takes in Brazilian names ("da Silva", "dos Santos"), if any; the names draw
// it now and then, never before a surname that does not take one ("Gomes").
struct Sobrenome
{
    const char* nome;
    const char* particula;
};
// The size is spelled out: entries added need it raised, and a size larger than the list would
// leave null names, which Texto cannot turn into a view.
constexpr std::array<Sobrenome, 39> kSobrenomes = {{
    {"Silva", "da"},        {"Santos", "dos"},      {"Oliveira", "de"},       {"Souza", "de"},
    {"Conceição", "da"},    {"Pereira", nullptr},   {"D'Ávila", nullptr},     {"Gonçalves", nullptr},
    {"Simões", nullptr},    {"Magalhães", nullptr}, {"Assunção", "da"},       {"Araújo", nullptr},
    {"Guimarães", nullptr}, {"Brandão", nullptr},   {"Falcão", nullptr},      {"Lopes", nullptr},
    {"Mendonça", nullptr},  {"Ribeiro", nullptr},   {"D'Almeida", nullptr},   {"Antunes", nullptr},
    {"Fontes", nullptr},    {"Loureiro", nullptr},  {"Carvalho", "de"},       {"Gomes", nullptr},
    {"Sá", "de"},           {"Estêvão", nullptr},   {"Damião", nullptr},      {"Nóbrega", "da"},
    {"Queiroz", "de"},      {"Teixeira", nullptr},  {"Vasconcelos", nullptr}, {"Peçanha", nullptr},
    {"Rocha", "da"},        {"Barbosa", nullptr},   {"Brito", "de"},          {"Cavalcanti", nullptr},
    {"Freitas", "de"},      {"Moraes", "de"},       {"Leão", nullptr},
}};
// The two overloads let one drawing routine serve both the given names and the surnames. The views
// point at string literals, so they stay valid for the whole run.
std::string_view Texto(const char* nome)
{
    return nome;
}
std::string_view Texto(const Sobrenome& s)
{
    return s.nome;
}
// Searches by text because the draw returns only the surname, not its entry. Null means that no
// particle goes before it.
const char* ParticulaDe(std::string_view sobrenome)
{
    for (const Sobrenome& s : kSobrenomes) {
        if (sobrenome == s.nome) {
            return s.particula;
        }
    }
    return nullptr;
}

constexpr std::array kCargos = {"Analista de Recursos Humanos",
                                "Auxiliar de Produção",
                                "Operador de Empilhadeira",
                                "Técnico de Segurança do Trabalho",
                                "Eletricista de Manutenção",
                                "Mecânico Industrial",
                                "Assistente Administrativo",
                                "Coordenador de Logística",
                                "Almoxarife",
                                "Recepcionista",
                                "Vigilante",
                                "Auxiliar de Serviços Gerais",
                                "Supervisor de Produção",
                                "Engenheiro de Produção",
                                "Motorista",
                                "Técnico em Enfermagem",
                                "Cozinheira",
                                "Analista Contábil",
                                "Gerente Comercial",
                                "Operador de Caixa",
                                "Soldador",
                                "Pintor",
                                "Inspetor de Qualidade",
                                "Jovem Aprendiz"};

} // namespace

std::vector<banco::Pessoa> LeCsv(std::istream& entrada)
{
    std::vector<banco::Pessoa> pessoas;
    std::string linha;
    std::size_t numero = 0;
    // Zero means not yet decided; the first line that is not blank settles it for the rest of the
    // input.
    char sep = 0;
    while (std::getline(entrada, linha)) {
        ++numero;
        // getline removes the line feed alone, so files with Windows line ends keep this
        // character.
        if (!linha.empty() && linha.back() == '\r') {
            linha.pop_back();
        }
        // A UTF-8 byte order mark would otherwise stick to the first field and hide the header
        // from the test below.
        if (numero == 1 && linha.rfind("\xEF\xBB\xBF", 0) == 0) {
            linha.erase(0, 3);
        }
        // Blank lines are skipped after being counted, so error messages give the line's real
        // position in the input.
        if (texto::Apara(linha).empty()) {
            continue;
        }
        if (sep == 0) {
            sep = linha.find(';') != std::string::npos ? ';' : ',';
        }
        const auto campos = Campos(linha, sep, numero);
        // The third field may be left out, and the person then gets an empty cargo.
        if (campos.size() < 2 || campos.size() > 3) {
            throw std::runtime_error("linha " + std::to_string(numero) + ": esperados matricula" + sep + "nome" + sep +
                                     "cargo");
        }
        banco::Pessoa p{Normaliza(campos[0]), Normaliza(campos[1]), campos.size() > 2 ? Normaliza(campos[2]) : ""};
        // Only the first physical line can be a header, known by a first field that begins with
        // "matr" after ParaBusca. This comes before the check for required fields, so a header
        // with an empty second column is skipped too.
        if (pessoas.empty() && numero == 1 && dobra::ParaBusca(p.matricula).find("matr") == 0) {
            continue; // header line
        }
        // Normaliza has trimmed the fields, so one made of spaces counts as empty.
        if (p.matricula.empty() || p.nome.empty()) {
            throw std::runtime_error("linha " + std::to_string(numero) + ": matricula e nome são obrigatórios");
        }
        pessoas.push_back(std::move(p));
    }
    return pessoas;
}

std::vector<banco::Pessoa> GeraPessoas(std::size_t n)
{
    // The fixed seed gives the same people on each run with the same standard library. Adding,
    // removing or reordering a draw changes everyone generated after it.
    std::mt19937 gerador(20261215u);
    // Gives 0 to limite - 1. The limit must be at least 1, since 0 would wrap round to the largest
    // value.
    const auto sorteio = [&gerador](std::size_t limite) {
        return std::uniform_int_distribution<std::size_t>(0, limite - 1)(gerador);
    };
    std::vector<banco::Pessoa> v;
    v.reserve(n);
    // A name never repeats a word ("Júlio Júlio", "Conceição da Conceição").
    const auto outro = [&sorteio](const auto& lista, const std::vector<std::string_view>& usados) {
        // Draws until the word is new. It ends because at most three words are in use at any draw
        // and each list is far longer.
        while (true) {
            const std::string_view escolhido = Texto(lista[sorteio(lista.size())]);
            if (std::find(usados.begin(), usados.end(), escolhido) == usados.end()) {
                return escolhido;
            }
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        // Drawn once per person, so a second given name comes from the same list as the first.
        const bool feminino = sorteio(2) == 0;
        const auto prenome = [&](const std::vector<std::string_view>& usados) {
            return feminino ? outro(kPrenomesFemininos, usados) : outro(kPrenomesMasculinos, usados);
        };
        // Holds given names and surnames together, because "Conceição" is in both kinds of list
        // and must not come up twice in one name.
        std::vector<std::string_view> usados{prenome({})};
        // One person in three gets a second given name.
        if (sorteio(3) == 0) {
            usados.push_back(prenome(usados));
        }
        const std::size_t sobrenomes = 1 + sorteio(2);
        std::string nome;
        for (const std::string_view p : usados) {
            nome += (nome.empty() ? "" : " ") + std::string(p);
        }
        for (std::size_t s = 0; s < sobrenomes; ++s) {
            const std::string_view sobrenome = outro(kSobrenomes, usados);
            usados.push_back(sobrenome);
            const char* particula = ParticulaDe(sobrenome);
            // Either branch supplies the spaces: "Ana" and "Silva" become "Ana da Silva" or "Ana
            // Silva". The coin is tossed only for a surname with a particle, so swapping the
            // conditions would change the sequence of draws.
            nome += particula != nullptr && sorteio(2) == 0 ? " " + std::string(particula) + " " : std::string(" ");
            nome += sobrenome;
        }
        // Numbers follow the index, so they are unique within a list: three people get 100001,
        // 100002 and 100003.
        v.push_back({std::to_string(100001 + i), std::move(nome), kCargos[sorteio(kCargos.size())]});
    }
    return v;
}

// Converts to Windows-1252 first, because accent removal works on that encoding, and leaves the
// final form to ChaveLogin.
std::string ChaveLoginDigitado(const std::string& loginUtf8)
{
    return dobra::ChaveLogin(RemoveAcentos(texto::Utf8ParaCp1252(loginUtf8)));
}

// The same two steps as for the login, without ChaveLogin, since a password is not reduced to a
// search key.
std::string SenhaComoEnviada(const std::string& senhaUtf8)
{
    return RemoveAcentos(texto::Utf8ParaCp1252(senhaUtf8));
}

ArquivosGerados GeraConfiguracoes(const std::string& pasta, const std::string& documento, int porta,
                                  const std::string& banco)
{
    const std::string chave = senha::ChaveProtocolo(77);
    std::string passos;
    const unsigned quantos = 3 + senha::Sorteia(3);
    for (unsigned i = 0; i < quantos; ++i) {
        // Commas go between the numbers and not after the last, as in "2,4,1".
        passos += (i ? "," : "") + std::to_string(1 + senha::Sorteia(4));
    }
    // The added 1 keeps the multiplier from being zero; the offset below has no such floor.
    const std::string multiplicador = std::to_string(1 + senha::Sorteia(76));
    const std::string deslocamento = std::to_string(senha::Sorteia(77));
    // Both files must agree; a bad value fails here rather than at the first command.
    ConfigProtocolo::DeTextos(chave, passos, multiplicador, deslocamento);
    // Built once and appended to both files, so server and client cannot end up with different
    // protocol values.
    const std::string protocolo = "[PROTOCOLO]\nchave=" + chave + "\npassos=" + passos +
                                  "\nmultiplicador=" + multiplicador + "\ndeslocamento=" + deslocamento + "\n";
    // Must repeat the address, port and path written to the server's file below, or the client
    // would call where nothing listens.
    const std::string url = "http://127.0.0.1:" + std::to_string(porta) + "/Webquorel/webservices/KRVServices.jws";

    ArquivosGerados a;
    a.servidor = (std::filesystem::path(pasta) / "syncserver.ini").string();
    a.cliente = (std::filesystem::path(pasta) / "SISTEMA.INI").string();
    // The server's file goes first: if it already exists, this throws before the client's is
    // touched. Both hold the protocol key, so only the owner may read or write them.
    GravaNovo(a.servidor,
              "[SERVIDOR]\nendereco=127.0.0.1\nporta=" + std::to_string(porta) +
                  "\ncaminho=/Webquorel/webservices/KRVServices.jws\nbanco=" + banco +
                  "\ncertificado=\nchaveprivada=\nlog=\n\n[SEGURANCA]\niteracoes=200000\njanelasessao=43200\n"
                  "tentativas=5\nbloqueio=300\n\n" +
                  protocolo,
              0600);
    // The document is converted to Windows-1252 for the client, while the database name above goes
    // into the server's file as given.
    GravaNovo(a.cliente,
              "[CONFIG]\nDEBUG=0\n\n[WEBSKRV]\nurl=" + url +
                  "\n\n[EMPRESA]\ndocumento=" + texto::Utf8ParaCp1252(documento) + "\n\n" + protocolo,
              0600);
    return a;
}

} // namespace administracao
