/*
 * Reads the client's settings from SISTEMA.INI and sends commands to the server with them.
 * DataModuleCreate must run first, because it creates the IniSistema that later calls dereference.
 * EnviaComando then refreshes the cached settings through AtualizaAjustes, wraps the payload in an
 * envelope, sends it and reduces the reply to one integer. Temporarios goes through the same
 * refresh, so both work from one cached copy of the settings.
 */
#include "dados.h"

#include <algorithm>
#include <stdexcept>

#include "Envelope.h"
#include "Log.h"
#include "Plataforma.h"
#include "Texto.h"

#ifndef KRV_HOST_PADRAO
// Must stay a string literal: the URL functions join it to their neighbours at compile time.
#define KRV_HOST_PADRAO "localhost"
#endif

std::string UrlPadraoKRV()
{
    return "http://" KRV_HOST_PADRAO ":8086/Webquorel/webservices/KRVServices.jws";
}

std::string UrlPadraoDLT()
{
    return "http://" KRV_HOST_PADRAO ":8086/Webvarden/webservices/DLTServices.jws";
}

std::string PayloadLogin(std::string_view login, std::string_view senha)
{
    std::string p = "<login>";
    p.append(login).append("</login><senha>").append(senha).append("</senha>");
    return p;
}

namespace {

// A missing or empty value gives `padrao`; anything else must be a whole number of at least
// `minimo`. With the default minimum "0" throws, while velocidademinima passes 0 as its minimum
// and accepts it.
long LeLimite(const IniConteudo& ini, const char* chave, long padrao, long minimo = 1)
{
    const std::string texto = ini.ReadString("CONEXAO", chave, "");
    if (texto.empty()) {
        return padrao;
    }
    std::int32_t v = 0;
    if (!texto::LeInteiro32(texto, v) || v < minimo) {
        throw std::invalid_argument(std::string("Configuração inválida em [CONEXAO] ") + chave + ": '" + texto +
                                    (minimo > 0 ? "' (esperado um inteiro positivo)" : "' (esperado um inteiro >= 0)"));
    }
    return v;
}

} // namespace

RetornosTemporarios::RetornosTemporarios() : m_codigos{303, 304, 900} {}

RetornosTemporarios RetornosTemporarios::Le(const IniConteudo& ini)
{
    RetornosTemporarios r;
    if (!ini.Tem("CONEXAO", "retornostemporarios")) {
        return r;
    }
    // Present but empty: no code is temporary.
    const std::string lista = ini.ReadString("CONEXAO", "retornostemporarios", "");
    r.m_codigos.clear();
    std::size_t inicio = 0;
    while (inicio <= lista.size()) {
        // With no comma left, find gives npos and min turns it into the list's size. For "303,900"
        // the items span 0 to 3 and 4 to 7; `inicio` then becomes 8, past the size of 7, and the
        // loop ends.
        const std::size_t fim = std::min(lista.find(',', inicio), lista.size());
        std::string item = lista.substr(inicio, fim - inicio);
        // An item of blanks only becomes empty here and is skipped below, so "303, ,900" gives two
        // codes.
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        std::int32_t v = 0;
        if (!item.empty()) {
            // 100 means delivered, so listing it would resend finished work; -1 is already retried
            // by TentarDeNovo.
            if (!texto::LeInteiro32(item, v) || v == 100 || v == -1) {
                throw std::invalid_argument("Configuração inválida em [CONEXAO] retornostemporarios: '" + lista +
                                            "' (esperada uma lista de códigos separados por vírgula)");
            }
            r.m_codigos.push_back(v);
        }
        inicio = fim + 1;
    }
    return r;
}

bool RetornosTemporarios::Contem(int retorno) const noexcept
{
    return std::find(m_codigos.begin(), m_codigos.end(), retorno) != m_codigos.end();
}

OpcoesConexao LeOpcoesConexao(const IniConteudo& ini)
{
    OpcoesConexao o;
    o.segundosConexao = LeLimite(ini, "tempoconexao", o.segundosConexao);
    o.segundosParado = LeLimite(ini, "tempoparado", o.segundosParado);
    o.velocidadeMinima = LeLimite(ini, "velocidademinima", o.velocidadeMinima, 0);
    // The setting counts units of 2^20 bytes: 8 becomes 8388608. The default is shifted down first
    // so that it survives the shift back.
    o.limiteResposta =
        static_cast<std::size_t>(LeLimite(ini, "limiterespostamb", static_cast<long>(o.limiteResposta >> 20))) << 20;
    return o;
}

void TdmDados::DataModuleCreate()
{
    DataModuleCreate(plataforma::PastaDoExecutavel());
}

