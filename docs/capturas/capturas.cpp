// Renders every window as the operator sees it into PNG files, one function per window, so that the README shows
// what the program looks like. Usage: capturas <output folder> [name...]
// Under X with a window manager (scripts/screenshots runs it on Xvfb with openbox) each picture is taken from the
// screen, the window's frame and title bar as the manager draws them; on the offscreen platform, the fallback, a
// plain frame is painted around the window's own rendering.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include "Aplicacao.h"
#include "Cadastro.h"
#include "dados.h"
#include "DiarioEnvios.h"
#include "Fontes.h"
#include "Main.h"
#include "MessageBox.h"
#include "Pendencias.h"
#include "TextoQt.h"
#include "ufCadastraBio.h"
#include "ufConfig.h"
#include "ufLogin.h"
#include "ufPendencias.h"
#include "ufRelatorioCadastros.h"
#include "ufSelecionaDedo.h"

namespace {

// What every window needs: a data module over a settings folder of its own. A window shown in several states
// writes each picture itself through `grava`, with the name it gives.
struct Contexto
{
    TdmDados& dados;
    std::function<bool(QWidget&, const QString&)> grava;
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

// Lets events through until `condicao` holds or five seconds have passed.
bool Espera(const std::function<bool()>& condicao)
{
    QElapsedTimer relogio;
    relogio.start();
    while (!condicao()) {
        if (relogio.elapsed() > 5000) {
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

// The enrolment dialog in its states, on the scanner stand-in beside this program: preparing, ready, reading with
// the gauge, a failed comparison, sending and a send without an answer. The scenario and dig.bmp stay in the
// temporary folder; the server URL points at a closed loopback port, so nothing leaves the machine.
std::unique_ptr<QWidget> Cadastro(Contexto& c)
{
    const QString antes = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(c.dados.PastaExecutavel));
    std::ofstream(c.dados.PastaExecutavel + "SISTEMA.INI") << "[WEBSKRV]\r\nurl=http://127.0.0.1:9/\r\n";
    const std::string arquivoCenario = c.dados.PastaExecutavel + "cenario.txt";
    qputenv("UFS_CENARIO", QByteArray::fromStdString(arquivoCenario));
    const auto cenario = [&arquivoCenario](const char* texto) { std::ofstream(arquivoCenario) << texto; };
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
    const TemposCadastro normais = TfCadastraBio::Tempos();
    using ms = std::chrono::milliseconds;

    // Each state from a run of its own, whose preparation also makes the stand-in read its scenario again.
    const auto dialogo = [&c](TdmDados& dados) {
        dados.DataModuleCreate(c.dados.PastaExecutavel);
        auto d = std::make_unique<TfCadastraBio>(dados);
        d->MostraPessoa(QStringLiteral("ANA BEATRIZ LIMA"), QStringLiteral("004512"),
                        QStringLiteral("Operadora de caixa"));
        d->DefineIdPessoa("4512");
        d->DefineListaDedos("1, 6P");
        d->show();
        return d;
    };
    const auto prompt = [](const TfCadastraBio& d) { return d.findChild<QLabel*>(QStringLiteral("Label4"))->text(); };
    const auto pronto = [](const TfCadastraBio& d) {
        return d.findChild<QPushButton*>(QStringLiteral("Button1"))->isEnabled() && !d.Enviando();
    };
    // Chooses finger 3 in the chooser once it shows, then starts a normal enrolment.
    const auto inicia = [](TfCadastraBio& d) {
        Quando(
            d, [] { return SeletorVisivel() != nullptr; },
            [] {
                QKeyEvent e(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
                QApplication::sendEvent(SeletorVisivel(), &e);
            });
        d.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    };

    bool ok = true;
    {
        cenario("qualidade = 87, 94\ndedo = 4\n");
        TfCadastraBio::Tempos() = TemposCadastro{ms(400), ms(100), ms(10000), ms(50), ms(100)};
        TdmDados dados;
        auto d = dialogo(dados);
        auto* barra = d->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
        ok = Espera([&] { return barra->value() >= 2; }) && c.grava(*d, QStringLiteral("cadastro-preparando")) && ok;
        ok = Espera([&] { return pronto(*d); }) && c.grava(*d, QStringLiteral("cadastro-pronto")) && ok;
        inicia(*d);
        ok = Espera([&] { return prompt(*d) == QStringLiteral("Posicione novamente sua digital no sensor"); }) &&
             c.grava(*d, QStringLiteral("cadastro-lendo")) && ok;
    }
    {
        cenario("qualidade = 91, 84\ndedo = 2, 5\n");
        TfCadastraBio::Tempos() = TemposCadastro{ms(80), ms(50), ms(50), ms(50), ms(100)};
        TdmDados dados;
        auto d = dialogo(dados);
        ok = Espera([&] { return pronto(*d); }) && ok;
        inicia(*d);
        ok = Espera([&] { return prompt(*d) == QStringLiteral("Digitais não conferem"); }) &&
             c.grava(*d, QStringLiteral("cadastro-nao-conferem")) && ok;
    }
    {
        cenario("qualidade = 88, 95\ndedo = 7\n");
        TfCadastraBio::Tempos() = TemposCadastro{ms(80), ms(50), ms(50), ms(50), ms(600)};
        TdmDados dados;
        auto d = dialogo(dados);
        // The sending state lasts for the pause, which runs its own event loop: the picture is taken from there.
        bool enviando = false;
        Quando(
            *d, [&] { return prompt(*d) == QStringLiteral("Digital cadastrada com sucesso. Enviando..."); },
            [&] { enviando = c.grava(*d, QStringLiteral("cadastro-enviando")); });
        ok = Espera([&] { return pronto(*d); }) && ok;
        inicia(*d);
        // Nothing answers at the server's address: the dialog says so, and that the finger waits in Pendências.
        ok = Espera([&] { return enviando && pronto(*d); }) && c.grava(*d, QStringLiteral("cadastro-sem-resposta")) &&
             ok;
    }

    {
        // The left thumb, enrolled as the panic finger 6, put on the scanner again as finger 3.
        cenario("qualidade = 93, 90\ndedo = 8\n");
        TfCadastraBio::Tempos() = TemposCadastro{ms(80), ms(50), ms(50), ms(50), ms(100)};
        TdmDados dados;
        auto d = dialogo(dados);
        ok = Espera([&] { return pronto(*d); }) && ok;
        d->DefineListaDedos({});
        Quando(
            *d, [] { return SeletorVisivel() != nullptr; },
            [] {
                QKeyEvent e(QEvent::KeyPress, Qt::Key_6, Qt::NoModifier, QStringLiteral("6"));
                QApplication::sendEvent(SeletorVisivel(), &e);
            });
        MessageBox::ProximaResposta(QMessageBox::Yes);
        d->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
        // Nothing answers at the server's address: the send fails, but the backup line is on disk.
        const QString backup = QString::fromStdString(c.dados.PastaExecutavel) + QStringLiteral("bkpdig/4512_6.dig");
        ok = Espera([&] { return pronto(*d) && QFileInfo::exists(backup); }) && ok;
        d->DefineListaDedos("1, 6P");
        inicia(*d);
        ok = Espera([&] { return prompt(*d).startsWith(QStringLiteral("Esta digital")); }) &&
             c.grava(*d, QStringLiteral("cadastro-recusado")) && ok;
    }

    {
        // Carlos's finger 3, enrolled on this station (the send found no server: pending), put on the scanner as Ana's
        // finger 2.
        cenario("qualidade = 92, 95\ndedo = 9\n");
        TfCadastraBio::Tempos() = TemposCadastro{ms(80), ms(50), ms(50), ms(50), ms(100)};
        TdmDados dados;
        auto d = dialogo(dados);
        ok = Espera([&] { return pronto(*d); }) && ok;
        d->MostraPessoa(QStringLiteral("CARLOS EDUARDO NUNES"), QStringLiteral("003871"), QStringLiteral("Estoquista"));
        d->DefineIdPessoa("3871");
        d->DefineListaDedos({});
        inicia(*d);
        const QString backup = QString::fromStdString(c.dados.PastaExecutavel) + QStringLiteral("bkpdig/3871_3.dig");
        ok = Espera([&] { return pronto(*d) && QFileInfo::exists(backup); }) && ok;
        d->MostraPessoa(QStringLiteral("ANA BEATRIZ LIMA"), QStringLiteral("004512"),
                        QStringLiteral("Operadora de caixa"));
        d->DefineIdPessoa("4512");
        d->DefineListaDedos("1, 6P");
        // The question as the operator sees it: a real box, answered Não once its picture is taken.
        MessageBox::Zera();
        bool perguntou = false;
        Quando(
            *d, [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            [&] {
                auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                perguntou = c.grava(*caixa, QStringLiteral("cadastro-outra-pessoa"));
                caixa->button(QMessageBox::No)->click();
            });
        Quando(
            *d, [] { return SeletorVisivel() != nullptr; },
            [] {
                QKeyEvent e(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
                QApplication::sendEvent(SeletorVisivel(), &e);
            });
        d->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
        ok = Espera([&] { return perguntou && pronto(*d); }) && ok;
        MessageBox::RespostaAutomatica(QMessageBox::Ok);
    }

    TfCadastraBio::Tempos() = normais;
    MessageBox::Zera();
    qunsetenv("UFS_CENARIO");
    QDir::setCurrent(antes);
    if (!ok) {
        std::fprintf(stderr, "capturas: the enrolment dialog did not reach every state\n");
    }
    return nullptr;
}

// Three enrolments that could not be sent (the server URL points at a closed loopback port) and one backup line from
// before the journal, in a folder of their own: the search window's count and the pending-sends dialog.
std::unique_ptr<QWidget> Pendencias(Contexto& c)
{
    QTemporaryDir pasta;
    TdmDados dados;
    dados.DataModuleCreate(QDir::toNativeSeparators(pasta.path()).toStdString() + '/');
    std::ofstream(dados.PastaExecutavel + "SISTEMA.INI") << "[WEBSKRV]\r\nurl=http://127.0.0.1:9/\r\n";
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
    GravaBackup(dados.PastaExecutavel, "2210", 2, MontaPayloadRDig(std::string(768, 'B'), 2, "2210", false));
    const std::vector<DestinoEnvio> destinos = {
        {"4512", 3, false, "004512", "ANA BEATRIZ LIMA"},
        {"3871", 6, true, "003871", "CARLOS EDUARDO NUNES"},
        {"5120", 1, false, "005120", textoqt::ParaCp1252(QStringLiteral("JOÃO PEDRO ALVES"))},
        {"4512", 3, false, "004512", "ANA BEATRIZ LIMA"},
    };
    for (const DestinoEnvio& d : destinos) {
        EnviaDigital(dados, d, MontaPayloadRDig(std::string(768, 'A'), d.dedo, d.idPessoa, d.panico));
    }

    bool ok = true;
    {
        TfmMain fmMain(dados);
        fmMain.findChild<QLineEdit*>(QStringLiteral("edPesquisa"))->setText(QStringLiteral("ana"));
        fmMain.show();
        QApplication::processEvents();
        ok = c.grava(fmMain, QStringLiteral("pendencias-barra")) && ok;
    }
    {
        TfPendencias fPendencias(dados);
        fPendencias.show();
        auto* lista = fPendencias.findChild<QTreeWidget*>(QStringLiteral("lvPendencias"));
        lista->topLevelItem(0)->setSelected(true);
        QApplication::processEvents();
        ok = c.grava(fPendencias, QStringLiteral("pendencias")) && ok;
    }
    MessageBox::Zera();
    if (!ok) {
        std::fprintf(stderr, "capturas: the pending-sends pictures were not written\n");
    }
    return nullptr;
}

// A week of enrolments by two operators, one of them sent over another person's finger, one refused, one pending.
std::unique_ptr<QWidget> Relatorio(Contexto& c)
{
    QTemporaryDir pasta;
    TdmDados dados;
    dados.DataModuleCreate(QDir::toNativeSeparators(pasta.path()).toStdString() + '/');
    QDir(pasta.path()).mkpath(QStringLiteral("bkpdig"));
    struct Linha
    {
        const char* quando;
        const char* operador;
        const char* id;
        const char* nome;
        int dedo;
        bool panico;
        int qualidade;
        int retorno;
        const char* mensagem;
        const char* tambem;
    };
    const Linha linhas[] = {
        {"09/03/2026 08:12:40,120", "marcia.rh", "4512", "ANA BEATRIZ LIMA", 2, false, 94, 100, "", ""},
        {"09/03/2026 08:13:31,008", "marcia.rh", "4512", "ANA BEATRIZ LIMA", 7, true, 88, 100, "", ""},
        {"10/03/2026 14:02:11,500", "joao.dp", "3871", "CARLOS EDUARDO NUNES", 6, false, 91, -1, "", ""},
        {"10/03/2026 14:20:03,210", "joao.dp", "3871", "CARLOS EDUARDO NUNES", 6, false, 91, 100, "", ""},
        {"11/03/2026 09:45:52,330", "marcia.rh", "5120", "JOÃO PEDRO ALVES", 1, false, 83, 7, "Funcionário desligado",
         ""},
        {"12/03/2026 10:05:19,800", "joao.dp", "6204", "LUCIANA FERREIRA COSTA", 3, false, 97, 100, "", "004512"},
        {"12/03/2026 16:31:44,050", "marcia.rh", "7033", "RAFAEL MOREIRA SANTOS", 4, false, 90, -1, "", ""},
    };
    std::string diarioTexto;
    int n = 0;
    for (const Linha& l : linhas) {
        diario::Envio e;
        e.referencia = "c" + std::to_string(++n);
        e.idPessoa = l.id;
        e.dedo = l.dedo;
        e.panico = l.panico;
        e.carimbo = e.quando = l.quando;
        e.resumo = "00";
        e.matricula = std::string("00") + l.id;
        e.nome = textoqt::ParaCp1252(QString::fromUtf8(l.nome));
        e.operador = l.operador;
        e.qualidade = l.qualidade;
        e.estacao = "RH-01";
        if (*l.tambem) {
            e.tambemIdPessoa = "4512";
            e.tambemDedo = 2;
            e.tambemMatricula = l.tambem;
        }
        diarioTexto += diario::Formata(e) + "\r\n";
        diarioTexto += diario::Formata(diario::Retorno{e.referencia, l.retorno,
                                                       textoqt::ParaCp1252(QString::fromUtf8(l.mensagem))}) +
                       "\r\n";
    }
    std::ofstream(dados.PastaExecutavel + "bkpdig/envios.txt", std::ios::binary) << diarioTexto;
    TfRelatorioCadastros fRelatorio(dados, nullptr, QDate(2026, 3, 12));
    Espera([&fRelatorio] { return !fRelatorio.Lendo(); });
    fRelatorio.findChild<QPushButton*>(QStringLiteral("btSemana"))->click();
    fRelatorio.show();
    QApplication::processEvents();
    if (!c.grava(fRelatorio, QStringLiteral("relatorio"))) {
        std::fprintf(stderr, "capturas: the report picture was not written\n");
    }
    return nullptr;
}

// The offscreen platform draws no window frame: windows with a title bar get a plain one, so that the picture
// shows the caption the operator reads.
QPixmap ComMoldura(QWidget& janela, const QPixmap& conteudo)
{
    if (janela.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return conteudo;
    }
    const QString titulo = janela.windowTitle();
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

// The window as it stands on the screen, in its window manager's frame. The manager frames a window some time after
// it is mapped and draws the frame then: a window just framed is given that time. A window already on the screen is
// only repainted, so that the picture shows the state it is in now and not the next one.
QPixmap DaTela(QWidget& janela)
{
    janela.raise();
    janela.activateWindow();
    bool recente = false;
    if (!janela.windowFlags().testFlag(Qt::FramelessWindowHint) && janela.frameGeometry() == janela.geometry()) {
        Espera([&janela] { return janela.frameGeometry() != janela.geometry(); });
        recente = true;
    }
    janela.repaint();
    QElapsedTimer pintura;
    pintura.start();
    Espera([&pintura, recente] { return pintura.elapsed() > (recente ? 300 : 30); });
    const QRect moldura = janela.frameGeometry();
    return janela.screen()->grabWindow(0, moldura.x(), moldura.y(), moldura.width(), moldura.height());
}

struct Captura
{
    const char* nome;
    std::function<std::unique_ptr<QWidget>(Contexto&)> monta;
};

const std::vector<Captura>& Capturas()
{
    static const std::vector<Captura> todas = {
        {"login", Login},           {"config", Config},       {"cadastro", Cadastro},
        {"pendencias", Pendencias}, {"relatorio", Relatorio},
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
    int falhas = 0;
    const bool naTela = QGuiApplication::platformName() == QLatin1String("xcb");
    Contexto contexto{dados, [&saida, &falhas, naTela](QWidget& janela, const QString& nome) {
                          const QString arquivo = saida.filePath(nome + QStringLiteral(".png"));
                          // Under this program the application title is its own name: the client's is shown.
                          if (janela.windowTitle() == MessageBox::TituloAplicacao()) {
                              janela.setWindowTitle(QStringLiteral("Biometria"));
                          }
                          const QPixmap figura = naTela ? DaTela(janela) : ComMoldura(janela, janela.grab());
                          // Smallest PNG: the pictures live in the repository.
                          if (figura.isNull() || !figura.save(arquivo, "PNG", 0)) {
                              std::fprintf(stderr, "capturas: cannot write %s\n", qPrintable(arquivo));
                              ++falhas;
                              return false;
                          }
                          std::printf("%s\n", qPrintable(arquivo));
                          return true;
                      }};

    for (const Captura& captura : Capturas()) {
        if (!pedidas.isEmpty() && !pedidas.contains(QLatin1String(captura.nome))) {
            continue;
        }
        const auto janela = captura.monta(contexto);
        if (!janela) {
            continue; // it wrote its own pictures
        }
        janela->show();
        QApplication::processEvents();
        // Focus selects an edit's text; the pictures show it as typed.
        for (QLineEdit* edit : janela->findChildren<QLineEdit*>()) {
            edit->end(false);
        }
        contexto.grava(*janela, QLatin1String(captura.nome));
    }
    return falhas == 0 ? 0 : 1;
}
