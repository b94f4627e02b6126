#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The binding of the synchronisation service: one SOAP 1.1 rpc/encoded operation, Sincroniza, whose argument and
// result are texts. Failures are thrown as std::runtime_error whose what() is the message that EnviaComando logs.

// What the transport gives back for one POST.
struct RespostaHttp
{
    long status = 0;
    std::optional<std::string> textoStatus; // the reason phrase, when the status line carried one
    std::optional<std::string> contentType; // the Content-Type value as received
    std::string corpo;
};

// The result of one call: no result element, a Null one (nil or empty), or text (UTF-8).
struct ResultadoSincroniza
{
    enum class Tipo { Nenhum, Nulo, Texto };
    Tipo tipo = Tipo::Nenhum;
    std::string texto;
};

// Connection limits that keep a command from hanging or exhausting memory; read from [CONEXAO].
struct OpcoesConexao
{
    long segundosConexao = 15;
    long segundosParado = 60;   // no byte received for this long ends the call
    long velocidadeMinima = 64; // bytes/s; slower than this for segundosParado ends the call; 0: no floor
    std::size_t limiteResposta = std::size_t{256} << 20;
};

// The request body for a Dados text given in UTF-8: declaration, envelope, body, NS1:Sincroniza, Dados.
std::string MontaRequisicaoSoap(std::string_view dadosUtf8);

// Reads a response in the eight steps of the binding; url is the endpoint, for the status message.
ResultadoSincroniza LeRespostaSoap(const RespostaHttp& resposta, std::string_view url);

class KRVServices
{
public:
    virtual ~KRVServices() = default;
    virtual ResultadoSincroniza Sincroniza(std::string_view dadosUtf8) = 0;
};

// A new proxy bound to url; throws "Invalid url '%s' - only supports 'http' and 'https' schemes" for any other
// scheme. An empty url is accepted here and fails at the call without traffic. Creating it sends nothing.
std::unique_ptr<KRVServices> GetKRVServices(const std::string& url, const OpcoesConexao& opcoes = {});
