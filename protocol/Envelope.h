#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command envelope shared by the client and the reference server: accent folding, the digest, the payload
// scrambling and the tagged-text reader. Texts are Windows-1252 unless a name says otherwise.

// Values shared with the server; a client talks only to a server that holds the same ones.
struct ConfigProtocolo
{
    std::string chave;                    // payload key; empty means no scrambling
    std::vector<std::uint32_t> passos{1}; // the digest's cycle of step sizes
    std::uint32_t multiplicador = 1;
    std::uint32_t deslocamento = 0;

    // Builds the values from their settings texts (empty text: the default). Throws std::invalid_argument with a
    // message naming the setting when one is not usable.
    static ConfigProtocolo DeTextos(std::string chave, std::string_view passos, std::string_view multiplicador,
                                    std::string_view deslocamento);
};

// The 29 folds of the client, byte for byte; the length never changes.
std::string RemoveAcentos(std::string_view texto);

// MD5 hex of the MD5 hex of the characters that the step cycle selects.
std::string GeraHash(std::string_view dobrado, const std::vector<std::uint32_t>& passos);

// 32 lower-case hexadecimal digits of the MD5 of the bytes.
std::string Md5Hex(std::string_view bytes);

// Scrambles with the key schedule, then Base64.
std::string CodificaDados(std::string_view dobrado, const ConfigProtocolo& config);

// The server's reverse of CodificaDados; nothing for text that is not Base64.
std::optional<std::string> DecodificaDados(std::string_view base64, const ConfigProtocolo& config);

// The content of the first field of that name, tags matched in any ASCII letter case, as a view into the text
// itself (empty when the field is absent, empty, or closed before it opens). No copy of the text is made.
std::string_view LeTagBruto(std::string_view texto, std::string_view nome) noexcept;

// LeTagBruto of a UTF-8 reply, converted to Windows-1252 ('?' for characters it lacks).
std::string LeTag(std::string_view respostaUtf8, std::string_view nome);

struct CamposEnvelope
{
    std::string versao;
    std::string comando;
    std::string documento;
    std::string usuario;
};

// The eighteen pieces of the request envelope around an already folded payload.
std::string MontaEnvelope(const CamposEnvelope& campos, std::string_view dobrado, const ConfigProtocolo& config);
