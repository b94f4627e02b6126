/*
 * Forwards each scanner and matcher operation to an entry point looked up by name in one of two
 * dynamically loaded libraries, and reports a missing library or entry point as a Status. Every
 * call goes through Chama; the methods around it supply the stored handle and decide when outputs
 * reach the caller. The order matters: load the libraries, then Init and GetScannerHandle before
 * any capture, and Create before SetParameter and Verify. A handle not yet obtained is passed on
 * as null.
 */
#include "Biometria.h"

#include <filesystem>

#include "Plataforma.h"

namespace biometria {

namespace {

// The entry points as the libraries export them.
using UFS_Init_t = int UF_API();
using UFS_GetScannerNumber_t = int UF_API(int*);
using UFS_GetScannerHandle_t = int UF_API(int, void**);
using UFS_ClearCaptureImageBuffer_t = int UF_API(void*);
using UFS_CaptureSingleImage_t = int UF_API(void*);
using UFS_Extract_t = int UF_API(void*, unsigned char*, int*, int*);
using UFS_SaveCaptureImageBufferToBMP_t = int UF_API(void*, const char*);
using UFM_Create_t = int UF_API(void**);
using UFM_SetParameter_t = int UF_API(void*, int, void*);
using UFM_Verify_t = int UF_API(void*, const unsigned char*, int, const unsigned char*, int, int*);

// Looks the entry point up in `biblioteca` and calls it, or says why it could not.
template <typename Funcao, typename... Argumentos>
Status Chama(const Biblioteca& biblioteca, const char* nome, Argumentos... argumentos)
{
    Status s;
    if (!biblioteca) {
        s.falta = Status::Falta::Biblioteca;
        return s;
    }
    Funcao* f = nullptr;
    // Nothing is cached between calls, so no function pointer outlives the library after Reinicia.
    if (!LoadSymbol(biblioteca, nome, f)) {
        s.falta = Status::Falta::Funcao;
        return s;
    }
    // Funcao carries UF_API, so the call uses the libraries' own convention; a signature that
    // differs from the exported one would compile and then misread its arguments.
    s.codigo = f(argumentos...);
    return s;
}

// A library already held is kept even if DefinePasta has changed the folder since. After a failure
// destino stays empty, so a later call tries again.
bool Carrega(Biblioteca& destino, const std::string& caminho, std::string& erro)
{
    if (destino) {
        return true;
    }
    destino = CarregaBiblioteca(caminho, erro);
    return static_cast<bool>(destino);
}

} // namespace

Biometria& Biometria::Global()
{
    // The static is a plain pointer, so no destructor runs at exit, and the language has it
    // initialised once even when threads race to the first call.
    static Biometria* const unica = new Biometria;
    return *unica;
}

void Biometria::DefinePasta(std::string pasta)
{
    // Empty must stay empty, as Pasta takes it to mean the executable's folder. Otherwise the
    // closing separator lets Caminho simply append the file name.
    m_pasta = pasta.empty() ? std::string() : plataforma::ComSeparadorFinal(std::move(pasta));
}

std::string Biometria::Pasta() const
{
    return m_pasta.empty() ? plataforma::PastaDoExecutavel() : m_pasta;
}

std::string Biometria::Caminho(const char* arquivo) const
{
    // A file beside the executable wins, and its own load error is the one reported; only when there is none
    // does the bare name go to the system's search.
    const std::string aoLado = Pasta() + arquivo;
    std::error_code e;
    // With the error code, a folder that cannot be read counts as having no such file instead of
    // throwing.
    return std::filesystem::is_regular_file(aoLado, e) ? aoLado : std::string(arquivo);
}

bool Biometria::CarregaLeitor(std::string& erro)
{
    return Carrega(m_bibliotecaLeitor, Caminho(ArquivoLeitor), erro);
}

bool Biometria::CarregaComparador(std::string& erro)
{
    return Carrega(m_bibliotecaComparador, Caminho(ArquivoComparador), erro);
}

Status Biometria::Init()
{
    return Chama<UFS_Init_t>(m_bibliotecaLeitor, "UFS_Init");
}

Status Biometria::GetScannerNumber(int& numero)
{
    int n = 0;
    const Status s = Chama<UFS_GetScannerNumber_t>(m_bibliotecaLeitor, "UFS_GetScannerNumber", &n);
    // Tests for the call, not for success: with a failing status numero still receives n, which is
    // 0 if the library wrote nothing.
    if (s.Chamou()) {
        numero = n;
    }
    return s;
}

Status Biometria::GetScannerHandle(int indice)
{
    void* h = nullptr;
    const Status s = Chama<UFS_GetScannerHandle_t>(m_bibliotecaLeitor, "UFS_GetScannerHandle", indice, &h);
    // A failed call keeps the handle obtained earlier.
    if (s.Sucesso()) {
        m_leitor = h;
    }
    return s;
}

Status Biometria::ClearCaptureImageBuffer()
{
    return Chama<UFS_ClearCaptureImageBuffer_t>(m_bibliotecaLeitor, "UFS_ClearCaptureImageBuffer", m_leitor);
}

Status Biometria::CaptureSingleImage()
{
    return Chama<UFS_CaptureSingleImage_t>(m_bibliotecaLeitor, "UFS_CaptureSingleImage", m_leitor);
}

Status Biometria::Extract(BufferTemplate& buffer, int& tamanho, int& qualidade)
{
    // Clears what an earlier read left, so the bytes after a shorter template are zeros and the
    // buffer can be compared at its full size.
    buffer.fill(0);
    int t = 0;
    int q = 0;
    const Status s = Chama<UFS_Extract_t>(m_bibliotecaLeitor, "UFS_Extract", m_leitor, buffer.data(), &t, &q);
    // If the library refuses the extraction without writing, the caller sees size 0 and quality 0;
    // if it was never called, the caller's values stay.
    if (s.Chamou()) {
        tamanho = t;
        qualidade = q;
    }
    return s;
}

Status Biometria::SaveCaptureImageBufferToBMP(const std::string& arquivo)
{
    return Chama<UFS_SaveCaptureImageBufferToBMP_t>(m_bibliotecaLeitor, "UFS_SaveCaptureImageBufferToBMP", m_leitor,
                                                    arquivo.c_str());
}

Status Biometria::Create()
{
    void* h = nullptr;
    const Status s = Chama<UFM_Create_t>(m_bibliotecaComparador, "UFM_Create", &h);
    // Unlike the scanner handle, this one is replaced on a failing status too, possibly by null.
    if (s.Chamou()) {
        m_comparador = h;
    }
    return s;
}

Status Biometria::SetParameter(int parametro, int valor)
{
    // The library receives the address of this method's own parameter, which is good only until
    // the call returns.
    return Chama<UFM_SetParameter_t>(m_bibliotecaComparador, "UFM_SetParameter", m_comparador, parametro,
                                     static_cast<void*>(&valor));
}

Status Biometria::Verify(const BufferTemplate& t1, int tamanho1, const BufferTemplate& t2, int tamanho2, int& confere)
{
    int c = 0;
    const Status s = Chama<UFM_Verify_t>(m_bibliotecaComparador, "UFM_Verify", m_comparador, t1.data(), tamanho1,
                                         t2.data(), tamanho2, &c);
    if (s.Sucesso()) {
        confere = c;
    }
    return s;
}

void Biometria::Reinicia()
{
    // The handles go together with the libraries that issued them: kept past the unload, they
    // could point into memory that is no longer mapped.
    m_leitor = nullptr;
    m_comparador = nullptr;
    m_bibliotecaLeitor.reset();
    m_bibliotecaComparador.reset();
    m_pasta.clear();
}

} // namespace biometria
