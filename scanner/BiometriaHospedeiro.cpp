// The binding's side of leitor32.exe: starting a host, and a new one after a failure, taken through the run's
// preparation again.
#include <string>

#include "Biometria.h"
#include "EscolhaDaBiblioteca.h"
#include "Plataforma.h"
#include "ProtocoloHospedeiro.h"

namespace biometria {

namespace {

using hospedeiro::ComoHandle;
using hospedeiro::Escrita;
using hospedeiro::Leitura;
using hospedeiro::LeStatus;
using hospedeiro::Pedido;

Pedido TipoDo(const std::string& pedido)
{
    return static_cast<Pedido>(pedido.empty() ? 0 : static_cast<unsigned char>(pedido[0]));
}

const char* NomeDo(Pedido p)
{
    switch (p) {
    case Pedido::CarregaLeitor:
        return ArquivoLeitor;
    case Pedido::CarregaComparador:
        return ArquivoComparador;
    case Pedido::Init:
        return "UFS_Init";
    case Pedido::GetScannerNumber:
        return "UFS_GetScannerNumber";
    case Pedido::GetScannerHandle:
        return "UFS_GetScannerHandle";
    case Pedido::ClearCaptureImageBuffer:
        return "UFS_ClearCaptureImageBuffer";
    case Pedido::CaptureSingleImage:
        return "UFS_CaptureSingleImage";
    case Pedido::Extract:
        return "UFS_Extract";
    case Pedido::SaveCaptureImageBufferToBMP:
        return "UFS_SaveCaptureImageBufferToBMP";
    case Pedido::Create:
        return "UFM_Create";
    case Pedido::SetParameter:
        return "UFM_SetParameter";
    case Pedido::Verify:
        return "UFM_Verify";
    }
    return "?";
}

} // namespace

void Biometria::DefineFabricaDeCanal(hospedeiro::FabricaDeCanal fabrica)
{
    m_fabrica = std::move(fabrica);
}

void Biometria::ForcaHospedeiro(bool leitor, bool comparador)
{
    m_forcaLeitor = leitor;
    m_forcaComparador = comparador;
}

bool Biometria::Troca(const std::string& pedido, std::string& resposta, std::chrono::milliseconds limite)
{
    std::string erro;
    if (m_canal->Troca(pedido, resposta, limite, erro)) {
        return true;
    }
    m_canal.reset();
    m_falhaDoHospedeiro = std::string(ArquivoHospedeiro) + " " + erro + " em " + NomeDo(TipoDo(pedido)) +
                          "; a próxima chamada inicia outro";
    return false;
}

bool Biometria::IniciaHospedeiro()
{
    std::string erro;
    m_canal = m_fabrica ? m_fabrica(erro)
                        : hospedeiro::IniciaHospedeiro(plataforma::PastaDoExecutavel() + ArquivoHospedeiro, erro);
    if (!m_canal) {
        m_falhaDoHospedeiro = std::string(ArquivoHospedeiro) + " não iniciou: " + erro;
        return false;
    }
    return true;
}

bool Biometria::Conecta()
{
    if (m_canal) {
        return true;
    }
    // A new host: the libraries again, then every preparation call of the run, each with the status it gave
    // before, so that the handles the dialog holds have their like there.
    if (!IniciaHospedeiro()) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        const bool leitor = i == 0;
        if (!(leitor ? m_leitorNoHospedeiro : m_comparadorNoHospedeiro)) {
            continue;
        }
        const std::string carga =
            Escrita()
                .U8(static_cast<std::uint8_t>(leitor ? Pedido::CarregaLeitor : Pedido::CarregaComparador))
                .Texto(leitor ? m_arquivoLeitorNoHospedeiro : m_arquivoComparadorNoHospedeiro)
                .Corpo();
        std::string r;
        if (!Troca(carga, r, m_limites.resposta)) {
            return false;
        }
        Leitura l(r);
        if (l.U8() == 0) {
            m_falhaDoHospedeiro = std::string(ArquivoHospedeiro) + " novo não carregou " +
                                  (leitor ? ArquivoLeitor : ArquivoComparador) + ": " + l.Texto();
            m_canal.reset();
            return false;
        }
    }
    for (const Anotada& a : m_preparacao) {
        std::string r;
        if (!Troca(a.pedido, r, m_limites.resposta)) {
            return false;
        }
        Leitura l(r);
        const Status s = LeStatus(l);
        if (s.falta != a.status.falta || s.codigo != a.status.codigo) {
            m_falhaDoHospedeiro = std::string(ArquivoHospedeiro) +
                                  " novo não refez a preparação: " + NomeDo(TipoDo(a.pedido)) + " deu status " +
                                  std::to_string(s.codigo) + ", antes " + std::to_string(a.status.codigo);
            m_canal.reset();
            return false;
        }
        if (TipoDo(a.pedido) == Pedido::GetScannerHandle && s.Sucesso()) {
            m_leitor = ComoHandle(l.U64());
        } else if (TipoDo(a.pedido) == Pedido::Create) {
            m_comparador = ComoHandle(l.U64());
        }
    }
    return true;
}

Status Biometria::PeloHospedeiro(const std::string& pedido, std::string& resposta, std::chrono::milliseconds limite)
{
    Status falha;
    falha.falta = Status::Falta::Biblioteca;
    if (!Conecta()) {
        return falha;
    }
    if (!Troca(pedido, resposta, limite)) {
        return falha;
    }
    Leitura l(resposta);
    const Status s = LeStatus(l);
    if (l.Falhou()) {
        m_canal.reset();
        m_falhaDoHospedeiro =
            std::string(ArquivoHospedeiro) + " deu uma resposta ilegível em " + NomeDo(TipoDo(pedido));
        return falha;
    }
    m_falhaDoHospedeiro.clear();
    resposta.erase(0, 5);
    return s;
}

Status Biometria::Prepara(const std::string& pedido, std::string& resposta)
{
    const Status s = PeloHospedeiro(pedido, resposta, m_limites.resposta);
    // Every call that reached the library, in its order: a new host is taken through exactly what this one saw.
    if (s.Chamou()) {
        m_preparacao.push_back({pedido, s});
    }
    return s;
}

} // namespace biometria
