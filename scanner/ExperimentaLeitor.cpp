// Runs the once-per-run preparation, two reads and a comparison through the binding, printing every status:
// a quick check of a scanner (or of the stand-in) without the windows. The last image is left in dig.bmp.
#include <cstdio>
#include <string>

#include "Biometria.h"

namespace {

bool Mostra(const char* passo, const biometria::Status& s)
{
    if (s.SemBiblioteca() && !biometria::Biometria::Global().FalhaDoHospedeiro().empty()) {
        std::printf("%-32s %s\n", passo, biometria::Biometria::Global().FalhaDoHospedeiro().c_str());
    } else if (s.SemBiblioteca()) {
        std::printf("%-32s biblioteca não carregada\n", passo);
    } else if (s.SemFuncao()) {
        std::printf("%-32s Função não disponível na DLL!\n", passo);
    } else {
        std::printf("%-32s status %d\n", passo, s.codigo);
    }
    return s.Sucesso();
}

// One read: clear, capture, extract, save. It counts as good only if the extraction succeeded with
// a quality of at least 80.
bool Leitura(biometria::Biometria& b, biometria::BufferTemplate& t, int numero)
{
    std::printf("Leitura %d: posicione o dedo no sensor\n", numero);
    // The outcome is shown but not required, so a library lacking this entry point can still be
    // tried.
    Mostra("UFS_ClearCaptureImageBuffer", b.ClearCaptureImageBuffer());
    if (!Mostra("UFS_CaptureSingleImage", b.CaptureSingleImage())) {
        return false;
    }
    int tamanho = 0;
    int qualidade = 0;
    const bool extraiu = Mostra("UFS_Extract", b.Extract(t, tamanho, qualidade));
    std::printf("%-32s %d bytes, qualidade %d%%\n", "", tamanho, qualidade);
    // Saved before the quality is judged, so a poor read leaves its image as well; the second read
    // overwrites the first.
    Mostra("UFS_SaveCaptureImageBufferToBMP", b.SaveCaptureImageBufferToBMP("dig.bmp"));
    return extraiu && qualidade >= 80;
}

} // namespace

int main(int argc, char** argv)
{
    biometria::Biometria& b = biometria::Biometria::Global();
    if (argc > 1) {
        b.DefinePasta(argv[1]);
    }
    std::string erro;
    if (!b.CarregaLeitor(erro) || !b.CarregaComparador(erro)) {
        std::printf("%s\n", erro.c_str());
        return 1;
    }
    // Which copy the search found, when more than one is installed, and which process serves it.
    const char* hospedeiro = " (32 bits, pelo leitor32.exe)";
    std::printf("%-32s %s%s\n", biometria::ArquivoLeitor, b.OrigemDoLeitor().c_str(),
                b.LeitorNoHospedeiro() ? hospedeiro : "");
    std::printf("%-32s %s%s\n", biometria::ArquivoComparador, b.OrigemDoComparador().c_str(),
                b.ComparadorNoHospedeiro() ? hospedeiro : "");
    int leitores = 0;
    if (!Mostra("UFS_Init", b.Init()) || !Mostra("UFS_GetScannerNumber", b.GetScannerNumber(leitores))) {
        return 1;
    }
    if (leitores == 0) {
        std::printf("Nenhum leitor localizado!\n");
        return 1;
    }
    if (!Mostra("UFS_GetScannerHandle", b.GetScannerHandle(0))) {
        return 1;
    }
    Mostra("UFM_Create", b.Create());
    if (!Mostra("UFM_SetParameter", b.SetParameter(301, 4))) {
        return 1;
    }
    biometria::BufferTemplate t1{};
    biometria::BufferTemplate t2{};
    if (!Leitura(b, t1, 1) || !Leitura(b, t2, 2)) {
        std::printf("Leitura falhou\n");
        return 2;
    }
    int confere = 0;
    if (!Mostra("UFM_Verify", b.Verify(t1, biometria::TamanhoTemplate, t2, biometria::TamanhoTemplate, confere))) {
        return 2;
    }
    std::printf(confere != 0 ? "As digitais conferem\n" : "Digitais não conferem\n");
    return confere != 0 ? 0 : 3;
}
