/*
 * Sends each scanner or matcher call one of two ways: straight to an entry point of a library
 * loaded in this process, or as a request to a host process that has the library. Loading settles
 * the way and sets a flag per library, which the calls then test; status and outputs come back in
 * the same form. A library must be loaded first, and the capture and matching calls rely on the
 * handles that GetScannerHandle and Create keep. Calls that set up state go through Prepara, to be
 * repeated for a new host; the others go through PeloHospedeiro.
 */
#include "Biometria.h"

#include <algorithm>
#include <filesystem>

#include "AtendeHospedeiro.h"
#include "EscolhaDaBiblioteca.h"
#include "Plataforma.h"
#include "ProtocoloHospedeiro.h"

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
    // Nothing is cached between calls, so no pointer into a library outlives its unloading in
    // Reinicia.
    Funcao* f = nullptr;
    if (!LoadSymbol(biblioteca, nome, f)) {
        s.falta = Status::Falta::Funcao;
        return s;
    }
    // Outputs come back through the pointers among the arguments. They are written only if this
    // line is reached, which is why callers test Chamou() or Sucesso() before copying them.
    s.codigo = f(argumentos...);
    return s;
}

bool Carrega(Biblioteca& destino, const std::string& caminho, std::string& erro)
{
    // A loaded library wins over `caminho`: asking for a different file changes nothing and leaves
    // `erro` as it was.
    if (destino) {
        return true;
    }
    destino = CarregaBiblioteca(caminho, erro);
    return static_cast<bool>(destino);
}

using hospedeiro::ComoHandle;
using hospedeiro::Escrita;
using hospedeiro::Leitura;
using hospedeiro::Pede;
using hospedeiro::Pedido;

std::string TextoDoTemplate(const BufferTemplate& t)
{
    // The length is given explicitly because a template may hold zero bytes, where a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(t.data()), t.size());
}

} // namespace

Biometria& Biometria::Global()
{
    static Biometria* const unica = new Biometria;
    return *unica;
}

void Biometria::DefinePasta(std::string pasta)
{
    // Caminho joins folder and file name with nothing between them, so the separator has to be
    // there already. Empty stays empty, since Pasta() reads that as the executable's folder.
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
    // With the error code, a folder that cannot be read counts as having no such file instead of
    // throwing.
    std::error_code e;
    return std::filesystem::is_regular_file(aoLado, e) ? aoLado : std::string(arquivo);
}

// Serves both libraries, with `leitor` choosing the fields and file names at each step. A refusal
// and a load in this process both return from the switch; only the host's case goes on to the
// request below it.
bool Biometria::Carrega(bool leitor, std::string& erro)
{
    if (leitor ? LeitorCarregado() : ComparadorCarregado()) {
        return true;
    }
    const char* arquivo = leitor ? ArquivoLeitor : ArquivoComparador;
    const std::string hospedeiro = plataforma::PastaDoExecutavel() + ArquivoHospedeiro;
    std::error_code e;
    // The folder given for the tests comes first, then the system's own order from the program's folder.
    std::vector<std::string> pastas = PastasDeBusca(plataforma::PastaDoExecutavel());
    // With P set, a list of A and B becomes P, A, B. An empty list stays empty even when a folder
    // is set.
    if (!m_pasta.empty() && !pastas.empty()) {
        pastas.insert(pastas.begin(), m_pasta);
    }
    // The width passed is that of this process: 8-byte pointers give 64, 4-byte ones 32. The
    // condition groups as (file exists or factory set), so the host's path is empty only when
    // neither holds.
    EscolhaDaBiblioteca escolha =
        EscolheBiblioteca(arquivo, pastas, static_cast<int>(sizeof(void*) * 8),
                          std::filesystem::is_regular_file(hospedeiro, e) || m_fabrica ? hospedeiro : std::string());
    // Overrides whatever was chosen above, a refusal included, and takes the path from Caminho
    // instead.
    if (leitor ? m_forcaLeitor : m_forcaComparador) {
        escolha.onde = EscolhaDaBiblioteca::Onde::NoHospedeiro;
        escolha.caminho = Caminho(arquivo);
    }
    switch (escolha.onde) {
    case EscolhaDaBiblioteca::Onde::Recusada:
        erro = escolha.erro;
        return false;
    case EscolhaDaBiblioteca::Onde::NoProcesso:
        // The qualified name is needed because the member Carrega hides the free function.
        return biometria::Carrega(leitor ? m_bibliotecaLeitor : m_bibliotecaComparador, Caminho(arquivo), erro);
    case EscolhaDaBiblioteca::Onde::NoHospedeiro:
        break;
    }
    const std::string pedido =
        Escrita()
            .U8(static_cast<std::uint8_t>(leitor ? Pedido::CarregaLeitor : Pedido::CarregaComparador))
            .Texto(escolha.caminho)
            .Corpo();
    std::string resposta;
    if (!Conecta() || !Troca(pedido, resposta, m_limites.resposta)) {
        erro = m_falhaDoHospedeiro;
        return false;
    }
    Leitura l(resposta);
    // The fields come in the order Atende writes them: success byte, error text, origin. One
    // Falhou() check after the last covers all three.
    const bool ok = l.U8() != 0;
    const std::string texto = l.Texto();
    const std::string origem = l.Texto();
    if (l.Falhou()) {
        erro = m_falhaDoHospedeiro = std::string(ArquivoHospedeiro) + " deu uma resposta ilegível";
        // After a reply that cannot be read, the channel is dropped so that the next call begins
        // with a new host.
        m_canal.reset();
        return false;
    }
    // The flag and the paths are set only past this point, so a failed load still counts as not
    // loaded and can be tried again.
    if (!ok) {
        erro = texto;
        return false;
    }
    (leitor ? m_leitorNoHospedeiro : m_comparadorNoHospedeiro) = true;
    (leitor ? m_arquivoLeitorNoHospedeiro : m_arquivoComparadorNoHospedeiro) = escolha.caminho;
    (leitor ? m_origemLeitorNoHospedeiro : m_origemComparadorNoHospedeiro) = origem;
    return true;
}

