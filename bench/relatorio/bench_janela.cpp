// The report window over a year's journal of 100,000 attempts, on the offscreen platform, in wall-clock time from
// the start of its construction:
//   pinta   the table's viewport receives its first paint event (the first frame is being drawn);
//   quadro  the event loop returns from that frame (painted and flushed);
//   linhas  the event loop returns from the first frame whose table paint comes after the reading ended, that is
//           with the rows and totals of the day set;
//   ano     a year's period chosen after that, to the table repainted.
// Opened on the journal's last day, as on the evening of 28/12, whose pending attempts it shows.
//
//     QT_QPA_PLATFORM=offscreen bench_relatorio_janela [repeticoes]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QTableView>
#include <QTimer>

#include "dados.h"
#include "DiarioAno.h"
#include "PastaTemporaria.h"
#include "ufRelatorioCadastros.h"

namespace {

using Relogio = std::chrono::steady_clock;

double Ms(Relogio::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Notes the paint events of the table's viewport and whether the journal was still being read at each.
class Pinturas final : public QObject
{
public:
    explicit Pinturas(const TfRelatorioCadastros& janela) : m_janela(janela) {}

    bool eventFilter(QObject* alvo, QEvent* evento) override
    {
        if (evento->type() == QEvent::Paint) {
            if (!primeira) {
                primeira = Relogio::now();
                lendoNaPrimeira = m_janela.Lendo();
            }
            if (!m_janela.Lendo()) {
                comLinhas = true;
            }
        }
        return QObject::eventFilter(alvo, evento);
    }

    std::optional<Relogio::time_point> primeira;
    bool lendoNaPrimeira = false;
    bool comLinhas = false;

private:
    const TfRelatorioCadastros& m_janela;
};

// Runs the event loop until `pronto`, waking at least every 50 ms; gives up after 60 s.
void Espera(const std::function<bool()>& pronto)
{
    QTimer despertador;
    despertador.start(50);
    const auto limite = Relogio::now() + std::chrono::seconds(60);
    while (!pronto()) {
        if (Relogio::now() > limite) {
            std::fprintf(stderr, "a janela não terminou em 60 s\n");
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

struct Medida
{
    double pinta = 0;
    double quadro = 0;
    double linhas = 0;
    double ano = 0;
    bool lendoNaPrimeira = false;
    int linhasDia = 0;
    int linhasAno = 0;
    QString totais;
};

Medida Mede(TdmDados& dados)
{
    Medida m;
    const auto t0 = Relogio::now();
    TfRelatorioCadastros janela(dados, nullptr, QDate(2026, 12, 28));
    auto* tabela = janela.findChild<QTableView*>(QStringLiteral("tvCadastros"));
    Pinturas pinturas(janela);
    tabela->viewport()->installEventFilter(&pinturas);
    janela.show();
    Espera([&] { return pinturas.primeira.has_value(); });
    const auto t1 = Relogio::now();
    Espera([&] { return pinturas.comLinhas; });
    const auto t2 = Relogio::now();
    m.pinta = Ms(*pinturas.primeira - t0);
    m.quadro = Ms(t1 - t0);
    m.linhas = Ms(t2 - t0);
    m.lendoNaPrimeira = pinturas.lendoNaPrimeira;
    m.linhasDia = tabela->model()->rowCount();
    m.totais = janela.findChild<QLabel*>(QStringLiteral("lbTotais"))->text();

    const auto t3 = Relogio::now();
    janela.findChild<QDateEdit*>(QStringLiteral("deDe"))->setDate(QDate(2026, 1, 1));
    tabela->viewport()->repaint();
    m.ano = Ms(Relogio::now() - t3);
    m.linhasAno = tabela->model()->rowCount();
    return m;
}

void Serie(const char* nome, bool compacta, int repeticoes)
{
    const auto pasta = MontaDiarioAno(compacta);
    pasta->Grava("SISTEMA.INI", "[EMPRESA]\r\ndocumento=12345678000199\r\n");
    TdmDados dados;
    dados.DataModuleCreate(pasta->Caminho());
    std::vector<double> pinta, quadro, linhas, ano;
    Medida m;
    std::printf("%s:\n", nome);
    for (int i = 0; i < repeticoes; ++i) {
        m = Mede(dados);
        std::printf("  pinta %6.1f ms  quadro %6.1f ms%s  linhas %6.1f ms  ano %6.1f ms\n", m.pinta, m.quadro,
                    m.lendoNaPrimeira ? " (lendo)" : " (já lido)", m.linhas, m.ano);
        pinta.push_back(m.pinta);
        quadro.push_back(m.quadro);
        linhas.push_back(m.linhas);
        ano.push_back(m.ano);
    }
    std::printf("  mediana: pinta %.1f ms, quadro %.1f ms, linhas %.1f ms, ano %.1f ms; %d linhas no dia, %d no ano\n"
                "  %s\n",
                Mediana(pinta), Mediana(quadro), Mediana(linhas), Mediana(ano), m.linhasDia, m.linhasAno,
                qPrintable(m.totais));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int repeticoes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Serie("compactado", true, repeticoes);
    Serie("nunca compactado", false, repeticoes);
    return 0;
}