void TdmDados::DataModuleCreate(const std::string& pastaExecutavel)
{
    LeitorPreparado = false;
    VersaoProtocolo = "0002";
    PastaExecutavel = plataforma::ComSeparadorFinal(pastaExecutavel);
    IniSistema = std::make_unique<IniFile>(PastaExecutavel + "SISTEMA.INI");
    // A blank mark makes the next command parse the settings afresh.
    m_marcaAjustes = {};
    const IniConteudo ini = IniSistema->Le();
    std::int32_t debug = 0;
    ModoDebug = texto::LeInteiro32ComHexa(ini.ReadString("CONFIG", "DEBUG", ""), debug) && debug != 0;
    DocumentoEmpresa = ini.ReadString("EMPRESA", "documento", "");
}

void TdmDados::GravaLog(std::string_view texto)
{
    if (!ModoDebug) {
        return;
    }
    AcrescentaLinhaLog(PastaExecutavel + "log.txt", texto);
}

void TdmDados::AtualizaAjustes()
{
    // Works on a copy of the mark, stored only once every setting has parsed. If one throws,
    // m_arquivoAjustes stays empty, matches no path, and the next call starts from a blank mark.
    arquivos::Marca marca = IniSistema->Caminho() == m_arquivoAjustes ? m_marcaAjustes : arquivos::Marca{};
    const std::optional<IniConteudo> ini = IniSistema->LeSeMudou(marca);
    if (!ini) {
        return;
    }
    // Settings that cannot build the envelope leave no mark, so that they are read and refused again.
    m_arquivoAjustes.clear();
    m_ajustes.url = ini->ReadString("WEBSKRV", "url", UrlPadraoKRV());
    URLServico = m_ajustes.url;
    m_ajustes.protocolo = ConfigProtocolo::DeTextos(
        ini->ReadString("PROTOCOLO", "chave", ""), ini->ReadString("PROTOCOLO", "passos", ""),
        ini->ReadString("PROTOCOLO", "multiplicador", ""), ini->ReadString("PROTOCOLO", "deslocamento", ""));
    m_ajustes.conexao = LeOpcoesConexao(*ini);
    m_ajustes.temporarios = RetornosTemporarios::Le(*ini);
    m_arquivoAjustes = IniSistema->Caminho();
    m_marcaAjustes = marca;
}

// The reference points into m_ajustes, so a later refresh can change what it shows.
const RetornosTemporarios& TdmDados::Temporarios()
{
    AtualizaAjustes();
    return m_ajustes.temporarios;
}

int TdmDados::EnviaComando(std::string_view comando, std::string_view payload, AcompanhaResultado* acompanha)
{
    // The settings as they are at the moment of use; one reading serves the whole command.
    AtualizaAjustes();
    // Needed even after a refresh, which returns early when the file is unchanged and leaves
    // URLServico as it was.
    URLServico = m_ajustes.url;
    const ConfigProtocolo& config = m_ajustes.protocolo;
    const OpcoesConexao& opcoes = m_ajustes.conexao;

    const std::string dobrado = RemoveAcentos(payload);
    const std::string envelope =
        MontaEnvelope({VersaoProtocolo, std::string(comando), DocumentoEmpresa, UsuarioAutenticado}, dobrado, config);
    const std::string dados = texto::Cp1252ParaUtf8(envelope);
    // Cleared before the call, so that a failure doesn't leave the previous command's reply
    // behind. The envelope is built outside the try: unusable settings throw instead of returning
    // -1.
    RespostaAtual.clear();

    try {
        const auto servico = GetKRVServices(URLServico, opcoes);
        ResultadoSincroniza r = servico->Sincroniza(dados, acompanha);
        // Thrown inside the try on purpose: a null reply is logged and returns -1 like a failed
        // call.
        if (r.tipo == ResultadoSincroniza::Tipo::Nulo) {
            throw std::runtime_error("Could not convert variant of type (Null) into type (UnicodeString)");
        }
        RespostaAtual = std::move(r.texto);
        if (ModoDebug) {
            GravaLog("Enviado! Retorno: " + LeTag(RespostaAtual, "retorno") + "  " + LeTag(RespostaAtual, "mensagem"));
        }
        std::int32_t retorno = 0;
        return texto::LeInteiro32(LeTagBruto(RespostaAtual, "retorno"), retorno) ? retorno : 0;
    } catch (const std::exception& e) {
        // Messages are UTF-8; the log is single-byte.
        GravaLog("Falha: " + texto::Utf8ParaCp1252(e.what()));
        return -1;
    }
}
