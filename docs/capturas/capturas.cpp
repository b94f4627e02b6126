// Renders every window as the operator sees it into PNG files, one function per window, so that the README shows
// what the program looks like. Usage: capturas <output folder> [name...]
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include "Aplicacao.h"
#include "dados.h"
#include "Fontes.h"
#include "MessageBox.h"
#include "ufConfig.h"
#include "ufLogin.h"

namespace {

// What every window needs: a data module over a settings folder of its own.
struct Contexto
{
    TdmDados& dados;
};

std::unique_ptr<QWidget> Login(Contexto& c)
{
    auto fLogin = std::make_unique<TfLogin>(c.dados);
    fLogin->findChild<QLineEdit*>(QStringLiteral("edLogin"))->setText(QStringLiteral("operador"));
    auto* edSenha = fLogin->findChild<QLineEdit*>(QStringLiteral("edSenha"));
    edSenha->setText(QStringLiteral("segredo"));
    edSenha->setFocus();
    return fLogin;
}

std::unique_ptr<QWidget> Config(Contexto& c)
{
    return std::make_unique<TfConfig>(c.dados);
}

// The offscreen platform draws no window frame: windows with a title bar get a plain one, so that the picture
// shows the caption the operator reads. Under this program the application title would be its own name, so the
// client's is shown instead.
QPixmap ComMoldura(QWidget& janela, const QPixmap& conteudo)
{
    if (janela.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return conteudo;
    }
    QString titulo = janela.windowTitle();
    if (titulo == MessageBox::TituloAplicacao()) {
        titulo = QStringLiteral("Biometria");
    }
    const int barra = 30;
    const qreal escala = conteudo.devicePixelRatio();
    const QSize tamanho = janela.size() + QSize(2, barra + 1);
    QPixmap moldura(tamanho * escala);
    moldura.setDevicePixelRatio(escala);
    moldura.fill(Qt::white);
    QPainter p(&moldura);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(1, barra, conteudo);
    p.setPen(QColor(0x44, 0x44, 0x44));
    p.setFont(fontes::Fonte({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans")}, 12));
    p.drawText(QRect(10, 0, tamanho.width() - 60, barra), Qt::AlignVCenter | Qt::AlignLeft, titulo);
    const QPointF centro(tamanho.width() - 23, barra / 2.0);
    p.setPen(QPen(QColor(0x44, 0x44, 0x44), 1.2));
    p.drawLine(centro + QPointF(-5, -5), centro + QPointF(5, 5));
    p.drawLine(centro + QPointF(-5, 5), centro + QPointF(5, -5));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x8a, 0x8a, 0x8a));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(0, 0), tamanho - QSize(1, 1)));
    return moldura;
}

struct Captura
{
    const char* nome;
    std::function<std::unique_ptr<QWidget>(Contexto&)> monta;
};

const std::vector<Captura>& Capturas()
{
    static const std::vector<Captura> todas = {
        {"login", Login},
        {"config", Config},
    };
    return todas;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication aplicacao(argc, argv);
    CarregaTraducoes(aplicacao);
    const QStringList argumentos = QApplication::arguments();
    const QDir saida(argumentos.value(1, QStringLiteral("docs")));
    const QStringList pedidas = argumentos.mid(2);
    if (!QDir().mkpath(saida.path())) {
        std::fprintf(stderr, "capturas: cannot create %s\n", qPrintable(saida.path()));
        return 1;
    }

    QTemporaryDir pasta;
    TdmDados dados;
    dados.DataModuleCreate(QDir::toNativeSeparators(pasta.path()).toStdString());
    Contexto contexto{dados};

    int falhas = 0;
    for (const Captura& captura : Capturas()) {
        if (!pedidas.isEmpty() && !pedidas.contains(QLatin1String(captura.nome))) {
            continue;
        }
        const auto janela = captura.monta(contexto);
        janela->show();
        QApplication::processEvents();
        // Focus selects an edit's text; the pictures show it as typed.
        for (QLineEdit* edit : janela->findChildren<QLineEdit*>()) {
            edit->end(false);
        }
        const QString arquivo = saida.filePath(QLatin1String(captura.nome) + QStringLiteral(".png"));
        if (!ComMoldura(*janela, janela->grab()).save(arquivo)) {
            std::fprintf(stderr, "capturas: cannot write %s\n", qPrintable(arquivo));
            ++falhas;
            continue;
        }
        std::printf("%s\n", qPrintable(arquivo));
    }
    return falhas == 0 ? 0 : 1;
}
