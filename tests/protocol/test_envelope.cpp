/*
 * Checks the functions that build and read a protocol message against fixed expected values:
 * digests, Base64, accent folding, scrambling, tag reading and text conversion. GeraHash and
 * CodificaDados are tested alone first, then MontaEnvelope is tested as the step that joins them
 * into one message. Accented literals are UTF-8 in this source and go through Cp where
 * Windows-1252 bytes are expected. The tables stream their input into the assertion, so a failure
 * names its row.
 */
#include <gtest/gtest.h>
#include <string>

#include "Envelope.h"
#include "Texto.h"
#include "uBase64.h"

namespace {

// A printable 77-character key: the scrambling vectors below were computed from it independently.
const std::string kChave = "!&+05:?DINSX]bglqv{\"',16;@EJOTY^chmrw|#(-27<AFKPUZ_dinsx}$).38=BGLQV[`ejoty~%";

std::string Cp(const char* utf8)
{
    return texto::Utf8ParaCp1252(utf8);
}

} // namespace

// The two longest inputs cross MD5's 64-byte block: 62 characters plus the padding byte and 8
// length bytes make 71, and 80 characters need a second block by themselves.
TEST(Md5, KnownAnswersOfRfc1321)
{
    const struct
    {
        const char* entrada;
        const char* md5;
    } casos[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Md5Hex(c.entrada), c.md5) << c.entrada;
    }
}

TEST(Base64, KnownAnswersOfRfc4648)
{
    const struct
    {
        const char* bytes;
        const char* base64;
    } casos[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : casos) {
        EXPECT_EQ(uBase64::Codifica(c.bytes), c.base64) << c.bytes;
        // Decodifica returns an optional, and an empty optional never equals a string. The "" row
        // therefore demands a present, empty result, not a refusal.
        EXPECT_EQ(uBase64::Decodifica(c.base64), std::string(c.bytes)) << c.base64;
    }
    // The explicit length 3 keeps the leading zero byte. Bytes 00 FF FE split into the 6-bit
    // values 0, 15, 63, 62, which reach both symbols of the alphabet, '/' and '+'.
    EXPECT_EQ(uBase64::Codifica(std::string("\0\xff\xfe", 3)), "AP/+");
    // Refused in turn: a length that is not a multiple of four, three pads, padding before the
    // end, a character outside the alphabet, and a leading pad.
    for (const char* ruim : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "=Zm9"}) {
        EXPECT_FALSE(uBase64::Decodifica(ruim).has_value()) << ruim;
    }
}

