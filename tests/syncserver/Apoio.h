/*
 * Sets up what the server tests share: a seeded database, envelopes built with fixed protocol
 * values, payloads for the commands, and readers that take records and the return code out of a
 * reply. CriaBanco fills a database file for a server to open, while Protocolo feeds both the
 * server's configuration and, through IniCliente, the client's settings file, so that the two ends
 * agree on the envelope. Text passed in is UTF-8; Envelope turns it into CP1252 for folding and
 * assembly, then back.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Administracao.h"
#include "Banco.h"
#include "Configuracao.h"
#include "Envelope.h"
#include "PastaTemporaria.h"
#include "Senha.h"
#include "Texto.h"

// The data every server test starts from: two companies, a few employees with the names that trip search up,
// operators with a cheap hash.
namespace apoio {

inline constexpr const char* kDocumento = "11222333000181";
inline constexpr const char* kOutroDocumento = "99888777000166";
inline constexpr const char* kSenha = "s3nha forte";

inline ConfigProtocolo Protocolo()
{
    return ConfigProtocolo::DeTextos(
        "Qz7!pX2@mN9#vB4$cL6%kJ1^hG8&fD3*sA5(eR0)tY2_uI7+oP4-wE9=rT6[yU1]iO3{aS8}dF5|gH2~j", "2,3,1", "7", "5");
}

// Company ids as CriaEmpresa returned them, not people; tests need them to call the repository
// directly.
struct Pessoas
{
    std::int64_t empresa = 0;
    std::int64_t outraEmpresa = 0;
};

// Names (UTF-8) that the search tests look for.
inline std::vector<banco::Pessoa> PessoasDeTeste()
{
    // Tests count matches on these rows, so a change here changes their numbers: "conceição" must
    // find two (100001 and 100007), and X_7 is the one row with an underscore.
    return {
        {"100001", "Maria da Conceição", "Analista de Recursos Humanos"},
        {"100002", "Pedro D'Ávila", "Técnico de Segurança do Trabalho"},
        {"100003", "JOSÉ ANTÔNIO SIMÕES", "Auxiliar de Produção"},
        {"100004", "Ana <b>&</b> Souza", "Mecânico"},
        {"100005", "Rosa Sá", "Gerente"},
        {"X_7", "Luíza Brandão", "Soldador"},
        {"100007", "Conceição Assunção", "Operador de Empilhadeira"},
    };
}

// The repository is local and gone by the return, so the server opens the file on its own. The
// default of 1000 iterations is the number ServidorDeTeste sets as iteracoesReferencia.
inline Pessoas CriaBanco(const std::string& caminho, unsigned iteracoes = 1000)
{
    banco::Repositorio r(caminho);
    r.CriaEsquema();
    Pessoas p;
    p.empresa = r.CriaEmpresa(kDocumento, "Empresa de Teste");
    p.outraEmpresa = r.CriaEmpresa(kOutroDocumento, "Outra");
    r.ImportaPessoas(p.empresa, PessoasDeTeste());
    // Repeats a matricula and a name of the first company: a search that crossed companies would
    // find three "conceição" there instead of two.
    r.ImportaPessoas(p.outraEmpresa, {{"100001", "Maria da Conceição Outra", "Analista"}});
    // Login and password are stored as ChaveLoginDigitado and SenhaComoEnviada return them, not as
    // written here. All ten operators share kSenha.
    for (const char* login : {"ana", "joão", "op1", "op2", "op3", "op4", "op5", "op6", "op7", "op8"}) {
        r.GravaOperador(p.empresa, administracao::ChaveLoginDigitado(login),
                        senha::GeraHash(administracao::SenhaComoEnviada(kSenha), iteracoes));
    }
    return p;
}

// The envelope exactly as the client builds it, in UTF-8; payloadUtf8 before folding.
inline std::string Envelope(std::string_view comando, std::string_view payloadUtf8, std::string_view usuario = "ana",
                            std::string_view documento = kDocumento, std::string_view versao = "0002",
                            const ConfigProtocolo& protocolo = Protocolo())
{
    // Folding works on CP1252, so the conversion comes first. Only the payload is folded; usuario
    // is converted but keeps its accents, as in "joão".
    const std::string dobrado = RemoveAcentos(texto::Utf8ParaCp1252(payloadUtf8));
    return texto::Cp1252ParaUtf8(MontaEnvelope(
        {std::string(versao), std::string(comando), std::string(documento), texto::Utf8ParaCp1252(usuario)}, dobrado,
        protocolo));
}

// Values go between the tags as given, with no escaping, here and in Busca and Digital.
inline std::string Login(std::string_view login = "ana", std::string_view senha = kSenha)
{
    return "<login>" + std::string(login) + "</login><senha>" + std::string(senha) + "</senha>";
}

inline std::string Busca(std::string_view texto)
{
    return "<pesquisa>" + std::string(texto) + "</pesquisa><opcao>%</opcao>";
}

inline std::string Digital(std::string_view modelo, std::string_view dedo, std::string_view pessoa,
                           std::string_view panico)
{
    return "<digital><template>" + std::string(modelo) + "</template><dedo>" + std::string(dedo) + "</dedo><idpessoa>" +
           std::string(pessoa) + "</idpessoa><panico>" + std::string(panico) + "</panico></digital>";
}

// 768 hex digits make 384 bytes. Pass an upper-case digit: the stored template is compared as
// SQLite's hex() writes it, in upper case.
inline std::string ModeloHexa(char c = 'A')
{
    return std::string(768, c);
}

struct Registro
{
    std::string id, matricula, nome, cargo, digitais;
};

// Reads the records the way the client's search window does: LeTag, then cut after the first "</pessoa>".
inline std::vector<Registro> Registros(const std::string& respostaUtf8)
{
    std::string resto(LeTagBruto(respostaUtf8, "dados"));
    std::vector<Registro> v;
    // An empty result ends the loop, so a reply without records gives an empty vector.
    while (!LeTagBruto(resto, "pessoa").empty()) {
        const std::string p(LeTagBruto(resto, "pessoa"));
        v.push_back({std::string(LeTagBruto(p, "id")), std::string(LeTagBruto(p, "matricula")),
                     std::string(LeTagBruto(p, "nome")), std::string(LeTagBruto(p, "cargo")),
                     std::string(LeTagBruto(p, "digitais"))});
        // 9 is the length of "</pessoa>", so the rest starts right after the record just read.
        resto = resto.substr(resto.find("</pessoa>") + 9);
    }
    return v;
}

// SISTEMA.INI of a client that talks to the server at that URL with the tests' envelope values.
inline std::string IniCliente(const std::string& url, bool debug = true)
{
    const ConfigProtocolo p = Protocolo();
    std::string passos;
    // Joins the steps in the form DeTextos takes: 2, 3 and 1 become "2,3,1", with no comma before
    // the first.
    for (const auto v : p.passos) {
        passos += (passos.empty() ? "" : ",") + std::to_string(v);
    }
    return std::string("[CONFIG]\r\nDEBUG=") + (debug ? "1" : "0") + "\r\n[WEBSKRV]\r\nurl=" + url +
           "\r\n[EMPRESA]\r\ndocumento=" + kDocumento + "\r\n[PROTOCOLO]\r\nchave=" + p.chave + "\r\npassos=" + passos +
           "\r\nmultiplicador=" + std::to_string(p.multiplicador) +
           "\r\ndeslocamento=" + std::to_string(p.deslocamento) + "\r\n";
}

inline int Retorno(const std::string& resposta)
{
    // Takes the reply already unescaped. Text that LeInteiro32 refuses gives 0, the same as a real
    // 0.
    std::int32_t v = 0;
    return texto::LeInteiro32(LeTagBruto(resposta, "retorno"), v) ? v : 0;
}

} // namespace apoio
