// Printing the enrolment report to PDF over a year's journal of 100,000 attempts, on the offscreen platform, in
// wall-clock time from the call: the first page finished (the printer asked for the second), the whole print, the
// pages, and the longest the window's event loop went without running (a 10 ms timer's largest gap), that is how
// long the window stood frozen.
//
//     QT_QPA_PLATFORM=offscreen bench_relatorio_impressao [ano|mes|semana] [repeticoes] [arquivo.pdf] [inteiro]
//
// "inteiro" prints as the window printed before it printed a few pages at a time: the whole table as one document
// (QTextDocument::print), on the window's thread, for comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <QApplication>
#include <QDateEdit>
#include <QPrinter>
#include <QTableView>
#include <QTextDocument>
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

// Notes when the printer is asked for its second page.
class ImpressoraMedida final : public QPrinter
{
public:
    ImpressoraMedida() : QPrinter(QPrinter::HighResolution) {}

    bool newPage() override
    {
        if (!segunda) {
            segunda = Relogio::now();
        }
        ++paginas;
        return QPrinter::newPage();
    }

    std::optional<Relogio::time_point> segunda;
    int paginas = 1;
};

// The report as one document printed whole (the header block is left out: it is one page's top).
void ImprimeInteiro(QPrinter& impressora, const QAbstractItemModel& modelo)
{
    const auto e = [](const QString& s) { return s.toHtmlEscaped(); };
    QString html = QStringLiteral("<html><body style=\"font-size: 8pt\">");
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\"><thead><tr>");
    for (int j = 0; j < modelo.columnCount(); ++j) {
        html += QStringLiteral("<th>%1</th>").arg(e(modelo.headerData(j, Qt::Horizontal).toString()));
    }
    html += QStringLiteral("</tr></thead>");
    for (int i = 0; i < modelo.rowCount(); ++i) {
        html += QStringLiteral("<tr>");
        for (int j = 0; j < modelo.columnCount(); ++j) {
            html += QStringLiteral("<td>%1</td>").arg(e(modelo.index(i, j).data().toString()));
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></body></html>");
    QTextDocument documento;
    documento.setHtml(html);
    documento.print(&impressora);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const char* periodo = argc > 1 ? argv[1] : "ano";
    const int repeticoes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const bool inteiro = argc > 4 && std::strcmp(argv[4], "inteiro") == 0;
    const QDate de = std::strcmp(periodo, "semana") == 0 ? QDate(2026, 12, 22)
                     : std::strcmp(periodo, "mes") == 0  ? QDate(2026, 12, 1)
                                                         : QDate(2026, 1, 1);

    const auto pasta = MontaDiarioAno(true);
    pasta->Grava("SISTEMA.INI", "[EMPRESA]\r\ndocumento=12345678000199\r\n");
    TdmDados dados;
    dados.DataModuleCreate(pasta->Caminho());
    TfRelatorioCadastros janela(dados, nullptr, QDate(2026, 12, 28));
    janela.show();
    while (janela.Lendo()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    janela.findChild<QDateEdit*>(QStringLiteral("deDe"))->setDate(de);
    const int linhas = janela.findChild<QTableView*>(QStringLiteral("tvCadastros"))->model()->rowCount();

    for (int i = 0; i < repeticoes; ++i) {
        ImpressoraMedida impressora;
        impressora.setOutputFormat(QPrinter::PdfFormat);
        impressora.setOutputFileName(argc > 3 && *argv[3] ? QString::fromLocal8Bit(argv[3])
                                                          : QString::fromStdString(pasta->Arquivo("ano.pdf")));
        impressora.setPageOrientation(QPageLayout::Landscape);
        QTimer relogio;
        auto ultimo = Relogio::now();
        double parado = 0;
        QObject::connect(&relogio, &QTimer::timeout, &relogio, [&] {
            const auto agora = Relogio::now();
            parado = std::max(parado, Ms(agora - ultimo));
            ultimo = agora;
        });
        relogio.start(10);
        const auto t0 = Relogio::now();
        if (inteiro) {
            ImprimeInteiro(impressora, *janela.findChild<QTableView*>(QStringLiteral("tvCadastros"))->model());
        } else {
            janela.Imprime(impressora);
        }
        const auto t1 = Relogio::now();
        parado = std::max(parado, Ms(t1 - ultimo));
        std::printf("%s%s (%d linhas): primeira página %.0f ms, total %.0f ms, %d páginas, janela parada até %.0f ms\n",
                    inteiro ? "inteiro, " : "", periodo, linhas,
                    impressora.segunda ? Ms(*impressora.segunda - t0) : Ms(t1 - t0), Ms(t1 - t0), impressora.paginas,
                    parado);
        std::fflush(stdout);
    }
    return 0;
}