bool Biometria::CarregaLeitor(std::string& erro)
{
    return Carrega(true, erro);
}

bool Biometria::CarregaComparador(std::string& erro)
{
    return Carrega(false, erro);
}

bool Biometria::CarregaArquivoDoLeitor(const std::string& caminho, std::string& erro)
{
    return biometria::Carrega(m_bibliotecaLeitor, caminho, erro);
}

bool Biometria::CarregaArquivoDoComparador(const std::string& caminho, std::string& erro)
{
    return biometria::Carrega(m_bibliotecaComparador, caminho, erro);
}

std::string Biometria::OrigemDoLeitor() const
{
    // A library in the host has no owner in this process to ask, so the origin it reported at load
    // time is returned.
    return m_leitorNoHospedeiro ? m_origemLeitorNoHospedeiro : ArquivoDaBiblioteca(m_bibliotecaLeitor);
}

std::string Biometria::OrigemDoComparador() const
{
    return m_comparadorNoHospedeiro ? m_origemComparadorNoHospedeiro : ArquivoDaBiblioteca(m_bibliotecaComparador);
}

Status Biometria::Init()
{
    if (m_leitorNoHospedeiro) {
        std::string r;
        return Prepara(Pede(Pedido::Init), r);
    }
    return Chama<UFS_Init_t>(m_bibliotecaLeitor, "UFS_Init");
}

Status Biometria::GetScannerNumber(int& numero)
{
    if (m_leitorNoHospedeiro) {
        std::string r;
        const Status s = Prepara(Pede(Pedido::GetScannerNumber), r);
        // Chamou() is enough here: the number is taken even with a non-zero status. When the call
        // was not made, the caller's value stays.
        if (s.Chamou()) {
            Leitura l(r);
            numero = l.I32();
        }
        return s;
    }
    int n = 0;
    const Status s = Chama<UFS_GetScannerNumber_t>(m_bibliotecaLeitor, "UFS_GetScannerNumber", &n);
    if (s.Chamou()) {
        numero = n;
    }
    return s;
}

Status Biometria::GetScannerHandle(int indice)
{
    if (m_leitorNoHospedeiro) {
        std::string r;
        const Status s =
            Prepara(Escrita().U8(static_cast<std::uint8_t>(Pedido::GetScannerHandle)).I32(indice).Corpo(), r);
        if (s.Sucesso()) {
            Leitura l(r);
            // The value belongs to the host's process. Later requests do not carry it, because the
            // host's own Biometria keeps the handle and uses it there.
            m_leitor = ComoHandle(l.U64());
        }
        return s;
    }
    // A local receives the handle so that a failed call cannot overwrite the one already held.
    void* h = nullptr;
    const Status s = Chama<UFS_GetScannerHandle_t>(m_bibliotecaLeitor, "UFS_GetScannerHandle", indice, &h);
    if (s.Sucesso()) {
        m_leitor = h;
    }
    return s;
}

Status Biometria::ClearCaptureImageBuffer()
{
    if (m_leitorNoHospedeiro) {
        std::string r;
        // Not noted as preparation: it acts on the current image, which a new host would not have.
        return PeloHospedeiro(Pede(Pedido::ClearCaptureImageBuffer), r, m_limites.resposta);
    }
    return Chama<UFS_ClearCaptureImageBuffer_t>(m_bibliotecaLeitor, "UFS_ClearCaptureImageBuffer", m_leitor);
}

Status Biometria::CaptureSingleImage()
{
    if (m_leitorNoHospedeiro) {
        std::string r;
        // The wait for the finger is added to the usual allowance: 20000 + 5000 = 25000 ms by
        // default.
        return PeloHospedeiro(Pede(Pedido::CaptureSingleImage), r, m_limites.captura + m_limites.resposta);
    }
    return Chama<UFS_CaptureSingleImage_t>(m_bibliotecaLeitor, "UFS_CaptureSingleImage", m_leitor);
}

