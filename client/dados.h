#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Envelope.h"
#include "IniFile.h"
#include "uKRVServices.h"

class IndiceDaEstacao;

// The result codes that mean "try again later": a send answered with one of them is resent like one that got no
// answer (-1), never counted as refused. [CONEXAO] retornostemporarios, a comma-separated list; by default the
// reference server's 303 (session unknown or expired), 304 (signed in from another address) and 900 (internal error).
class RetornosTemporarios
{
public:
    RetornosTemporarios();
    // Throws std::invalid_argument naming a value that is not a list of whole numbers.
    static RetornosTemporarios Le(const IniConteudo& ini);

    bool Contem(int retorno) const noexcept;
    // -1 or one of the codes: the finger stays pending and is sent again.
    bool TentarDeNovo(int retorno) const noexcept { return retorno == -1 || Contem(retorno); }

private:
    std::vector<int> m_codigos;
};

// The data module: the run state of the client and the operations every window shares. One instance lives for
// the whole run; only the GUI thread touches it.
class TdmDados
{
public:
    // Run state.
    std::string PastaExecutavel;         // ends in exactly one separator
    std::unique_ptr<IniFile> IniSistema; // PastaExecutavel + "SISTEMA.INI"
    bool ModoDebug = false;
    std::string VersaoProtocolo;
    std::string DocumentoEmpresa; // [EMPRESA] documento
    std::string UsuarioAutenticado;
    std::string URLServico;
    std::string RespostaAtual; // the last reply, UTF-8
    bool LeitorPreparado = false;
    // The templates of this station's enrolments (IndiceDigitais.h), made by the first enrolment dialog of the run.
    std::shared_ptr<IndiceDaEstacao> Digitais;

    // Start-up up to, not including, the sign-in: run state, settings file, DEBUG and the company document.
    void DataModuleCreate();
    void DataModuleCreate(const std::string& pastaExecutavel);

    // Sends one command and returns 100, the server's "retorno", 0 (no numeric "retorno") or -1 (the call failed,
    // logged as "Falha: "). Throws when the settings cannot build the envelope, or when the log cannot be written
    // while DEBUG is on. The follower, when given, sees the reply text while it arrives.
    int EnviaComando(std::string_view comando, std::string_view payload, AcompanhaResultado* acompanha = nullptr);

    // Appends one line (Windows-1252) to log.txt while DEBUG is on; throws std::runtime_error when it cannot.
    void GravaLog(std::string_view texto);

    // The codes of "try again later" as the settings say now (read again like a command's settings). Throws like
    // EnviaComando when the settings are not usable.
    const RetornosTemporarios& Temporarios();

private:
    // What a command takes from the settings, parsed again only when the file may have changed since: a change by
    // hand or by the settings window is still seen by the next command.
    struct AjustesComando
    {
        std::string url;
        ConfigProtocolo protocolo;
        OpcoesConexao conexao;
        RetornosTemporarios temporarios;
    };
    void AtualizaAjustes();

    AjustesComando m_ajustes;
    std::string m_arquivoAjustes; // the file m_marcaAjustes belongs to
    arquivos::Marca m_marcaAjustes;
};

// The LOGIN payload for a login and a password (Windows-1252), as the sign-in window and the tools send it.
std::string PayloadLogin(std::string_view login, std::string_view senha);

// The default service URLs on the host chosen at build time.
std::string UrlPadraoKRV();
std::string UrlPadraoDLT();

// The connection limits of [CONEXAO]; throws std::invalid_argument naming a value that is not usable.
OpcoesConexao LeOpcoesConexao(const IniConteudo& ini);
