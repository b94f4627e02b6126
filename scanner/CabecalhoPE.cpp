#include "CabecalhoPE.h"

#include <array>
#include <cstdio>

#include "ArquivoAberto.h"

namespace biometria {

namespace {

constexpr std::size_t PosicaoDoPonteiroPE = 0x3c;
constexpr std::size_t TamanhoAteAMaquina = 6; // "PE\0\0" and the two bytes of Machine
// Linkers put the PE header within the first few hundred bytes; a pointer beyond this is not a library's.
constexpr std::uint32_t MaiorPonteiroPE = 64 * 1024;

std::uint32_t Le32(std::string_view b, std::size_t i)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 3])) << 24;
}

} // namespace

CabecalhoPE LeCabecalhoPE(std::string_view bytes)
{
    CabecalhoPE c;
    c.estado = EstadoPE::NaoExecutavel;
    if (bytes.size() < PosicaoDoPonteiroPE + 4 || bytes.substr(0, 2) != "MZ") {
        return c;
    }
    const std::uint32_t pe = Le32(bytes, PosicaoDoPonteiroPE);
    if (pe > MaiorPonteiroPE || bytes.size() < pe + TamanhoAteAMaquina ||
        bytes.substr(pe, 4) != std::string_view("PE\0\0", 4)) {
        return c;
    }
    c.maquina = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[pe + 4]) |
                                           static_cast<unsigned char>(bytes[pe + 5]) << 8);
    c.estado = EstadoPE::Lido;
    return c;
}

CabecalhoPE LeCabecalhoPEDoArquivo(const std::string& caminho)
{
    arquivos::Fluxo f(std::fopen(caminho.c_str(), "rb"));
    if (!f) {
        return {};
    }
    std::string bytes(MaiorPonteiroPE + TamanhoAteAMaquina, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f.get()));
    return LeCabecalhoPE(bytes);
}

int BitsDaMaquina(std::uint16_t maquina) noexcept
{
    switch (maquina) {
    case MaquinaX86:
        return 32;
    case MaquinaX64:
        return 64;
    default:
        return 0;
    }
}

std::string NomeDaMaquina(std::uint16_t maquina)
{
    switch (maquina) {
    case MaquinaX86:
        return "32 bits (x86)";
    case MaquinaX64:
        return "64 bits (x64)";
    case MaquinaArm64:
        return "ARM64";
    default: {
        std::array<char, 32> texto{};
        std::snprintf(texto.data(), texto.size(), "máquina 0x%04X", static_cast<unsigned>(maquina));
        return texto.data();
    }
    }
}

} // namespace biometria