Status Biometria::Extract(BufferTemplate& buffer, int& tamanho, int& qualidade)
{
    // Done before either way is tried, so a failed call cannot leave an earlier template in the
    // buffer.
    buffer.fill(0);
    if (m_leitorNoHospedeiro) {
        std::string r;
        const Status s = PeloHospedeiro(Pede(Pedido::Extract), r, m_limites.resposta);
        if (s.Chamou()) {
            Leitura l(r);
            tamanho = l.I32();
            qualidade = l.I32();
            const std::string t = l.Texto();
            // Bounded by both sizes, so a reply of another length can neither overrun the buffer
            // nor be read past its end.
            std::copy_n(t.begin(), std::min(t.size(), buffer.size()), buffer.begin());
        }
        return s;
    }
    int t = 0;
    int q = 0;
    const Status s = Chama<UFS_Extract_t>(m_bibliotecaLeitor, "UFS_Extract", m_leitor, buffer.data(), &t, &q);
    if (s.Chamou()) {
        tamanho = t;
        qualidade = q;
    }
    return s;
}

Status Biometria::SaveCaptureImageBufferToBMP(const std::string& arquivo)
{
    if (m_leitorNoHospedeiro) {
        std::string r;
        // The host has a current folder of its own, so this process's folder goes along to give a
        // relative file name its meaning.
        return PeloHospedeiro(Escrita()
                                  .U8(static_cast<std::uint8_t>(Pedido::SaveCaptureImageBufferToBMP))
                                  .Texto(hospedeiro::PastaAtual())
                                  .Texto(arquivo)
                                  .Corpo(),
                              r, m_limites.resposta);
    }
    return Chama<UFS_SaveCaptureImageBufferToBMP_t>(m_bibliotecaLeitor, "UFS_SaveCaptureImageBufferToBMP", m_leitor,
                                                    arquivo.c_str());
}

Status Biometria::Create()
{
    if (m_comparadorNoHospedeiro) {
        std::string r;
        const Status s = Prepara(Pede(Pedido::Create), r);
        // Unlike GetScannerHandle, a non-zero status still replaces the handle held; only a call
        // that was not made leaves it alone.
        if (s.Chamou()) {
            Leitura l(r);
            m_comparador = ComoHandle(l.U64());
        }
        return s;
    }
    void* h = nullptr;
    const Status s = Chama<UFM_Create_t>(m_bibliotecaComparador, "UFM_Create", &h);
    if (s.Chamou()) {
        m_comparador = h;
    }
    return s;
}

Status Biometria::SetParameter(int parametro, int valor)
{
    if (m_comparadorNoHospedeiro) {
        std::string r;
        return Prepara(Escrita().U8(static_cast<std::uint8_t>(Pedido::SetParameter)).I32(parametro).I32(valor).Corpo(),
                       r);
    }
    // The library takes the value by address. It points at this function's own copy, which is gone
    // once the call returns.
    return Chama<UFM_SetParameter_t>(m_bibliotecaComparador, "UFM_SetParameter", m_comparador, parametro,
                                     static_cast<void*>(&valor));
}

Status Biometria::Verify(const BufferTemplate& t1, int tamanho1, const BufferTemplate& t2, int tamanho2, int& confere)
{
    if (m_comparadorNoHospedeiro) {
        std::string r;
        // Both templates are sent whole, 1024 bytes each, whatever their sizes say; the order has
        // to match the reads in Atende.
        const Status s = PeloHospedeiro(Escrita()
                                            .U8(static_cast<std::uint8_t>(Pedido::Verify))
                                            .Texto(TextoDoTemplate(t1))
                                            .I32(tamanho1)
                                            .Texto(TextoDoTemplate(t2))
                                            .I32(tamanho2)
                                            .Corpo(),
                                        r, m_limites.resposta);
        // On any other status `confere` keeps the caller's value, so the status must be checked
        // before it is read as a match or a mismatch.
        if (s.Sucesso()) {
            Leitura l(r);
            confere = l.I32();
        }
        return s;
    }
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
    // The handles belong to the libraries unloaded just below, so they must not outlive them.
    m_leitor = nullptr;
    m_comparador = nullptr;
    m_bibliotecaLeitor.reset();
    m_bibliotecaComparador.reset();
    m_pasta.clear();
    m_canal.reset();
    m_fabrica = nullptr;
    // Back to the defaults of 5000 ms and 20000 ms.
    m_limites = {};
    m_leitorNoHospedeiro = m_comparadorNoHospedeiro = false;
    m_arquivoLeitorNoHospedeiro.clear();
    m_arquivoComparadorNoHospedeiro.clear();
    m_origemLeitorNoHospedeiro.clear();
    m_origemComparadorNoHospedeiro.clear();
    // Left in place, these calls would be repeated to the next host as if they were part of the
    // new run.
    m_preparacao.clear();
    m_falhaDoHospedeiro.clear();
    m_forcaLeitor = m_forcaComparador = false;
}

} // namespace biometria
