#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Biometria.h"

// The messages between the binding and leitor32.exe, one request and its reply at a time. Each message is its
// length (4 bytes) and its body; integers are little-endian, texts and buffers are a length and their bytes.
// A request's body starts with its Pedido; a reply's with the Status of the call (falta, codigo), then its outputs.
namespace biometria::hospedeiro {

enum class Pedido : std::uint8_t {
    CarregaLeitor = 1, // path -> ok, error text, the file loaded
    CarregaComparador, // path -> ok, error text, the file loaded
    Init,              //
    GetScannerNumber,  // -> number
    GetScannerHandle,  // index -> handle
    ClearCaptureImageBuffer,
    CaptureSingleImage,
    Extract,                     // -> size, quality, template
    SaveCaptureImageBufferToBMP, // current folder (UTF-16), file name -> (nothing)
    Create,                      // -> handle
    SetParameter,                // parameter, value
    Verify,                      // template 1, size 1, template 2, size 2 -> match flag
};

// A message is never larger than this: a request or reply holds at most two templates and two paths.
inline constexpr std::uint32_t MaiorMensagem = 64 * 1024;

class Escrita
{
public:
    Escrita& U8(std::uint8_t v);
    Escrita& I32(std::int32_t v);
    Escrita& U64(std::uint64_t v);
    Escrita& Texto(std::string_view v);
    const std::string& Corpo() const noexcept { return m_corpo; }
    // The body with its length in front, as it goes over the channel.
    std::string Mensagem() const;

private:
    std::string m_corpo;
};

// Reads a body; a read past its end (or a text longer than what is left) sets Falhou() and gives zeros.
class Leitura
{
public:
    explicit Leitura(std::string_view corpo) noexcept : m_resto(corpo) {}
    // It keeps a view of the body, which must outlive it.
    explicit Leitura(std::string&&) = delete;
    std::uint8_t U8();
    std::int32_t I32();
    std::uint64_t U64();
    std::string Texto();
    bool Falhou() const noexcept { return m_falhou; }
    bool Fim() const noexcept { return m_resto.empty(); }

private:
    std::string_view Bytes(std::size_t n);

    std::string_view m_resto;
    bool m_falhou = false;
};

// A request of its kind alone.
std::string Pede(Pedido p);
// The status in front of every reply: whether the call was made (Status::Falta) and what it returned.
void EscreveStatus(Escrita& e, const Status& s);
Status LeStatus(Leitura& l);
// Handles travel as 64-bit numbers, whatever the width of either side.
void* ComoHandle(std::uint64_t h);
std::uint64_t DoHandle(void* h);

// The length in front of a message; false when it is larger than MaiorMensagem.
bool LeTamanho(const unsigned char (&cabecalho)[4], std::uint32_t& tamanho) noexcept;

} // namespace biometria::hospedeiro
