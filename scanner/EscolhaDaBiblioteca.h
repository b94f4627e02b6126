#pragma once

#include <string>
#include <vector>

// Where a vendor library is loaded: in this process when its width is ours, in leitor32.exe (a process of its own
// width, beside the program) when it is 32-bit and we are not, refused with a message that names the file, its width
// and what to install otherwise.
namespace biometria {

// The host of 32-bit libraries, beside the program.
inline constexpr const char* ArquivoHospedeiro = "leitor32.exe";

struct EscolhaDaBiblioteca
{
    enum class Onde { NoProcesso, NoHospedeiro, Recusada };

    Onde onde = Onde::NoProcesso;
    std::string caminho; // NoHospedeiro: the file the search found
    std::string erro;    // Recusada: the message, in UTF-8
};

// The folders searched for a library given by bare name, in the system's order and without the current folder:
// `pastaPrograma` (ending in a separator), the system's folders, then the absolute folders on PATH. On Windows the
// 32-bit system folder (SysWOW64) follows the 64-bit one: a 32-bit driver package puts its libraries there, where
// only a 32-bit process, the host, can load them. Empty elsewhere: the binding reads no header there.
std::vector<std::string> PastasDeBusca(const std::string& pastaPrograma);

// Chooses for the library `arquivo` (a bare file name), the first file of that name in `pastas` deciding. With none
// found, NoProcesso: the system's load then fails with its own text. `bitsDoProcesso` is 32 or 64; `hospedeiro` is
// the host's full path when it is installed, empty when it is not.
EscolhaDaBiblioteca EscolheBiblioteca(const char* arquivo, const std::vector<std::string>& pastas, int bitsDoProcesso,
                                      const std::string& hospedeiro);

} // namespace biometria
