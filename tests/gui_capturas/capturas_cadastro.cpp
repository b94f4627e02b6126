// Renders the enrolment dialog in the states that tell a panic enrolment and a send's outcome, with the scanner
// stand-in beside this program and a scripted loopback server, into the folder given as the argument:
// cadastro-panico.png (the band while the chooser is open), selecionadedo-panico.png, cadastro-falha-envio.png (the
// server refused the panic finger), cadastro-enviado.png (the next finger taken) and cadastro-nome-longo.png.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "dados.h"
#include "MessageBox.h"
#include "ServidorRoteiro.h"
#include "TextoSoap.h"
#include "ufCadastraBio.h"
#include "ufSelecionaDedo.h"

namespace {

// Lets events through until `condicao` holds or ten seconds have passed.
bool Espera(const std::function<bool()>& condicao)
{
    QElapsedTimer relogio;
    relogio.start();
    while (!condicao()) {
        if (relogio.elapsed() > 10000) {
            return false;
        }
        QEventLoop laco;
        QTimer::singleShot(5, &laco, &QEventLoop::quit);
        laco.exec();
    }
    return true;
}

// Polls while modal loops run, and acts once when `condicao` holds.
void Quando(QObject& dono, std::function<bool()> condicao, std::function<void()> acao)
{
    auto* timer = new QTimer(&dono);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, condicao, acao] {
        if (condicao()) {
            timer->stop();
            timer->deleteLater();
            acao();
        }
    });
    timer->start(10);
}

TfSelecionaDedo* SeletorVisivel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* s = qobject_cast<TfSelecionaDedo*>(w); s && s->isVisible()) {
            return s;
        }
    }
    return nullptr;
}

void Tecla(QWidget* janela, Qt::Key tecla, const QString& texto)
{
    QKeyEvent e(QEvent::KeyPress, tecla, Qt::NoModifier, texto);
    QApplication::sendEvent(janela, &e);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QDir saida(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    int falhas = 0;
    const auto grava = [&saida, &falhas](QWidget& janela, const char* nome) {
        // Active, as the window manager leaves it once a box or the chooser has gone: the focus ring shows.
        janela.activateWindow();
        Espera([&janela] { return janela.isActiveWindow(); });
        const QString arquivo = saida.filePath(QLatin1String(nome) + QStringLiteral(".png"));
        if (!janela.grab().save(arquivo)) {
            std::fprintf(stderr, "capturas_cadastro: cannot write %s\n", qPrintable(arquivo));
            ++falhas;
            return;
        }
        std::printf("%s\n", qPrintable(arquivo));
    };

    ServidorRoteiro servidor;
    servidor.Responde([](const ServidorRoteiro::Requisicao&) {
        return ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>100</retorno><mensagem>ok</mensagem>"));
    });
    servidor.Enfileira(ServidorRoteiro::Xml(apoio::RespostaSoap(
        "<retorno>7</retorno><mensagem>Colaborador afastado: cadastro bloqueado pelo RH</mensagem>")));
    QTemporaryDir pasta;
    const QString raiz = QDir::toNativeSeparators(pasta.path());
    QDir::setCurrent(pasta.path());
    TdmDados dados;
    dados.DataModuleCreate(raiz.toStdString());
    std::ofstream(dados.PastaExecutavel + "SISTEMA.INI")
        << "[WEBSKRV]\r\nurl=" << servidor.Url(apoio::kCaminhoServico) << "\r\n";
    std::ofstream(dados.PastaExecutavel + "cenario.txt") << "qualidade = 91, 95, 88, 93\ndedo = 4, 4, 7, 7\n";
    qputenv("UFS_CENARIO", QByteArray::fromStdString(dados.PastaExecutavel + "cenario.txt"));
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
    using ms = std::chrono::milliseconds;
    TfCadastraBio::Tempos() = TemposCadastro{ms(80), ms(50), ms(50), ms(50), ms(100)};

    const auto prompt = [](const TfCadastraBio& d) { return d.findChild<QLabel*>(QStringLiteral("Label4"))->text(); };
    const auto pronto = [](const TfCadastraBio& d) {
        return d.findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled() && !d.Enviando();
    };
    bool ok = true;
    {
        TfCadastraBio d(dados);
        d.MostraPessoa(QStringLiteral("ANA BEATRIZ LIMA"), QStringLiteral("004512"),
                       QStringLiteral("Operadora de caixa"));
        d.DefineIdPessoa("4512");
        d.DefineListaDedos("1, 6P");
        d.show();
        ok = Espera([&] { return pronto(d); }) && ok;

        // A panic finger, confirmed: the band while the chooser is open; the server refuses it.
        Quando(
            d, [] { return SeletorVisivel() != nullptr; },
            [&] {
                grava(d, "cadastro-panico");
                grava(*SeletorVisivel(), "selecionadedo-panico");
                Tecla(SeletorVisivel(), Qt::Key_3, QStringLiteral("3"));
            });
        MessageBox::ProximaResposta(QMessageBox::Yes);
        d.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
        ok =
            Espera([&] { return pronto(d) && prompt(d).startsWith(QStringLiteral("Falha ao enviar digital.")); }) && ok;
        grava(d, "cadastro-falha-envio");

        // The next finger, taken by the server.
        Quando(
            d, [] { return SeletorVisivel() != nullptr; },
            [] { Tecla(SeletorVisivel(), Qt::Key_2, QStringLiteral("2")); });
        d.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        ok = Espera([&] { return pronto(d) && prompt(d).endsWith(QStringLiteral("enviada ao servidor.")); }) && ok;
        grava(d, "cadastro-enviado");
    }
    {
        TfCadastraBio d(dados);
        d.MostraPessoa(QStringLiteral("MARIA APARECIDA CONCEIÇÃO DOS SANTOS NASCIMENTO ALBUQUERQUE"),
                       QStringLiteral("900001"),
                       QStringLiteral("Auxiliar Técnico de Manutenção Eletromecânica Industrial"));
        d.DefineIdPessoa("900001");
        d.show();
        ok = Espera([&] { return pronto(d); }) && ok;
        grava(d, "cadastro-nome-longo");
    }
    MessageBox::Zera();
    if (!ok) {
        std::fprintf(stderr, "capturas_cadastro: the enrolment dialog did not reach every state\n");
    }
    return ok && falhas == 0 ? 0 : 1;
}
