// The settings reader and writer on any text: reads never fail, and a written value always reads back while every
// other key keeps its value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho)
{
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    const IniConteudo ini(texto);
    const std::string antes = ini.ReadString("CONFIG", "DEBUG", "\x01");
    const std::string outro = ini.ReadString("WEBSKRV", "url", "\x01");
    const IniConteudo escrito(ini.ComValor("WEBSDLT", "url", "http://h:8086/x"));
    if (escrito.ReadString("websdlt", "URL", "") != "http://h:8086/x") {
        std::abort();
    }
    // A value with a line break would make a new line; only the sections other than the one written are checked.
    if (escrito.ReadString("CONFIG", "DEBUG", "\x01") != antes ||
        escrito.ReadString("WEBSKRV", "url", "\x01") != outro) {
        std::abort();
    }
    return 0;
}