TEST(RemoveAcentos, FoldsExactlyTheTwentyNineCharacters)
{
    // Fourteen lower-case letters, their fourteen capitals and the apostrophe make the
    // twenty-nine. The apostrophe turns into the acute accent, byte 0xB4.
    EXPECT_EQ(RemoveAcentos(Cp("àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ'")), "aaeouaoaeioucuAAEOUAOAEIOUCU\xB4");
    // Other accented letters stay as they are, and so does 0xB4 itself, so text that holds an
    // already replaced apostrophe keeps it.
    const std::string intactos = Cp("èìòùñäëïöÈÌÒÙÑÄËÏÖ ~`\"´ABCxyz019");
    EXPECT_EQ(RemoveAcentos(intactos), intactos);
    // The expected literal is split because 'A' is a hex digit and would be read as part of the
    // \xB4 escape.
    EXPECT_EQ(RemoveAcentos(Cp("Conceição D'Ávila")), "Conceicao D\xB4"
                                                      "Avila");
    EXPECT_EQ(RemoveAcentos(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(GeraHash, DigestOfTheDigestOfTheSelection)
{
    // An empty selection still gets a digest, and it differs from the plain MD5 of "" in the table
    // above because of the second pass.
    EXPECT_EQ(GeraHash("", {1}), "74be16979710d4c4e7c6647856088456");
    EXPECT_EQ(GeraHash("abcdefgh", {1}), "9373623dc0dd547424a3cc3e3e95b635");
    // Steps 1,2 repeating keep positions 0,1,3,4,6,7.
    EXPECT_EQ(GeraHash("abcdefgh", {1, 2}), "92bba557ccc00087f3ccc597ee39d71e");
    // From position 0 the steps 1,2,1,2,1 reach 1, 3, 4, 6 and 7, which picks a, b, d, e, g, h.
    // The next step lands on 9, past the end.
    EXPECT_EQ(GeraHash("abcdefgh", {1, 2}), GeraHash("abdegh", {1}));
    // Position 0 is taken before any step, so one character is selected whatever the steps are.
    EXPECT_EQ(GeraHash("x", {5, 7}), GeraHash("x", {1}));
}

TEST(ConfigProtocolo, ReadsSettingsAndRefusesWhatWouldLoopOrMislead)
{
    const auto c = ConfigProtocolo::DeTextos(kChave, " 3, 1 ,2", "7", "3");
    EXPECT_EQ(c.passos, (std::vector<std::uint32_t>{3, 1, 2}));
    EXPECT_EQ(c.multiplicador, 7u);
    EXPECT_EQ(c.deslocamento, 3u);
    // Empty texts give step 1, multiplier 1 and offset 0, so every character is hashed.
    const auto padrao = ConfigProtocolo::DeTextos("", "", "", "");
    EXPECT_EQ(padrao.passos, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(padrao.multiplicador, 1u);
    EXPECT_EQ(padrao.deslocamento, 0u);
    // A zero step would not advance the selection. It is refused even beside a positive one, as
    // are empty items between commas.
    for (const char* passos : {"0", "1,0", "1,,2", "-1", "a", "1;2", ","}) {
        EXPECT_THROW(ConfigProtocolo::DeTextos("", passos, "", ""), std::invalid_argument) << passos;
    }
    EXPECT_THROW(ConfigProtocolo::DeTextos("", "", "-2", ""), std::invalid_argument);
    EXPECT_THROW(ConfigProtocolo::DeTextos("", "", "", "x"), std::invalid_argument);
}

TEST(CodificaDados, ScramblesWithTheKeySchedule)
{
    const auto c = ConfigProtocolo::DeTextos(kChave, "", "7", "3");
    const std::string payload = "<pesquisa>Conceicao</pesquisa><opcao>%</opcao>";
    const std::string codificado = CodificaDados(payload, c);
    EXPECT_EQ(codificado, "DCMTSC9WLxpPbzdfPRVeN0AnBhJ+BFUgB043UCdXEj4EUzIZBXsfaQZeMhVfbQ==");
    // Payload byte i pairs with key index (7 * i + 3) % 77: byte 0 uses index 3, and byte 11 wraps
    // from 80 back to 3.
    EXPECT_EQ(DecodificaDados(codificado, c), payload);

    // Without a key the payload is only Base64; lengths follow 4 * ceil(n / 3).
    const ConfigProtocolo semChave;
    EXPECT_EQ(CodificaDados("", semChave), "");
    EXPECT_EQ(CodificaDados("a", semChave), "YQ==");
    EXPECT_EQ(CodificaDados("ab", semChave), "YWI=");
    EXPECT_EQ(CodificaDados("abc", semChave).size(), 4u);
    EXPECT_EQ(CodificaDados("abcd", semChave).size(), 8u);

    // A payload byte equal to its key byte becomes a zero byte, encoded like any other.
    const std::string igual(1, kChave[3]);
    // Byte 0 uses key index 7 * 0 + 3 = 3, the very character in the payload.
    EXPECT_EQ(CodificaDados(igual, c), "AA==");
}

// An empty, unclosed or absent field gives "" alike, so the result cannot tell them apart.
TEST(LeTag, ReadsTheFirstFieldInAnyLetterCase)
{
    const struct
    {
        const char* texto;
        const char* nome;
        const char* esperado;
    } casos[] = {
        {"<retorno>100</retorno>", "retorno", "100"},
        {"<RETORNO>100</Retorno>", "retorno", "100"},
        {"<retorno>100</retorno>", "RETORNO", "100"},
        {"<retorno>1</retorno><retorno>2</retorno>", "retorno", "1"},
        {"<retorno></retorno>", "retorno", ""},
        {"</retorno>100<retorno>", "retorno", ""},
        {"<retorno>100", "retorno", ""},
        {"100</retorno>", "retorno", ""},
        {"", "retorno", ""},
        {"<retornos>1</retornos><retorno>2</retorno>", "retorno", "2"},
        {"<dados><pessoa><id>1</id></pessoa></dados>", "pessoa", "<id>1</id>"},
        {"<a><b>x</b></a>", "b", "x"},
        {"<<retorno>>7</retorno>", "retorno", ">7"},
    };
    for (const auto& c : casos) {
        // "retornos" is passed over because '>' must follow the name directly. Inner tags come
        // back as raw text.
        EXPECT_EQ(LeTag(c.texto, c.nome), c.esperado) << c.texto;
    }
}

TEST(LeTag, ConvertsTheFieldToWindows1252)
{
    EXPECT_EQ(LeTag("<nome>Conceição</nome>", "nome"), Cp("Conceição"));
    // The euro sign has a Windows-1252 byte, 0x80. A character without one becomes '?'.
    EXPECT_EQ(LeTag("<nome>\xE2\x82\xAC \xE4\xB8\xAD</nome>", "nome"), "\x80 ?");
}

TEST(MontaEnvelope, JoinsTheEighteenPiecesWithNothingBetween)
{
    const ConfigProtocolo semChave;
    const std::string e = MontaEnvelope({"0002", "LOGIN", "123", "ana"}, "<login>ana</login>", semChave);
    // The hash covers the plain data, before Base64. It is recomputed here, so this test checks
    // its place and leaves its value to the GeraHash test.
    EXPECT_EQ(e, "<versao>0002</versao><comando>LOGIN</comando><documento>123</documento>"
                 "<usuarioautenticado>ana</usuarioautenticado><hash>" +
                     GeraHash("<login>ana</login>", {1}) + "</hash><dados>PGxvZ2luPmFuYTwvbG9naW4+</dados>");
}

TEST(Texto, ConvertsBetweenWindows1252AndUtf8)
{
    EXPECT_EQ(texto::Cp1252ParaUtf8("\x80\xE7\xB4\x81"), "\xE2\x82\xAC\xC3\xA7\xC2\xB4\xC2\x81");
    EXPECT_EQ(texto::Utf8ParaCp1252("\xE2\x82\xAC\xC3\xA7\xC2\xB4"), "\x80\xE7\xB4");
    // Malformed sequences become one '?' each and never swallow the next character.
    EXPECT_EQ(texto::Utf8ParaCp1252("a\xC3"
                                    "b\xFF"
                                    "c\xE2\x82"),
              "a?b?c?");
    std::string todos;
    for (int b = 0; b < 256; ++b) {
        todos.push_back(static_cast<char>(b));
    }
    // The round trip covers all 256 bytes, including zero and unassigned ones such as 0x81, which
    // maps to U+0081.
    EXPECT_EQ(texto::Utf8ParaCp1252(texto::Cp1252ParaUtf8(todos)), todos);
}

TEST(Texto, ReadsSigned32BitIntegers)
{
    const struct
    {
        const char* texto;
        bool hexa;
        bool valido;
        std::int32_t valor;
    } casos[] = {
        {"100", false, true, 100},       {" 100", false, true, 100},
        {"100 ", false, false, 0},       {"-5", false, true, -5},
        {"+7", false, true, 7},          {"", false, false, 0},
        {"-", false, false, 0},          {"2147483647", false, true, 2147483647},
        {"2147483648", false, false, 0}, {"-2147483648", false, true, INT32_MIN},
        {"0x10", false, false, 0},       {"0x10", true, true, 16},
        {"0X1f", true, true, 31},        {"$10", true, true, 16},
        {"$FFFFFFFF", true, true, -1},   {"$100000000", true, false, 0},
        {"yes", true, false, 0},         {"0x", true, false, 0},
        {"-0x10", true, true, -16},
    };
    for (const auto& c : casos) {
        std::int32_t v = 0;
        // The hexa column picks the reader. Hex digits are taken as a 32-bit pattern, so $FFFFFFFF
        // is -1 and $100000000 overflows.
        const bool ok = c.hexa ? texto::LeInteiro32ComHexa(c.texto, v) : texto::LeInteiro32(c.texto, v);
        EXPECT_EQ(ok, c.valido) << c.texto;
        if (ok) {
            EXPECT_EQ(v, c.valor) << c.texto;
        }
    }
}
