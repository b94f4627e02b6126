// cadastros relatorio [--pasta DIR] [--de DD/MM/AAAA] [--ate DD/MM/AAAA] [--por-dedo] [--csv ARQUIVO]
//                     [--xlsx ARQUIVO]
//
// The enrolment report of the station whose SISTEMA.INI and bkpdig are in DIR (the tool's own folder by default):
// every sending attempt from --de to --ate (whole days; both default to today, and a missing one to the other), or
// with --por-dedo the latest of each person and finger. Without --csv, one line per row on standard output, fields
// split by tabs (UTF-8; a backslash, tab, CR and LF inside a field written \\, \t, \r and \n, other control
// characters \xHH): date and time, operator, matricula, name, finger, type, quality, attempts, situation; the totals
// go to standard error. With --csv or --xlsx (or both), the rows go to that file as the report window exports them,
// the spreadsheet with the company of DIR's SISTEMA.INI and this computer as the station. Exits 0, or 2 when it could
// not run (usage, files).
#include <iostream>
#include <string>
#include <string_view>

#include "Arquivos.h"
#include "Ferramentas.h"
#include "IniFile.h"
#include "PlanilhaRelatorio.h"
#include "Plataforma.h"
#include "RelatorioCadastros.h"
#include "Texto.h"

namespace {

int Uso()
{
    std::cerr << "uso: cadastros relatorio [--pasta DIR] [--de DD/MM/AAAA] [--ate DD/MM/AAAA] [--por-dedo] "
                 "[--csv ARQUIVO] [--xlsx ARQUIVO]\n";
    return 2;
}

bool LeData(std::string_view s, Dia& dia)
{
    if (s.size() != 10 || s[2] != '/' || s[5] != '/') {
        return false;
    }
    int v[3] = {};
    const std::size_t inicio[3] = {0, 3, 6};
    const std::size_t tamanho[3] = {2, 2, 4};
    for (int p = 0; p < 3; ++p) {
        for (std::size_t i = inicio[p]; i < inicio[p] + tamanho[p]; ++i) {
            if (s[i] < '0' || s[i] > '9') {
                return false;
            }
            v[p] = v[p] * 10 + (s[i] - '0');
        }
    }
    if (v[0] < 1 || v[0] > 31 || v[1] < 1 || v[1] > 12 || v[2] < 1000) {
        return false;
    }
    dia = {v[2], v[1], v[0]};
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::string_view(argv[1]) != "relatorio") {
        return Uso();
    }
    std::string pasta = plataforma::PastaDoExecutavel();
    std::string csv, xlsx;
    bool temDe = false, temAte = false, porDedo = false, temCsv = false, temXlsx = false;
    Dia de, ate;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool comValor = i + 1 < argc;
        if (a == "--pasta" && comValor) {
            pasta = plataforma::ComSeparadorFinal(argv[++i]);
        } else if (a == "--de" && comValor) {
            temDe = LeData(argv[++i], de);
            if (!temDe) {
                return Uso();
            }
        } else if (a == "--ate" && comValor) {
            temAte = LeData(argv[++i], ate);
            if (!temAte) {
                return Uso();
            }
        } else if (a == "--csv" && comValor) {
            csv = argv[++i];
            temCsv = true;
        } else if (a == "--xlsx" && comValor) {
            xlsx = argv[++i];
            temXlsx = true;
        } else if (a == "--por-dedo") {
            porDedo = true;
        } else {
            return Uso();
        }
    }
    if (!temDe && !temAte) {
        const plataforma::DataHora agora = plataforma::AgoraLocal();
        de = ate = {agora.ano, agora.mes, agora.dia};
    } else if (!temDe) {
        de = ate;
    } else if (!temAte) {
        ate = de;
    }
    if (ate.Chave() < de.Chave()) {
        return Uso();
    }

    try {
        const RelatorioCadastros relatorio = RelatorioCadastros::Le(pasta);
        const auto linhas = relatorio.Linhas(de, ate, porDedo);
        if (temCsv) {
            arquivos::SubstituiAtomico(csv, CsvRelatorio(linhas));
        }
        if (temXlsx) {
            const CabecalhoPlanilha cabecalho{
                IniFile(pasta + "SISTEMA.INI").Le().ReadString("EMPRESA", "documento", ""),
                texto::Utf8ParaCp1252(plataforma::NomeDoComputador()), de, ate};
            GravaPlanilhaRelatorio(xlsx, linhas, cabecalho);
        }
        if (!temCsv && !temXlsx) {
            for (const CadastroRelatado* c : linhas) {
                std::string linha;
                for (std::size_t i = 0; i < ColunasRelatorio().size(); ++i) {
                    if (i > 0) {
                        linha += '\t';
                    }
                    linha += ferramentas::CampoDeSaida(CelulaRelatorio(*c, i));
                }
                std::cout << linha << '\n';
            }
        }
        const TotaisRelatorio t = Totaliza(linhas);
        std::cerr << "cadastros: " << t.pessoas << " pessoa(s), " << t.dedos << " dedo(s), " << t.dedosPanico
                  << " de pânico, " << t.pendentes << " não enviado(s)\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "cadastros: " << e.what() << '\n';
        return 2;
    }
}
