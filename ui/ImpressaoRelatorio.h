#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

// The printed enrolment report, laid out and printed a few pages at a time on the window's thread, with a progress
// dialog over `janela` that can cancel: a year's rows neither freeze the window nor wait for the whole document to
// be laid out before the first page. The pages look as one document printed whole would: the header block on the
// first, the table's title row atop every page, the page number at the foot.
struct ConteudoImpressao
{
    QString cabecalhoHtml; // above the table, on the first page
    QStringList colunas;
    int linhas = 0;
    std::function<QString(int linha, int coluna)> celula; // plain text
};

// False when the operator cancelled (a PDF file half written is removed, a printer's job aborted).
bool ImprimeRelatorio(QPrinter& impressora, const ConteudoImpressao& conteudo, QWidget* janela);
