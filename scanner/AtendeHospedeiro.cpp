/*
 * Runs one request of the binding against the given Biometria and builds the reply. The first byte
 * picks the call, the arguments are read in the order the binding writes them, and the library is
 * called only once they have all been read. The reply puts the status, or a success byte for a
 * load, before the outputs. Libraries and handles stay in that Biometria between requests, so
 * loading and the calls that obtain handles must come before those that use them.
 */
#include "AtendeHospedeiro.h"

#include <cstring>
#include <filesystem>

#include "ProtocoloHospedeiro.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace biometria::hospedeiro {

namespace {

void LeTemplate(Leitura& l, BufferTemplate& t)
{
    // Text of 600 bytes fills the first 600 and leaves 424 zeros; anything past 1024 is cut. A
    // failed read is not reported here, so the caller has to check Falhou afterwards.
    const std::string bytes = l.Texto();
    t.fill(0);
    std::memcpy(t.data(), bytes.data(), std::min(bytes.size(), t.size()));
}

} // namespace

std::string PastaAtual()
{
#ifdef _WIN32
    // Asked with no buffer, the system counts the terminating null; the second call does not, so
    // the resize drops it. For C:\tmp that is 7, then 6.
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring pasta(n, L'\0');
    pasta.resize(GetCurrentDirectoryW(n, pasta.data()));
    return std::string(reinterpret_cast<const char*>(pasta.data()), pasta.size() * sizeof(wchar_t));
#else
    std::error_code e;
    return std::filesystem::current_path(e).string();
#endif
}

bool EntraNaPasta(const std::string& pasta)
{
    if (pasta == PastaAtual()) {
        return true;
    }
#ifdef _WIN32
    // The reverse of PastaAtual: 12 bytes become 6 UTF-16 units, and an odd last byte is dropped.
    std::wstring w(pasta.size() / sizeof(wchar_t), L'\0');
    std::memcpy(w.data(), pasta.data(), w.size() * sizeof(wchar_t));
    return SetCurrentDirectoryW(w.c_str()) != 0;
#else
    std::error_code e;
    std::filesystem::current_path(pasta, e);
    return !e;
#endif
}

std::string Atende(Biometria& b, std::string_view pedido)
{
    Leitura l(pedido);
    Escrita r;
    const auto tipo = static_cast<Pedido>(l.U8());
    switch (tipo) {
    case Pedido::CarregaLeitor:
    case Pedido::CarregaComparador: {
        const std::string caminho = l.Texto();
        if (l.Falhou()) {
            return {};
        }
        std::string erro;
        const bool leitor = tipo == Pedido::CarregaLeitor;
        const bool ok = leitor ? b.CarregaArquivoDoLeitor(caminho, erro) : b.CarregaArquivoDoComparador(caminho, erro);
        // The text and the origin are written on failure too, so the binding reads the same three
        // fields either way.
        r.U8(ok ? 1 : 0).Texto(erro).Texto(leitor ? b.OrigemDoLeitor() : b.OrigemDoComparador());
        return r.Corpo();
    }
    case Pedido::Init:
        EscreveStatus(r, b.Init());
        return r.Corpo();
    case Pedido::GetScannerNumber: {
        int n = 0;
        EscreveStatus(r, b.GetScannerNumber(n));
        r.I32(n);
        return r.Corpo();
    }
    case Pedido::GetScannerHandle: {
        const int indice = l.I32();
        if (l.Falhou()) {
            return {};
        }
        EscreveStatus(r, b.GetScannerHandle(indice));
        // Sent whatever the status: after a failed call this is still the earlier handle, and the
        // binding ignores it.
        r.U64(DoHandle(b.Leitor()));
        return r.Corpo();
    }
    case Pedido::ClearCaptureImageBuffer:
        EscreveStatus(r, b.ClearCaptureImageBuffer());
        return r.Corpo();
    case Pedido::CaptureSingleImage:
        EscreveStatus(r, b.CaptureSingleImage());
        return r.Corpo();
    case Pedido::Extract: {
        BufferTemplate t{};
        int tamanho = 0;
        int qualidade = 0;
        EscreveStatus(r, b.Extract(t, tamanho, qualidade));
        // The whole 1024-byte buffer travels, zeros included; `tamanho` says how much of it is the
        // template.
        r.I32(tamanho).I32(qualidade).Texto(std::string_view(reinterpret_cast<const char*>(t.data()), t.size()));
        return r.Corpo();
    }
    case Pedido::SaveCaptureImageBufferToBMP: {
        const std::string pasta = l.Texto();
        const std::string arquivo = l.Texto();
        if (l.Falhou()) {
            return {};
        }
        // The file name goes to the library as the binding got it, relative to the client's current folder.
        EntraNaPasta(pasta);
        EscreveStatus(r, b.SaveCaptureImageBufferToBMP(arquivo));
        return r.Corpo();
    }
    case Pedido::Create:
        EscreveStatus(r, b.Create());
        r.U64(DoHandle(b.Comparador()));
        return r.Corpo();
    case Pedido::SetParameter: {
        const int parametro = l.I32();
        const int valor = l.I32();
        if (l.Falhou()) {
            return {};
        }
        EscreveStatus(r, b.SetParameter(parametro, valor));
        return r.Corpo();
    }
    case Pedido::Verify: {
        BufferTemplate t1{};
        BufferTemplate t2{};
        LeTemplate(l, t1);
        const int n1 = l.I32();
        LeTemplate(l, t2);
        const int n2 = l.I32();
        if (l.Falhou()) {
            return {};
        }
        // Stays 0 unless the call returns status 0, and is sent in both cases to keep the reply's
        // layout fixed.
        int confere = 0;
        EscreveStatus(r, b.Verify(t1, n1, t2, n2, confere));
        r.I32(confere);
        return r.Corpo();
    }
    }
    // A first byte that matches no case ends here, with an empty reply.
    return {};
}

} // namespace biometria::hospedeiro
