#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BibliotecaDinamica.h"
#include "CanalHospedeiro.h"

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

// How long a call through leitor32.exe may take before the host is taken for hung and ended: `resposta` for every
// call, and `captura` on top of it for UFS_CaptureSingleImage, which waits for the finger.
struct LimitesDoHospedeiro
{
    std::chrono::milliseconds resposta{5000};
    std::chrono::milliseconds captura{20000};
};

// The program-wide scanner state: both libraries, the scanner handle and the matcher handle. Once loaded they are
// held until the program ends; nothing is released before then. On Windows a library of the other width is either
// served by leitor32.exe, a process of its width started once per run (32-bit libraries under the 64-bit client),
// or refused with a message; the calls are the same either way. A host that dies or hangs fails that call as a
// library that is not loaded does; the next call starts a new host and takes it through the preparation again.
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

    // Load the scanner library and the matcher library. On failure `erro` holds the system's text for the error,
    // or why a library of the wrong width was refused. Loading one that is already loaded succeeds at once.
    bool CarregaLeitor(std::string& erro);
    bool CarregaComparador(std::string& erro);
    // The same for a given file, in this process: what leitor32.exe runs for the binding.
    bool CarregaArquivoDoLeitor(const std::string& caminho, std::string& erro);
    bool CarregaArquivoDoComparador(const std::string& caminho, std::string& erro);
    bool LeitorCarregado() const noexcept { return m_bibliotecaLeitor || m_leitorNoHospedeiro; }
    bool ComparadorCarregado() const noexcept { return m_bibliotecaComparador || m_comparadorNoHospedeiro; }
    // The files they came from; empty while not loaded.
    std::string OrigemDoLeitor() const;
    std::string OrigemDoComparador() const;
    // Whether leitor32.exe serves them.
    bool LeitorNoHospedeiro() const noexcept { return m_leitorNoHospedeiro; }
    bool ComparadorNoHospedeiro() const noexcept { return m_comparadorNoHospedeiro; }
    // Why the last call through the host failed (it died, hung, or a new one could not be prepared); empty when
    // none did, or once a call went through again.
    const std::string& FalhaDoHospedeiro() const noexcept { return m_falhaDoHospedeiro; }
    void DefineLimites(LimitesDoHospedeiro limites) noexcept { m_limites = limites; }
    // Tests only: how a host is started (leitor32.exe beside the program by default), and which libraries go to
    // the host whatever their width (also where no header is read, off Windows).
    void DefineFabricaDeCanal(hospedeiro::FabricaDeCanal fabrica);
    void ForcaHospedeiro(bool leitor, bool comparador);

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

    // Tests only: unloads both libraries, ends the host and forgets both handles, the folder and the limits.
    void Reinicia();

private:
    std::string Caminho(const char* arquivo) const;
    bool Carrega(bool leitor, std::string& erro);
    // One call through the host, started (and prepared again) first when there is none.
    Status PeloHospedeiro(const std::string& pedido, std::string& resposta, std::chrono::milliseconds limite);
    bool Troca(const std::string& pedido, std::string& resposta, std::chrono::milliseconds limite);
    bool IniciaHospedeiro();
    // A channel to a host that has the libraries and the preparation of the run: the one there is, or a new one.
    bool Conecta();
    // A preparation call through the host, noted when it reached the library: a new host is sent the same, in order.
    Status Prepara(const std::string& pedido, std::string& resposta);

    std::string m_pasta;
    Biblioteca m_bibliotecaLeitor;
    Biblioteca m_bibliotecaComparador;
    void* m_leitor = nullptr;
    void* m_comparador = nullptr;

    bool m_leitorNoHospedeiro = false;
    bool m_comparadorNoHospedeiro = false;
    std::string m_arquivoLeitorNoHospedeiro;
    std::string m_arquivoComparadorNoHospedeiro;
    std::string m_origemLeitorNoHospedeiro;
    std::string m_origemComparadorNoHospedeiro;
    std::unique_ptr<hospedeiro::Canal> m_canal;
    hospedeiro::FabricaDeCanal m_fabrica;
    LimitesDoHospedeiro m_limites;
    struct Anotada
    {
        std::string pedido;
        Status status;
    };
    std::vector<Anotada> m_preparacao;
    std::string m_falhaDoHospedeiro;
    bool m_forcaLeitor = false;
    bool m_forcaComparador = false;
};

} // namespace biometria
