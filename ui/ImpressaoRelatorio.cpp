#include "ImpressaoRelatorio.h"

#include <algorithm>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFontMetrics>
#include <QPageRanges>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

// The resolution that documents are laid out for without a paint device of their own; what QTextDocument::print
// scales its margins by (exported by Qt GUI).
Q_GUI_EXPORT int qt_defaultDpiX();
Q_GUI_EXPORT int qt_defaultDpiY();

namespace {

constexpr int kLinhasPorLance = 60;    // rows laid out at a time: two or three pages
constexpr int kLinhasPorMedida = 2000; // rows measured between two looks at the progress dialog
constexpr int kLarguraMaxima = 60;     // characters: a longer text (or word) wraps in its cell

// Where QTextDocument::print puts things: 2 cm margins in the document's resolution, the page in the printer's.
struct Pagina
{
    QRectF corpo;
    QPointF numero;
    int margemX = 0;
    int margemY = 0;
};

QString Tabela(const ConteudoImpressao& c, const std::vector<qreal>& larguras, int de, int ate)
{
    const auto e = [](const QString& s) { return s.toHtmlEscaped(); };
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\"><thead><tr>");
    for (int j = 0; j < c.colunas.size(); ++j) {
        html +=
            QStringLiteral("<th width=\"%1%\">%2</th>").arg(larguras[static_cast<std::size_t>(j)]).arg(e(c.colunas[j]));
    }
    html += QStringLiteral("</tr></thead>");
    for (int i = de; i < ate; ++i) {
        html += QStringLiteral("<tr>");
        for (int j = 0; j < c.colunas.size(); ++j) {
            html += QStringLiteral("<td>%1</td>").arg(e(c.celula(i, j)));
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// One page of the laid-out document, as QTextDocument::print paints it, numbered `numero` at its foot.
void PintaPagina(QPainter& p, const QTextDocument& doc, const Pagina& g, int indice, int numero)
{
    p.save();
    p.translate(g.corpo.left(), g.corpo.top() - (indice - 1) * g.corpo.height());
    const QRectF vista(0, (indice - 1) * g.corpo.height(), g.corpo.width(), g.corpo.height());
    p.setClipRect(vista);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = vista;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&p, ctx);
    p.setClipping(false);
    p.setFont(QFont(doc.defaultFont()));
    const QString texto = QString::number(numero);
    p.drawText(qRound(g.numero.x() - p.fontMetrics().horizontalAdvance(texto)), qRound(g.numero.y() + vista.top()),
               texto);
    p.restore();
}

// The first table row (counted in the rows laid out, the title row excepted) whose top lies on the given page.
int PrimeiraLinhaNaPagina(const QTextDocument& doc, const Pagina& g, int pagina)
{
    QTextTable* tabela = nullptr;
    for (QTextFrame* f : doc.rootFrame()->childFrames()) {
        if ((tabela = qobject_cast<QTextTable*>(f))) {
            break;
        }
    }
    if (!tabela) {
        return 0;
    }
    const qreal topo = (pagina - 1) * g.corpo.height();
    for (int r = 1; r < tabela->rows(); ++r) {
        const QTextBlock bloco = tabela->cellAt(r, 0).firstCursorPosition().block();
        if (doc.documentLayout()->blockBoundingRect(bloco).top() >= topo) {
            return r - 1;
        }
    }
    return tabela->rows() - 1;
}

} // namespace

bool ImprimeRelatorio(QPrinter& impressora, const ConteudoImpressao& c, QWidget* janela)
{
    QProgressDialog progresso(QStringLiteral("Preparando a impressão..."), QStringLiteral("Cancelar"), 0,
                              std::max(1, c.linhas), janela);
    progresso.setObjectName(QStringLiteral("pdImpressao"));
    progresso.setWindowTitle(QStringLiteral("Imprimindo"));
    progresso.setWindowModality(Qt::WindowModal);
    progresso.setMinimumDuration(500);
    progresso.setAutoReset(false);
    progresso.setAutoClose(false);

    // Columns sized once for every page by what they hold, as one table laid out whole sizes them: each column at
    // least its longest word, and what room is left shared by how much more its longest text needs.
    std::vector<QString> maisLongo(static_cast<std::size_t>(c.colunas.size()));
    std::vector<QString> palavra(static_cast<std::size_t>(c.colunas.size()));
    for (int j = 0; j < c.colunas.size(); ++j) {
        maisLongo[static_cast<std::size_t>(j)] = palavra[static_cast<std::size_t>(j)] = c.colunas[j];
    }
    for (int i = 0; i < c.linhas; ++i) {
        for (int j = 0; j < c.colunas.size(); ++j) {
            const QString texto = c.celula(i, j);
            QString& l = maisLongo[static_cast<std::size_t>(j)];
            if (texto.size() > l.size() && l.size() < kLarguraMaxima) {
                l = texto.left(kLarguraMaxima);
            }
            QString& w = palavra[static_cast<std::size_t>(j)];
            for (qsizetype a = 0, b; a < texto.size(); a = b + 1) {
                b = texto.indexOf(QLatin1Char(' '), a);
                if (b < 0) {
                    b = texto.size();
                }
                if (b - a > w.size() && w.size() < kLarguraMaxima) {
                    w = texto.mid(a, std::min<qsizetype>(b - a, kLarguraMaxima));
                }
            }
        }
        if (i % kLinhasPorMedida == kLinhasPorMedida - 1) {
            progresso.setValue(0);
            if (progresso.wasCanceled()) {
                return false;
            }
        }
    }
    QFont negrito;
    negrito.setPointSizeF(8);
    negrito.setBold(true);
    const QFontMetricsF medida(negrito); // bold, as the titles are: the wider of the two
    const qreal folga = 2 * medida.averageCharWidth();
    std::vector<qreal> minimo, maximo;
    qreal somaMinimo = 0;
    for (std::size_t j = 0; j < maisLongo.size(); ++j) {
        minimo.push_back(medida.horizontalAdvance(palavra[j]) + folga);
        maximo.push_back(std::max(minimo.back(), medida.horizontalAdvance(maisLongo[j]) + folga));
        somaMinimo += minimo.back();
    }
    // As QTextDocument::print: 2 mm printer margins when none are set, then 2 cm margins on the document.
    QMarginsF m = impressora.pageLayout().margins(QPageLayout::Millimeter);
    if (m.isNull()) {
        impressora.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Millimeter);
    }
    QPainter p(&impressora);
    if (!p.isActive()) {
        return true;
    }
    const qreal dpiX = impressora.logicalDpiX() / qreal(qt_defaultDpiX());
    const qreal dpiY = impressora.logicalDpiY() / qreal(qt_defaultDpiY());
    Pagina g;
    g.margemX = int((2 / 2.54) * qt_defaultDpiX());
    g.margemY = int((2 / 2.54) * qt_defaultDpiY());
    g.corpo = QRectF(0, 0, impressora.width(), impressora.height());

