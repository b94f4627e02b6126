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
    std::optional<std::size_t> tamanho;     // the Content-Length, when announced
    std::string corpo;                      // empty when the body went to a reader as it arrived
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

// Follows the result text while the reply is still arriving, so that its reading can start before the last byte.
class AcompanhaResultado
{
public:
    virtual ~AcompanhaResultado() = default;
    // The result text read so far (UTF-8), which only grows until Recomeca; the view lives for the call only. What
    // is given here may still turn out not to be the result: only the reading's own end says what the result is.
    virtual void Cresceu(std::string_view textoAteAgora) = 0;
    // Whatever was given so far is not the result.
    virtual void Recomeca() = 0;
};

// Steps 3 to 8 of the binding on a body fed as it arrives, in pieces cut anywhere. Only a few elements are kept
// however large the reply; the text of the element that will most likely be the result goes to the follower as it
// grows. When the reading ends with a text result, that text begins with what the follower last saw, unless
// Recomeca came after it.
class LeitorRespostaSoap
{
public:
    explicit LeitorRespostaSoap(AcompanhaResultado* acompanha = nullptr);
    ~LeitorRespostaSoap();
    LeitorRespostaSoap(const LeitorRespostaSoap&) = delete;
    LeitorRespostaSoap& operator=(const LeitorRespostaSoap&) = delete;

    // The body's size, when known, so that a large result text is given its room at once.
    void TamanhoPrevisto(std::size_t bytes) noexcept;
    // A failure of the reply is kept for Termina; only memory exhaustion is thrown.
    void Alimenta(std::string_view pedaco);
    // The result, or std::runtime_error with the reading's failure.
    ResultadoSincroniza Termina();

private:
    ResultadoSincroniza Conclui();

    struct Estado;
    std::unique_ptr<Estado> m;
};

// Steps 1 and 2: the failure that a status or a content type makes, when the body must not be read at all.
std::optional<std::string> RecusaCabecalho(const RespostaHttp& resposta, std::string_view url);

// Reads a whole response in the eight steps of the binding (one piece for the reader above); url is the endpoint,
// for the status message.
ResultadoSincroniza LeRespostaSoap(const RespostaHttp& resposta, std::string_view url);

// The largest piece handed to the XML parser at once: 64 KiB. Tests cut replies finer to show that where the pieces
// end changes nothing; 0 hands every piece over whole.
void DefinePedacoDeLeitura(std::size_t bytes) noexcept;

class KRVServices
{
public:
    virtual ~KRVServices() = default;
    // The follower, when given, sees the result text while it arrives.
    virtual ResultadoSincroniza Sincroniza(std::string_view dadosUtf8, AcompanhaResultado* acompanha) = 0;
    ResultadoSincroniza Sincroniza(std::string_view dadosUtf8) { return Sincroniza(dadosUtf8, nullptr); }
};

// A new proxy bound to url; throws "Invalid url '%s' - only supports 'http' and 'https' schemes" for any other
// scheme. An empty url is accepted here and fails at the call without traffic. Creating it sends nothing.
std::unique_ptr<KRVServices> GetKRVServices(const std::string& url, const OpcoesConexao& opcoes = {});
