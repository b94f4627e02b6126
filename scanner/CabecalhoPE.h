#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The width of a Windows library read from its file before it is loaded: a 64-bit process cannot load a 32-bit DLL
// (and the reverse), and the system's own text for that ("não é um aplicativo Win32 válido") names neither the file
// nor the width. Only the MZ header, its pointer to the PE header and the Machine field are read.
namespace biometria {

enum class EstadoPE {
    Lido,         // `maquina` holds the Machine field
    SemArquivo,   // the file cannot be opened
    NaoExecutavel // no MZ header, no PE signature where the MZ header points, or the file ends before the field
};

struct CabecalhoPE
{
    EstadoPE estado = EstadoPE::SemArquivo;
    std::uint16_t maquina = 0;
};

inline constexpr std::uint16_t MaquinaX86 = 0x014c;
inline constexpr std::uint16_t MaquinaX64 = 0x8664;
inline constexpr std::uint16_t MaquinaArm64 = 0xaa64;

// Reads the header from the first bytes of a file (as many as `bytes` holds).
CabecalhoPE LeCabecalhoPE(std::string_view bytes);
// Reads the header from the file at `caminho` (a narrow path, in the system's encoding on Windows).
CabecalhoPE LeCabecalhoPEDoArquivo(const std::string& caminho);

// 32 or 64 for the x86 machines; 0 for any other.
int BitsDaMaquina(std::uint16_t maquina) noexcept;
// How the machine is named to the operator: "32 bits (x86)", "64 bits (x64)", "ARM64", or the number.
std::string NomeDaMaquina(std::uint16_t maquina);

} // namespace biometria
