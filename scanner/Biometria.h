#pragma once

#include <array>
#include <string>

#include "BibliotecaDinamica.h"

// The calling convention of the scanner and matcher libraries: the Windows API one on Windows, the platform's
// default elsewhere.
#ifdef _WIN32
#define UF_API __stdcall
#else
#define UF_API
#endif

// The binding of the scanner library (UFScanner) and the matcher library (UFMatcher). The entry points are
// looked up by name at every call, so a library that lacks one still serves every other.
namespace biometria {

inline constexpr int TamanhoTemplate = 1024;
using BufferTemplate = std::array<unsigned char, TamanhoTemplate>;

// The library file names, looked for beside the executable first and then along the system's search without the
// current folder (CarregaBiblioteca).
#ifdef _WIN32
inline constexpr const char* ArquivoLeitor = "UFScanner.dll";
inline constexpr const char* ArquivoComparador = "UFMatcher.dll";
#else
inline constexpr const char* ArquivoLeitor = "libUFScanner.so";
inline constexpr const char* ArquivoComparador = "libUFMatcher.so";
#endif

// The outcome of one library call.
struct Status
{
    enum class Falta { Nenhuma, Biblioteca, Funcao };

    Falta falta = Falta::Nenhuma; // Biblioteca: not loaded; Funcao: the entry point is missing; neither was called
    int codigo = 0;               // what the entry point returned, when it was called

    bool Chamou() const noexcept { return falta == Falta::Nenhuma; }
    bool SemBiblioteca() const noexcept { return falta == Falta::Biblioteca; }
    bool SemFuncao() const noexcept { return falta == Falta::Funcao; }
    bool Sucesso() const noexcept { return Chamou() && codigo == 0; }
};

// The program-wide scanner state: both libraries, the scanner handle and the matcher handle. Once loaded they are
// held until the program ends; nothing is released before then.
class Biometria
{
public:
    // The one instance of the run. It is never destroyed, so the libraries stay loaded while anything may still
    // call into them.
    static Biometria& Global();

    Biometria() = default;
    Biometria(const Biometria&) = delete;
    Biometria& operator=(const Biometria&) = delete;

    // The folder searched before the system's library path; empty (the default) means the executable's folder.
    void DefinePasta(std::string pasta);
    std::string Pasta() const;

    // Load the scanner library and the matcher library. On failure `erro` holds the system's text for the error.
    // Loading one that is already loaded succeeds at once.
    bool CarregaLeitor(std::string& erro);
    bool CarregaComparador(std::string& erro);
    bool LeitorCarregado() const noexcept { return static_cast<bool>(m_bibliotecaLeitor); }
    bool ComparadorCarregado() const noexcept { return static_cast<bool>(m_bibliotecaComparador); }
    // The files they came from; empty while not loaded.
    std::string OrigemDoLeitor() const { return ArquivoDaBiblioteca(m_bibliotecaLeitor); }
    std::string OrigemDoComparador() const { return ArquivoDaBiblioteca(m_bibliotecaComparador); }

    // Scanner library.
    Status Init();
    Status GetScannerNumber(int& numero);
    Status GetScannerHandle(int indice); // on status 0 the handle becomes Leitor()
    Status ClearCaptureImageBuffer();
    Status CaptureSingleImage(); // blocks until the library ends the capture
    // `buffer` is zeroed first; the library writes the template, its size and the quality (0 to 100).
    Status Extract(BufferTemplate& buffer, int& tamanho, int& qualidade);
    Status SaveCaptureImageBufferToBMP(const std::string& arquivo);

    // Matcher library.
    Status Create(); // the handle becomes Comparador() whatever the status
    Status SetParameter(int parametro, int valor);
    // `confere` is set only when the call returns status 0: non-zero when the templates match.
    Status Verify(const BufferTemplate& t1, int tamanho1, const BufferTemplate& t2, int tamanho2, int& confere);

    void* Leitor() const noexcept { return m_leitor; }
    void* Comparador() const noexcept { return m_comparador; }

    // Tests only: unloads both libraries and forgets both handles and the folder.
    void Reinicia();

private:
    std::string Caminho(const char* arquivo) const;

    std::string m_pasta;
    Biblioteca m_bibliotecaLeitor;
    Biblioteca m_bibliotecaComparador;
    void* m_leitor = nullptr;
    void* m_comparador = nullptr;
};

} // namespace biometria
