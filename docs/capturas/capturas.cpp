// Renders every window as the operator sees it into PNG files, one function per window, so that the README shows
// what the program looks like, with the demo company's people. Usage: capturas <output folder> [name...];
// capturas --pessoas <file> writes those people to a file, for the Windows build.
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
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>

#include "Aplicacao.h"
#include "Cadastro.h"
#include "Captura.h"
#include "dados.h"
#include "DiarioEnvios.h"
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

using captura::Espera;
using captura::Quando;
using captura::SeletorVisivel;
using captura::Tecla;

// The demo company's people, as the search would show them.
const captura::Pessoa& Demo(std::size_t i)
{
    return captura::PessoasDemo().at(i);
}
QString Nome(std::size_t i)
{
    return QString::fromStdString(Demo(i).nome);
}
QString Matricula(std::size_t i)
{
    return QString::fromStdString(Demo(i).matricula);
}
QString Cargo(std::size_t i)
{
    return QString::fromStdString(Demo(i).cargo);
}
// Stands for the server's id in the backup files' names.
std::string Id(std::size_t i)
{
    return Demo(i).matricula;
}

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
        d->MostraPessoa(Nome(0), Matricula(0), Cargo(0));
        d->DefineIdPessoa(Id(0));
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
            [] { Tecla(SeletorVisivel(), Qt::Key_3, QStringLiteral("3")); });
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
            [] { Tecla(SeletorVisivel(), Qt::Key_6, QStringLiteral("6")); });
        MessageBox::ProximaResposta(QMessageBox::Yes);
        d->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
        // Nothing answers at the server's address: the send fails, but the backup line is on disk.
        const QString backup =
            QString::fromStdString(c.dados.PastaExecutavel) + QString::fromStdString("bkpdig/" + Id(0) + "_6.dig");
        ok = Espera([&] { return pronto(*d) && QFileInfo::exists(backup); }) && ok;
        d->DefineListaDedos("1, 6P");
        inicia(*d);
        ok = Espera([&] { return prompt(*d).startsWith(QStringLiteral("Esta digital")); }) &&
             c.grava(*d, QStringLiteral("cadastro-recusado")) && ok;
    }

    {
        // The next person's finger 3, enrolled on this station (the send found no server: pending), put on the scanner
        // as the first person's finger 2.
        cenario("qualidade = 92, 95\ndedo = 9\n");
        TfCadastraBio::Tempos() = TemposCadastro{ms(80), ms(50), ms(50), ms(50), ms(100)};
        TdmDados dados;
        auto d = dialogo(dados);
        ok = Espera([&] { return pronto(*d); }) && ok;
        d->MostraPessoa(Nome(1), Matricula(1), Cargo(1));
        d->DefineIdPessoa(Id(1));
        d->DefineListaDedos({});
        inicia(*d);
        const QString backup =
            QString::fromStdString(c.dados.PastaExecutavel) + QString::fromStdString("bkpdig/" + Id(1) + "_3.dig");
        ok = Espera([&] { return pronto(*d) && QFileInfo::exists(backup); }) && ok;
        d->MostraPessoa(Nome(0), Matricula(0), Cargo(0));
        d->DefineIdPessoa(Id(0));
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
            [] { Tecla(SeletorVisivel(), Qt::Key_2, QStringLiteral("2")); });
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
    GravaBackup(dados.PastaExecutavel, Id(5), 2, MontaPayloadRDig(std::string(768, 'B'), 2, Id(5), false));
    const auto destino = [](std::size_t i, int dedo, bool panico) {
        return DestinoEnvio{Id(i), dedo, panico, Demo(i).matricula, textoqt::ParaCp1252(Nome(i))};
    };
    const std::vector<DestinoEnvio> destinos = {destino(0, 3, false), destino(1, 6, true), destino(2, 1, false),
                                                destino(0, 3, false)};
    for (const DestinoEnvio& d : destinos) {
        EnviaDigital(dados, d, MontaPayloadRDig(std::string(768, 'A'), d.dedo, d.idPessoa, d.panico));
    }

    bool ok = true;
    {
        TfmMain fmMain(dados);
        fmMain.findChild<QLineEdit*>(QStringLiteral("edPesquisa"))->setText(Nome(0).section(QLatin1Char(' '), 0, 0));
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
        std::size_t pessoa;
        int dedo;
        bool panico;
        int qualidade;
        int retorno;
        const char* mensagem;
        bool sobreOutra;
    };
    const Linha linhas[] = {
        {"09/03/2026 08:12:40,120", "marcia.rh", 0, 2, false, 94, 100, "", false},
        {"09/03/2026 08:13:31,008", "marcia.rh", 0, 7, true, 88, 100, "", false},
        {"10/03/2026 14:02:11,500", "joao.dp", 1, 6, false, 91, -1, "", false},
        {"10/03/2026 14:20:03,210", "joao.dp", 1, 6, false, 91, 100, "", false},
        {"11/03/2026 09:45:52,330", "marcia.rh", 2, 1, false, 83, 7, "Funcionário desligado", false},
        {"12/03/2026 10:05:19,800", "joao.dp", 3, 3, false, 97, 100, "", true},
        {"12/03/2026 16:31:44,050", "marcia.rh", 4, 4, false, 90, -1, "", false},
    };
    std::string diarioTexto;
    int n = 0;
    for (const Linha& l : linhas) {
        diario::Envio e;
        e.referencia = "c" + std::to_string(++n);
        e.idPessoa = Id(l.pessoa);
        e.dedo = l.dedo;
        e.panico = l.panico;
        e.carimbo = e.quando = l.quando;
        e.resumo = "00";
        e.matricula = Demo(l.pessoa).matricula;
        e.nome = textoqt::ParaCp1252(Nome(l.pessoa));
        e.operador = l.operador;
        e.qualidade = l.qualidade;
        e.estacao = "RH-01";
        if (l.sobreOutra) {
            e.tambemIdPessoa = Id(0);
            e.tambemDedo = 2;
            e.tambemMatricula = Demo(0).matricula;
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
    if (argumentos.value(1) == QLatin1String("--pessoas") && argumentos.size() == 3) {
        // For the Windows build, which has no generator: the same people in a file.
        std::ofstream arquivo(argumentos[2].toStdString(), std::ios::binary);
        for (const captura::Pessoa& p : captura::PessoasDemo()) {
            arquivo << p.matricula << '\t' << p.nome << '\t' << p.cargo << '\n';
        }
        return arquivo ? 0 : 1;
    }
    const QDir saida(argumentos.value(1, QStringLiteral("docs")));
    const QStringList pedidas = argumentos.mid(2);
    if (!QDir().mkpath(saida.path())) {
        std::fprintf(stderr, "capturas: cannot create %s\n", qPrintable(saida.path()));
        return 1;
    }

    QTemporaryDir pasta;
    // The address scripts/demo gives the client.
    std::ofstream(QDir(pasta.path()).filePath(QStringLiteral("SISTEMA.INI")).toStdString())
        << "[WEBSKRV]\r\nurl=http://127.0.0.1:8086/Webquorel/webservices/KRVServices.jws\r\n";
    TdmDados dados;
    dados.DataModuleCreate(QDir::toNativeSeparators(pasta.path()).toStdString());
    int falhas = 0;
    Contexto contexto{dados, [&saida, &falhas](QWidget& janela, const QString& nome) {
                          const QString arquivo = saida.filePath(nome + QStringLiteral(".png"));
                          if (!captura::Grava(janela, arquivo)) {
                              ++falhas;
                              return false;
                          }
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