    // The room of the table in the resolution the widths were measured in. Short columns (dates, numbers, logins)
    // keep their whole text on one line; the long ones get their longest word and share what is left by how much
    // more their longest text needs.
    const qreal espaco = std::max(somaMinimo, g.corpo.width() / dpiX - 2 * g.margemX);
    const qreal curta = medida.horizontalAdvance(QString(24, QLatin1Char('0')));
    qreal resto = espaco, faltaMinimo = 0, faltaMaximo = 0;
    for (std::size_t j = 0; j < minimo.size(); ++j) {
        if (maximo[j] <= curta) {
            resto -= maximo[j];
        } else {
            faltaMinimo += minimo[j];
            faltaMaximo += maximo[j];
        }
    }
    std::vector<qreal> larguras;
    qreal total = 0;
    for (std::size_t j = 0; j < minimo.size(); ++j) {
        qreal l = maximo[j];
        if (maximo[j] > curta && faltaMaximo > resto) {
            l = minimo[j] + (maximo[j] - minimo[j]) * std::max(qreal(0), resto - faltaMinimo) /
                                std::max(qreal(1), faltaMaximo - faltaMinimo);
        }
        larguras.push_back(l);
        total += l;
    }
    for (qreal& l : larguras) {
        l = 100 * l / total;
    }

    const QPageRanges faixas = impressora.pageRanges();
    bool cancelado = false;
    bool fim = false;
    int numero = 0;
    int pintadas = 0;
    for (int de = 0, lance = kLinhasPorLance; !cancelado && !fim && (de < c.linhas || numero == 0);) {
        const int ate = std::min(c.linhas, de + lance);
        QTextDocument doc;
        doc.documentLayout()->setPaintDevice(p.device());
        doc.setHtml(QStringLiteral("<html><body style=\"font-size: 8pt\">") + (de == 0 ? c.cabecalhoHtml : QString()) +
                    Tabela(c, larguras, de, ate) + QStringLiteral("</body></html>"));
        QTextFrameFormat moldura = doc.rootFrame()->frameFormat();
        moldura.setLeftMargin(g.margemX);
        moldura.setRightMargin(g.margemX);
        moldura.setTopMargin(g.margemY);
        moldura.setBottomMargin(g.margemY);
        doc.rootFrame()->setFrameFormat(moldura);
        g.numero = QPointF(g.corpo.width() - g.margemX * dpiX,
                           g.corpo.height() - g.margemY * dpiY + QFontMetrics(doc.defaultFont(), p.device()).ascent() +
                               5 * p.device()->logicalDpiY() / 72.0);
        doc.setPageSize(g.corpo.size());
        const int paginas = doc.pageCount();
        // The last page laid out is printed only with the last rows: the rows that reached it start the next lance.
        int proxima = ate;
        int imprimir = paginas;
        if (ate < c.linhas) {
            if (paginas < 2) {
                lance *= 2;
                continue;
            }
            proxima = de + PrimeiraLinhaNaPagina(doc, g, paginas);
            imprimir = paginas - 1;
            if (proxima <= de) {
                lance *= 2;
                continue;
            }
        }
        for (int i = 1; i <= imprimir && !fim; ++i) {
            ++numero;
            // The pages the print dialog chose, when it chose some: nothing is laid out past the last.
            if (faixas.isEmpty() || faixas.contains(numero)) {
                if (pintadas > 0 && !impressora.newPage()) {
                    fim = true;
                    break;
                }
                PintaPagina(p, doc, g, i, numero);
                ++pintadas;
            }
            fim = !faixas.isEmpty() && numero >= faixas.lastPage();
            progresso.setLabelText(QStringLiteral("Imprimindo a página %1...").arg(numero));
            progresso.setValue(i == imprimir ? proxima : de);
            if (progresso.wasCanceled()) {
                cancelado = true;
                break;
            }
        }
        de = proxima;
        lance = kLinhasPorLance;
    }
    if (cancelado) {
        impressora.abort();
    }
    p.end();
    if (cancelado && impressora.outputFormat() == QPrinter::PdfFormat && !impressora.outputFileName().isEmpty()) {
        QFile::remove(impressora.outputFileName());
    }
    return !cancelado;
}
