// Renders the enrolment dialog in the states that tell a panic enrolment and a send's outcome, with the scanner
// stand-in beside this program and a scripted loopback server, into the folder given as the argument:
// cadastro-panico.png (the band while the chooser is open), selecionadedo-panico.png, cadastro-falha-envio.png (the
// server refused the panic finger), cadastro-enviado.png (the next finger taken) and cadastro-nome-longo.png.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include "Captura.h"
#include "dados.h"
#include "MessageBox.h"
#include "ServidorRoteiro.h"
#include "TextoSoap.h"
#include "ufCadastraBio.h"
#include "ufSelecionaDedo.h"

namespace {

using captura::Espera;
using captura::Quando;
using captura::SeletorVisivel;
using captura::Tecla;

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QDir saida(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    int falhas = 0;
    const auto grava = [&saida, &falhas](QWidget& janela, const char* nome) {
        if (!captura::Grava(janela, saida.filePath(QLatin1String(nome) + QStringLiteral(".png")))) {
            ++falhas;
        }
    };
    // The demo company's first employee; the longest name and job title of the largest demo company the README
    // offers (DEMO_FUNCIONARIOS=100000).
    const captura::Pessoa& pessoa = captura::PessoasDemo().front();
    const std::vector<captura::Pessoa> todas = captura::PessoasDemo(100000);
    const auto maisLongo = [&todas](std::string captura::Pessoa::*campo) -> const captura::Pessoa& {
        return *std::max_element(todas.begin(), todas.end(), [campo](const auto& a, const auto& b) {
            return QString::fromStdString(a.*campo).size() < QString::fromStdString(b.*campo).size();
        });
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
        d.MostraPessoa(QString::fromStdString(pessoa.nome), QString::fromStdString(pessoa.matricula),
                       QString::fromStdString(pessoa.cargo));
        d.DefineIdPessoa(pessoa.matricula);
        d.DefineListaDedos("1, 6P");
        d.show();
        ok = Espera([&] { return pronto(d); }) && ok;

        // A panic finger, confirmed: the band while the chooser is open; the server refuses it.
        Quando(
            d, [] { return SeletorVisivel() != nullptr; },
            [&] {
                // The chooser opens over the dialog: moved beside it, as the operator may, so that the band shows.
                const QRect area = d.screen()->availableGeometry();
                d.move(area.topLeft());
                SeletorVisivel()->move(area.right() - SeletorVisivel()->frameGeometry().width(), area.top());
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
        const captura::Pessoa& longa = maisLongo(&captura::Pessoa::nome);
        d.MostraPessoa(QString::fromStdString(longa.nome), QString::fromStdString(longa.matricula),
                       QString::fromStdString(maisLongo(&captura::Pessoa::cargo).cargo));
        d.DefineIdPessoa(longa.matricula);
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
