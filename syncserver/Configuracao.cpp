/*
 * Reads the settings file once, checks the values it turns into limits, paths and times, and
 * returns a filled Configuracao or throws std::invalid_argument with a message for the operator.
 * LeConfiguracao drives it all: LeNumero handles the integers and their ranges, Relativo the file
 * paths. The first unusable setting ends the reading, so a caller never sees a half-filled result.
 */
#include "Configuracao.h"

#include <filesystem>
#include <stdexcept>

#include "Texto.h"

namespace {

// A missing or empty value gives padrao, which is not checked against the range. Any other text
// must be a whole 32-bit integer from minimo to maximo, both included: with porta, "65535" passes
// while "70000" and "80a" throw. The bounds must themselves fit in 32 bits, since LeInteiro32 does
// the parsing.
long LeNumero(const IniConteudo& ini, const char* secao, const char* chave, long padrao, long minimo, long maximo)
{
    const std::string t = ini.ReadString(secao, chave, "");
    if (t.empty()) {
        return padrao;
    }
    std::int32_t v = 0;
    if (!texto::LeInteiro32(t, v) || v < minimo || v > maximo) {
        throw std::invalid_argument(std::string("Configuração inválida em [") + secao + "] " + chave + ": '" + t +
                                    "' (esperado um inteiro de " + std::to_string(minimo) + " a " +
                                    std::to_string(maximo) + ")");
    }
    return v;
}

// With settings in /etc/sync/server.ini, "dados.db" becomes /etc/sync/dados.db, whatever the
// working directory. An empty path stays empty because the callers read that as "not given";
// joined to the folder it would name the folder itself.
std::string Relativo(const IniFile& arquivo, const std::string& caminho)
{
    if (caminho.empty() || std::filesystem::path(caminho).is_absolute()) {
        return caminho;
    }
    return (std::filesystem::path(arquivo.Caminho()).parent_path() / caminho).string();
}

} // namespace

Configuracao LeConfiguracao(const IniFile& arquivo)
{
    const IniConteudo ini = arquivo.Le();
    if (ini.Bytes().empty()) {
        throw std::invalid_argument("Arquivo de configuração ausente ou vazio: '" + arquivo.Caminho() + "'");
    }
    Configuracao c;
    ConfigServidor& s = c.servidor;
    s.endereco = ini.ReadString("SERVIDOR", "endereco", s.endereco);
    s.porta = static_cast<int>(LeNumero(ini, "SERVIDOR", "porta", s.porta, 0, 65535));
    s.caminho = ini.ReadString("SERVIDOR", "caminho", s.caminho);
    if (s.caminho.empty() || s.caminho.front() != '/') {
        throw std::invalid_argument("Configuração inválida em [SERVIDOR] caminho: deve começar por '/'");
    }
    // Paths are read as Windows-1252 and converted to UTF-8 before they are joined.
    s.banco = Relativo(arquivo, texto::Cp1252ParaUtf8(ini.ReadString("SERVIDOR", "banco", "")));
    if (s.banco.empty()) {
        throw std::invalid_argument("Configuração ausente em [SERVIDOR] banco: o arquivo SQLite");
    }
    s.certificado = Relativo(arquivo, texto::Cp1252ParaUtf8(ini.ReadString("SERVIDOR", "certificado", "")));
    s.chavePrivada = Relativo(arquivo, texto::Cp1252ParaUtf8(ini.ReadString("SERVIDOR", "chaveprivada", "")));
    // True when exactly one of the two is given.
    if (s.certificado.empty() != s.chavePrivada.empty()) {
        throw std::invalid_argument("Configuração inválida em [SERVIDOR]: certificado e chaveprivada vão juntos");
    }
    // From here on the default numbers repeat those in ConfigServidor in other units (1024 KB
    // here, 1 << 20 bytes there), so a changed default has to be changed in both places.
    s.threads = static_cast<std::size_t>(LeNumero(ini, "SERVIDOR", "threads", 16, 1, 1024));
    s.limiteRequisicao = static_cast<std::size_t>(LeNumero(ini, "SERVIDOR", "limiterequisicaokb", 1024, 4, 65536))
                         << 10;
    s.conexoes = static_cast<std::size_t>(LeNumero(ini, "SERVIDOR", "conexoes", 512, 1, 100000));
    s.conexoesPorEndereco = static_cast<std::size_t>(LeNumero(ini, "SERVIDOR", "conexoesporendereco", 64, 1, 100000));
    s.prazoCabecalho = std::chrono::seconds(LeNumero(ini, "SERVIDOR", "prazocabecalho", 10, 1, 3600));
    s.prazoRequisicao = std::chrono::seconds(LeNumero(ini, "SERVIDOR", "prazorequisicao", 30, 1, 3600));
    s.prazoOcioso = std::chrono::seconds(LeNumero(ini, "SERVIDOR", "prazoocioso", 5, 1, 3600));
    // Megabytes to bytes. The cast comes before the shift so that it is done in size_t: the
    // maximum, 65536 << 20, needs 37 bits.
    s.memoriaRequisicoes = static_cast<std::size_t>(LeNumero(ini, "SERVIDOR", "memoriarequisicoesmb", 128, 1, 65536))
                           << 20;
    s.memoriaRespostas = static_cast<std::size_t>(LeNumero(ini, "SERVIDOR", "memoriarespostasmb", 128, 1, 65536)) << 20;
    s.taxaMinimaResposta = static_cast<std::size_t>(LeNumero(ini, "SERVIDOR", "taxaminima", 16384, 1, 104857600));
    s.arquivoLog = Relativo(arquivo, texto::Cp1252ParaUtf8(ini.ReadString("SERVIDOR", "log", "")));

    c.iteracoes = static_cast<unsigned>(LeNumero(ini, "SEGURANCA", "iteracoes", 200000, 1, 10000000));
    ConfigServico& v = c.servico;
    v.iteracoesReferencia = c.iteracoes;
    v.janelaSessao = std::chrono::seconds(LeNumero(ini, "SEGURANCA", "janelasessao", 12 * 3600, 1, 30 * 86400));
    v.tentativas = static_cast<int>(LeNumero(ini, "SEGURANCA", "tentativas", 5, 1, 1000));
    v.bloqueio = std::chrono::seconds(LeNumero(ini, "SEGURANCA", "bloqueio", 300, 1, 86400));
    // Not compared with bloqueio: if it is the smaller of the two, it wins, and every lock lasts
    // bloqueiomaximo.
    v.bloqueioMaximo = std::chrono::seconds(LeNumero(ini, "SEGURANCA", "bloqueiomaximo", 86400, 1, 30 * 86400));

    if (!ini.Tem("PROTOCOLO", "chave")) {
        // No built-in key: a server without one would accept unscrambled payloads by accident.
        throw std::invalid_argument("Configuração ausente em [PROTOCOLO] chave (use uma linha 'chave=' vazia para "
                                    "trabalhar sem embaralhamento)");
    }
    // These texts stay in Windows-1252, unlike the paths, because the digest and the key work on
    // those bytes.
    v.protocolo = ConfigProtocolo::DeTextos(
        ini.ReadString("PROTOCOLO", "chave", ""), ini.ReadString("PROTOCOLO", "passos", ""),
        ini.ReadString("PROTOCOLO", "multiplicador", ""), ini.ReadString("PROTOCOLO", "deslocamento", ""));
    return c;
}
