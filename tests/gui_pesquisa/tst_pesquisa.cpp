#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "Cadastro.h"
#include "dados.h"
#include "Envelope.h"
#include "ForaDoLugar.h"
#include "JanelasVisiveis.h"
#include "Main.h"
#include "MessageBox.h"
#include "ModeloPessoas.h"
#include "PastaTemporaria.h"
#include "Pendencias.h"
#include "Quando.h"
#include "RespostaSoap.h"
#include "ServidorRoteiro.h"
#include "TelasOffscreen.h"
#include "Texto.h"
#include "ufPendencias.h"

namespace {

std::string Soap(std::string_view resposta)
{
    return apoio::RespostaSoap(resposta);
}

// Sent with status 500 by listagem for the row whose "soap" column is empty.
std::string Falha500()
{
    return "<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soapenv:Body><soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>Erro interno"
           "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>";
}

// The folded payload (Windows-1252) that a request carried, decoded as the server does.
std::string PayloadDe(const std::string& corpoSoap)
{
    return apoio::Payload(corpoSoap);
}

// The values go in unescaped, so they must not contain markup characters themselves.
std::string Registro(std::string_view id, std::string_view matricula, std::string_view nome, std::string_view cargo,
                     std::string_view digitais)
{
    return "<pessoa><id>" + std::string(id) + "</id><matricula>" + std::string(matricula) + "</matricula><nome>" +
           std::string(nome) + "</nome><cargo>" + std::string(cargo) + "</cargo><digitais>" + std::string(digitais) +
           "</digitais></pessoa>";
}

// How a search is started.
enum class Envio { EnterNaPesquisa, CliqueNoBotao, EnterNoBotao };

const std::string kAnterior =
    "<retorno>100</retorno><dados>" + Registro("77", "0077", "Rita Anterior", "Caixa", "2") + "</dados>";
const QString kLinhaAnterior = QStringLiteral("77|0077|Rita Anterior|Caixa|Sim|2");
const QString kNenhum = QStringLiteral("Nenhum colaborador encontrado");
const QString kSemComunicacao = QStringLiteral("Pesquisa não realizada. Não foi possível se comunicar com o servidor "
                                               "%host. Verifique a rede e o endereço do servidor nas configurações.");

} // namespace

class TstPesquisa : public QObject
{
    Q_OBJECT

public:
    static void initMain() { telas::Configura(); }

private slots:
    void initTestCase() { telas::Remove(); }
    void init();
    void cleanup();
    void listagem_data();
    void listagem();
    void respostaInvalidaDepoisDosRegistros_data();
    void respostaInvalidaDepoisDosRegistros();
    void textoEmBrancoRecusado_data();
    void textoEmBrancoRecusado();
    void caixaRealDoTextoEmBranco();
    void textoEnviadoComoDigitado_data();
    void textoEnviadoComoDigitado();
    void segundaPesquisaDuranteAEsperaIgnorada();
    void erroDeConfiguracaoRegistradoSemMensagem();
    void logInacessivelNaoPrendeAJanela();
    void duploClique();
    void aparencia();
    void barraDeStatus();
    void teclado();
    void ordenacao_data();
    void ordenacao();
    void maisTardeSemMensagem();
    void entrarNovamente_data();
    void entrarNovamente();
    void fechaComPendencias_data();
    void fechaComPendencias();
    void janelaNaTela_data();
    void janelaNaTela();

private:
    void AbreJanela(const std::string& extraIni = {}, QScreen* tela = nullptr);
    void Pesquisa(const QString& texto, Envio envio = Envio::EnterNaPesquisa);
    QStringList Linhas() const;
    std::string Log() const { return m_pasta->Existe("log.txt") ? m_pasta->Le("log.txt") : std::string(); }
    template <typename T> T* Filho(const char* nome) const
    {
        T* w = m_janela->findChild<T*>(QLatin1String(nome));
        if (!w) {
            qFatal("sem o controle %s", nome);
        }
        return w;
    }

    std::unique_ptr<ServidorRoteiro> m_servidor;
    std::unique_ptr<PastaTemporaria> m_pasta;
    std::unique_ptr<TdmDados> m_dados;
    std::unique_ptr<TfmMain> m_janela;
    QString m_host; // "127.0.0.1:<port>", as the window names the server
};

void TstPesquisa::init()
{
    MessageBox::Zera();
    // Replies reach the reader a few bytes at a time, so that records are taken long before a reply ends.
    DefinePedacoDeLeitura(7);
    m_servidor = std::make_unique<ServidorRoteiro>();
    m_pasta = std::make_unique<PastaTemporaria>();
}

void TstPesquisa::cleanup()
{
    DefinePedacoDeLeitura(std::size_t{64} << 10);
    m_janela.reset();
    m_dados.reset();
    m_servidor.reset();
    m_pasta.reset();
    MessageBox::Zera();
    QCOMPARE(JanelasEsquecidas(), QStringList{});
}

void TstPesquisa::AbreJanela(const std::string& extraIni, QScreen* tela)
{
    m_pasta->Grava("SISTEMA.INI", "[CONFIG]\r\nDEBUG=1\r\n[WEBSKRV]\r\nurl=" + m_servidor->Url(apoio::kCaminhoServico) +
                                      "\r\n" + extraIni);
    m_host = QStringLiteral("127.0.0.1:%1").arg(m_servidor->Porta());
    m_dados = std::make_unique<TdmDados>();
    m_dados->DataModuleCreate(m_pasta->Caminho());
    m_dados->UsuarioAutenticado = "ana";
    m_janela = std::make_unique<TfmMain>(*m_dados);
    if (tela) {
        // As a window the platform opens on that screen.
        m_janela->move(tela->geometry().topLeft());
        m_janela->setScreen(tela);
    }
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
}

void TstPesquisa::Pesquisa(const QString& texto, Envio envio)
{
    auto* edit = Filho<QLineEdit>("edPesquisa");
    // Clearing first lets a test search again without the earlier text being joined to the new
    // one.
    edit->clear();
    // keyClicks types ASCII only.
    if (std::all_of(texto.begin(), texto.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        QTest::keyClicks(edit, texto);
    } else {
        edit->insert(texto);
    }
    switch (envio) {
    case Envio::EnterNaPesquisa:
        QTest::keyClick(edit, Qt::Key_Return);
        break;
    case Envio::CliqueNoBotao:
        QTest::mouseClick(Filho<QPushButton>("Button1"), Qt::LeftButton);
        break;
    case Envio::EnterNoBotao:
        // Tab has to lead from the field straight to the button, so this also checks the tab
        // order. If it leads elsewhere the macro returns before Enter is pressed, and no search
        // starts.
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Filho<QWidget>("Button1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        break;
    }
}

QStringList TstPesquisa::Linhas() const
{
    const ModeloPessoas& m = m_janela->Modelo();
    QStringList linhas;
    for (int r = 0; r < m.rowCount(); ++r) {
        // The id is not among the columns, so it is read from the first cell through IdRole and
        // put in front. Five columns thus give six fields, and a blank one leaves two bars
        // together, as in "2||Bia||Não|".
        QStringList celulas{QString::number(m.data(m.index(r, 0), ModeloPessoas::IdRole).toInt())};
        for (int c = 0; c < m.columnCount(); ++c) {
            celulas << m.data(m.index(r, c)).toString();
        }
        linhas << celulas.join(QLatin1Char('|'));
    }
    return linhas;
}

void TstPesquisa::listagem_data()
{
    QTest::addColumn<QByteArray>("soap");
    QTest::addColumn<QStringList>("linhas");
    QTest::addColumn<QByteArray>("respostaAtual");
    QTest::addColumn<bool>("logaEnviada");
    QTest::addColumn<QString>("status"); // "%host": the server's host and port

    auto soap = [](const std::string& s) { return QByteArray::fromStdString(Soap(s)); };

    QTest::newRow("semDados") << soap("<retorno>100</retorno>") << QStringList() << QByteArray() << false << kNenhum;
    QTest::newRow("semRegistro") << soap("<retorno>100</retorno><dados><total>0</total></dados>") << QStringList()
                                 << QByteArray("<total>0</total>") << false << kNenhum;
    QTest::newRow("registroVazioEncerra")
        << soap("<retorno>100</retorno><dados>" + Registro("1", "001", "Ana", "Caixa", "1") + "<pessoa></pessoa>" +
                Registro("3", "003", "Caio", "Gerente", "") + "</dados>")
        << QStringList{"1|001|Ana|Caixa|Sim|1"}
        << QByteArray::fromStdString("<pessoa></pessoa>" + Registro("3", "003", "Caio", "Gerente", "")) << false
        << QStringLiteral("1 colaborador encontrado");
    QTest::newRow("idInvalidoOuAusente") << soap("<retorno>100</retorno><dados>" +
                                                 Registro("x1", "001", "Ana", "Caixa", "") +
                                                 "<pessoa><matricula>002</matricula></pessoa>" +
                                                 Registro("3 ", "003", "Bia", "Caixa", "") +
                                                 Registro("4", "004", "Caio", "Gerente", "6P") + "</dados>")
                                         << QStringList{"4|004|Caio|Gerente|Sim|6P"} << QByteArray() << false
                                         << QStringLiteral("1 colaborador encontrado");
    QTest::newRow("digitaisEmBranco") << soap("<retorno>100</retorno><dados>" +
                                              Registro("5", "005", "Davi", "Estoquista", " \t ") + "</dados>")
                                      << QStringList{"5|005|Davi|Estoquista|Não| \t "} << QByteArray() << false
                                      << QStringLiteral("1 colaborador encontrado");
    QTest::newRow("idsZeroENegativo") << soap("<retorno>100</retorno><dados>" +
                                              Registro("0", "000", "Eva", "Caixa", "") +
                                              Registro(" -2147483648", "-1", "Ivo", "Caixa", "1, 2") + "</dados>")
                                      << QStringList{"0|000|Eva|Caixa|Não|", "-2147483648|-1|Ivo|Caixa|Sim|1, 2"}
                                      << QByteArray() << false << QStringLiteral("2 colaboradores encontrados");
    QTest::newRow("tagsMaiusculas")
        << soap("<RETORNO>100</RETORNO><DADOS><PESSOA><ID>1</ID><MATRICULA>001</MATRICULA><NOME>Ana</NOME>"
                "<CARGO>Caixa</CARGO><DIGITAIS>1</DIGITAIS></PESSOA><Pessoa><Id>2</Id><Nome>Bia</Nome></Pessoa>"
                "</DADOS>")
        << QStringList{"1|001|Ana|Caixa|Sim|1", "2||Bia||Não|"} << QByteArray() << false
        << QStringLiteral("2 colaboradores encontrados");
    QTest::newRow("acentos") << soap("<retorno>100</retorno><dados>" +
                                     Registro("8", "008", "Conceição Łukasz", "Técnico € Ωmega", "3, 4P") +
                                     "</dados><fim>ü😀</fim>")
                             << QStringList{"8|008|Conceição ?ukasz|Técnico € ?mega|Sim|3, 4P"} << QByteArray() << false
                             << QStringLiteral("1 colaborador encontrado");
    // A search that brings no list clears the previous one: its rows do not answer the new text.
    QTest::newRow("recusada") << soap("<retorno>5</retorno><mensagem>sem permissão</mensagem>" + kAnterior.substr(21))
                              << QStringList()
                              << QByteArray("<retorno>5</retorno><mensagem>sem permissão</mensagem>") +
                                     QByteArray::fromStdString(kAnterior.substr(21))
                              << true << QStringLiteral("Pesquisa recusada pelo servidor (retorno 5: sem permissão).");
    QTest::newRow("recusadaSemMensagem") << soap("<retorno>401</retorno>") << QStringList()
                                         << QByteArray("<retorno>401</retorno>") << true
                                         << QStringLiteral("Pesquisa recusada pelo servidor (retorno 401).");
    QTest::newRow("retornoMenosUmDoServidor")
        << soap("<retorno>-1</retorno>") << QStringList() << QByteArray("<retorno>-1</retorno>") << true
        << QStringLiteral("Pesquisa recusada pelo servidor (retorno -1).");
    QTest::newRow("semRetorno") << soap("<mensagem>ok</mensagem>") << QStringList()
                                << QByteArray("<mensagem>ok</mensagem>") << true
                                << QStringLiteral(
                                       "Pesquisa não realizada: a resposta do servidor %host veio sem código "
                                       "de retorno.");
    QTest::newRow("falhaHttp500") << QByteArray("500") << QStringList() << QByteArray() << true << kSemComunicacao;
    QTest::newRow("servidorParado") << QByteArray("parado") << QStringList() << QByteArray() << true << kSemComunicacao;
    QTest::newRow("dadosSemFechamento") << soap("<retorno>100</retorno><dados>" +
                                                Registro("1", "001", "Ana", "Caixa", "1"))
                                        << QStringList() << QByteArray() << false << kNenhum;
}

// Replies whose records were all taken before the reply proved to be no result at all, or no reply: the list is
// cleared all the same.
void TstPesquisa::respostaInvalidaDepoisDosRegistros_data()
{
    QTest::addColumn<QByteArray>("http");
    QTest::addColumn<bool>("falha"); // the call failed (-1) rather than giving no "retorno"

    const std::string registros = "<retorno>100</retorno><dados>" + Registro("1", "001", "Ana", "Caixa", "1") +
                                  Registro("2", "002", "Bia", "Caixa", "") + "</dados>";
    // The response element is left open on purpose, so that each row below can add its own bad
    // ending after a complete, valid result.
    const std::string resultado = "<ns1:SincronizaResponse xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn>" +
                                  apoio::EscapaXml(registros) + "</SincronizaReturn>";
    // Takes the bytes of a scripted reply so that all rows, the cut one included, can be sent
    // through Bruta.
    auto http = [](const std::string& corpo) {
        return QByteArray::fromStdString(ServidorRoteiro::Xml(corpo).partes[0]);
    };
    // A well-formed reply with a second child beside the result: the call itself does not fail,
    // hence false.
    QTest::newRow("segundoFilhoSemNomeDeResultado")
        << http(apoio::EnvelopeSoap(resultado + "<outro/></ns1:SincronizaResponse>")) << false;
    QTest::newRow("doisBodies") << http(apoio::EnvelopeSoap(resultado +
                                                            "</ns1:SincronizaResponse></soapenv:Body><soapenv:Body>"))
                                << true;
    // The closing tag names "Sincroniza" where "SincronizaResponse" is open, so the XML breaks
    // only after the records have been read.
    QTest::newRow("xmlQuebradoNoFim") << http(apoio::EnvelopeSoap(resultado + "</ns1:Sincroniza>")) << true;
    const std::string inteiro = apoio::RespostaSoap(registros);
    // The header announces the full length but the body stops 30 bytes short, so the client sees
    // the connection end too early.
    QTest::newRow("corteAntesDoFim") << QByteArray::fromStdString(
                                            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                            std::to_string(inteiro.size()) + "\r\n\r\n" +
                                            inteiro.substr(0, inteiro.size() - 30))
                                     << true;
}

void TstPesquisa::respostaInvalidaDepoisDosRegistros()
{
    QFETCH(QByteArray, http);
    QFETCH(bool, falha);

    AbreJanela();
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(kAnterior)));
    Pesquisa(QStringLiteral("rita"));
    QCOMPARE(Linhas(), QStringList{kLinhaAnterior});

    m_servidor->Enfileira(ServidorRoteiro::Bruta(http.toStdString()));
    Pesquisa(QStringLiteral("a"));
    QCOMPARE(m_servidor->Requisicoes().size(), std::size_t{2});
    // Neither the records taken early nor the previous rows stay.
    QCOMPARE(Linhas(), QStringList());
    QCOMPARE(m_janela->TextoStatus(),
             falha ? QString(kSemComunicacao).replace(QStringLiteral("%host"), m_host)
                   : QStringLiteral("Pesquisa não realizada: a resposta do servidor %1 veio sem código de retorno.")
                         .arg(m_host));
    QCOMPARE(m_dados->RespostaAtual, std::string());
    QVERIFY(Log().find("String enviada: <pesquisa>a</pesquisa><opcao>%</opcao>\r\n") != std::string::npos);
    QCOMPARE(Log().find(" - Falha: ") != std::string::npos, falha);
    QVERIFY(!m_janela->Pesquisando);
    QVERIFY(!Filho<QWidget>("pnAguarde")->isVisible());
    QCOMPARE(MessageBox::Contagem(), 0);
}

void TstPesquisa::listagem()
{
    QFETCH(QByteArray, soap);
    QFETCH(QStringList, linhas);
    QFETCH(QByteArray, respostaAtual);
    QFETCH(bool, logaEnviada);
    QFETCH(QString, status);

    AbreJanela();
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(kAnterior)));
    Pesquisa(QStringLiteral("rita"));
    QCOMPARE(Linhas(), QStringList{kLinhaAnterior});
    QCOMPARE(m_janela->TextoStatus(), QStringLiteral("1 colaborador encontrado"));

    const bool falha = soap == "500" || soap == "parado";
    if (soap == "500") {
        m_servidor->Enfileira(ServidorRoteiro::Xml(Falha500(), 500, "Internal Server Error"));
    } else if (soap == "parado") {
        m_servidor.reset();
    } else {
        m_servidor->Enfileira(ServidorRoteiro::Xml(soap.toStdString()));
    }
    Pesquisa(QStringLiteral("a"));
    if (m_servidor) {
        QCOMPARE(m_servidor->Requisicoes().size(), std::size_t{2});
    }
    QCOMPARE(Linhas(), linhas);
    QCOMPARE(m_janela->TextoStatus(), status.replace(QStringLiteral("%host"), m_host));
    // Shown in the status bar alone, in full in its tooltip.
    auto* rotulo = Filho<QLabel>("lbStatusPesquisa");
    QVERIFY(rotulo->isVisible());
    QCOMPARE(rotulo->toolTip(), status);
    QCOMPARE(Filho<QWidget>("btEntrarNovamenteStatus")->isVisible(), false);
    QCOMPARE(QByteArray::fromStdString(m_dados->RespostaAtual), respostaAtual);
    QCOMPARE(Log().find("String enviada: <pesquisa>a</pesquisa><opcao>%</opcao>\r\n") != std::string::npos,
             logaEnviada);
    QVERIFY(Log().find("String enviada: <pesquisa>rita<") == std::string::npos);
    // The failed call is the binding's -1, logged by EnviaComando before the window's line.
    QCOMPARE(Log().find(" - Falha: ") != std::string::npos, falha);
    QVERIFY(!m_janela->Pesquisando);
    QVERIFY(!Filho<QWidget>("pnAguarde")->isVisible());
    QCOMPARE(MessageBox::Contagem(), 0);
}

void TstPesquisa::textoEmBrancoRecusado_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<Envio>("envio");
    QTest::newRow("nadaComBotao") << QString() << Envio::CliqueNoBotao;
    QTest::newRow("espacosComEnter") << QStringLiteral("    ") << Envio::EnterNaPesquisa;
    QTest::newRow("espacosComBotao") << QStringLiteral("  ") << Envio::CliqueNoBotao;
}

void TstPesquisa::textoEmBrancoRecusado()
{
    QFETCH(QString, texto);
    QFETCH(Envio, envio);
    AbreJanela();
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(kAnterior)));
    Pesquisa(QStringLiteral("rita"));

    Filho<QPushButton>("Button1")->setFocus();
    MessageBox::ProximaResposta(QMessageBox::Ok);
    Pesquisa(texto, envio);
    QCOMPARE(MessageBox::Contagem(), 1);
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Informacao);
    QCOMPARE(MessageBox::UltimoTexto(), QStringLiteral("Digite algum texto para pesquisar!"));
    QCOMPARE(m_janela->focusWidget(), Filho<QLineEdit>("edPesquisa"));
    QCOMPARE(m_servidor->Requisicoes().size(), std::size_t{1});
    QCOMPARE(Linhas(), QStringList{kLinhaAnterior});
    QVERIFY(!m_janela->Pesquisando);
}

void TstPesquisa::caixaRealDoTextoEmBranco()
{
    AbreJanela();
    std::optional<QString> vista;
    QTimer::singleShot(0, this, [&vista] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (caixa) {
            vista = caixa->text();
            caixa->button(QMessageBox::Ok)->click();
        }
    });
    QTest::mouseClick(Filho<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(vista, std::optional<QString>(QStringLiteral("Digite algum texto para pesquisar!")));
    QVERIFY(m_servidor->Requisicoes().empty());
}

void TstPesquisa::textoEnviadoComoDigitado_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<Envio>("envio");
    QTest::addColumn<QByteArray>("payload");
    // Accented letters lose their accents, the apostrophe becomes byte 0xB4 and the outer spaces
    // are kept. The literal is split after \xB4 because the 'A' of "Avila" is a hex digit and
    // would be read as part of the escape.
    QTest::newRow("enter") << QStringLiteral("  Conceição d'Ávila ") << Envio::EnterNaPesquisa
                           << QByteArray("<pesquisa>  Conceicao d\xB4"
                                         "Avila </pesquisa><opcao>%</opcao>");
    QTest::newRow("botao") << QStringLiteral("  Conceição d'Ávila ") << Envio::CliqueNoBotao
                           << QByteArray("<pesquisa>  Conceicao d\xB4"
                                         "Avila </pesquisa><opcao>%</opcao>");
    QTest::newRow("enterNoBotao") << QStringLiteral("  Conceição d'Ávila ") << Envio::EnterNoBotao
                                  << QByteArray("<pesquisa>  Conceicao d\xB4"
                                                "Avila </pesquisa><opcao>%</opcao>");
    // 'Ω' has no Windows-1252 byte and becomes '?', while 'ñ' is sent with its tilde as 0xF1 and
    // is not folded to 'n'.
    QTest::newRow("semWindows1252") << QStringLiteral("Ω ñ") << Envio::EnterNaPesquisa
                                    << QByteArray("<pesquisa>? \xF1</pesquisa><opcao>%</opcao>");
}

void TstPesquisa::textoEnviadoComoDigitado()
{
    QFETCH(QString, texto);
    QFETCH(Envio, envio);
    QFETCH(QByteArray, payload);
    AbreJanela();
    // A code other than 100 is needed here, since the sent text is logged only when the search
    // gives no result.
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap("<retorno>3</retorno>")));
    Pesquisa(texto, envio);
    const auto requisicoes = m_servidor->Requisicoes();
    QCOMPARE(requisicoes.size(), std::size_t{1});
    QCOMPARE(QByteArray::fromStdString(PayloadDe(requisicoes[0].corpo)), payload);
    // The log keeps what was typed, before the folding.
    const std::string typed =
        "String enviada: <pesquisa>" + texto::Utf8ParaCp1252(texto.toStdString()) + "</pesquisa><opcao>%</opcao>\r\n";
    QVERIFY2(Log().find(typed) != std::string::npos, Log().c_str());
}

// Paints of the wait panel, counted with how many requests the server had seen at that moment.
class VigiaPintura : public QObject
{
public:
    // Keeps a reference, so the server must outlive this object; in the test below it belongs to
    // the fixture.
    VigiaPintura(const ServidorRoteiro& s) : m_servidor(s) {}
    std::vector<std::size_t> pinturas;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            pinturas.push_back(m_servidor.ContaRequisicoes());
        }
        // Returning false lets the event through, so the panel is still painted.
        return false;
    }

private:
    const ServidorRoteiro& m_servidor;
};

void TstPesquisa::segundaPesquisaDuranteAEsperaIgnorada()
{
    AbreJanela();
    // Two replies are queued: the second serves the last search of this test, and would also
    // answer a second request wrongly let through earlier.
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(kAnterior)));
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(kAnterior)));
    VigiaPintura vigia(*m_servidor);
    Filho<QWidget>("pnAguarde")->installEventFilter(&vigia);

    auto* edit = Filho<QLineEdit>("edPesquisa");
    QTest::keyClicks(edit, QStringLiteral("rita"));
    // Both land in the one round of event processing that the search allows before it blocks.
    std::vector<bool> ocupado;
    // The click arrives while the first search is running. The flag is stored first, so "ocupado"
    // proves that the timer fired during the search and not after it.
    QTimer::singleShot(0, this, [this, &ocupado] {
        ocupado.push_back(m_janela->Pesquisando);
        Filho<QPushButton>("Button1")->click();
    });
    QTimer::singleShot(0, this, [this, edit] { QTest::keyClick(edit, Qt::Key_Return); });
    // Returns only when the search is over, so the results can be checked at once.
    QTest::keyClick(edit, Qt::Key_Return);

    QCOMPARE(ocupado, std::vector<bool>{true});
    QCOMPARE(m_servidor->Requisicoes().size(), std::size_t{1});
    QVERIFY(!vigia.pinturas.empty());
    // The first paint happened with no request at the server: the panel was already on screen
    // before the call blocked the window.
    QCOMPARE(vigia.pinturas.front(), std::size_t{0});
    QCOMPARE(Linhas(), QStringList{kLinhaAnterior});
    QVERIFY(!m_janela->Pesquisando);

    // Once done, the next search goes through.
    Pesquisa(QStringLiteral("rita"), Envio::CliqueNoBotao);
    QCOMPARE(m_servidor->Requisicoes().size(), std::size_t{2});
}

void TstPesquisa::erroDeConfiguracaoRegistradoSemMensagem()
{
    AbreJanela();
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(kAnterior)));
    Pesquisa(QStringLiteral("rita"));
    // A settings value that cannot build the envelope throws out of EnviaComando.
    m_pasta->Grava("SISTEMA.INI", "[CONFIG]\r\nDEBUG=1\r\n[WEBSKRV]\r\nurl=" + m_servidor->Url("/") +
                                      "\r\n[PROTOCOLO]\r\nmultiplicador=abc\r\n");
    Pesquisa(QStringLiteral("ana"));
    QCOMPARE(m_servidor->Requisicoes().size(), std::size_t{1});
    QVERIFY(Log().ends_with(" - FALHA - SINCRONISMO ENCERRADO COM FALHA\r\n"));
    QVERIFY(Log().find("String enviada") == std::string::npos);
    QCOMPARE(Linhas(), QStringList());
    // Why, in the status bar: the settings' own error, which names the value.
    QVERIFY2(m_janela->TextoStatus().startsWith(QStringLiteral("A pesquisa falhou: ")),
             qPrintable(m_janela->TextoStatus()));
    QVERIFY2(m_janela->TextoStatus().contains(QStringLiteral("multiplicador")), qPrintable(m_janela->TextoStatus()));
    QCOMPARE(MessageBox::Contagem(), 0);
    QVERIFY(!m_janela->Pesquisando);
    QVERIFY(!Filho<QWidget>("pnAguarde")->isVisible());
}

void TstPesquisa::logInacessivelNaoPrendeAJanela()
{
    AbreJanela();
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(kAnterior)));
    Pesquisa(QStringLiteral("rita"));
    // A folder where the log should be: every line fails, the last one on the way out of the search.
    std::filesystem::remove(m_pasta->Arquivo("log.txt"));
    std::filesystem::create_directory(m_pasta->Arquivo("log.txt"));
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap("<retorno>5</retorno>")));
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
    Pesquisa(QStringLiteral("ana"));
    QCOMPARE(MessageBox::Contagem(), 1);
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Erro);
    QVERIFY(!m_janela->Pesquisando);
    QVERIFY(!Filho<QWidget>("pnAguarde")->isVisible());
    QCOMPARE(Linhas(), QStringList());
    // With DEBUG on the exchange itself cannot go on without its log line: that is why, and the status bar says so.
    QVERIFY2(m_janela->TextoStatus().startsWith(QStringLiteral("A pesquisa falhou: ")) &&
                 m_janela->TextoStatus().contains(QStringLiteral("log.txt")),
             qPrintable(m_janela->TextoStatus()));

    // The window is not stuck: with the log back, the next search runs.
    std::filesystem::remove(m_pasta->Arquivo("log.txt"));
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap("<retorno>100</retorno><dados></dados>")));
    Pesquisa(QStringLiteral("ana"));
    QCOMPARE(Linhas(), QStringList());
}

void TstPesquisa::duploClique()
{
    // The ids 0 and -5 are chosen so that neither can be mistaken for "nothing selected".
    AbreJanela();
    m_servidor->Enfileira(
        ServidorRoteiro::Xml(Soap("<retorno>100</retorno><dados>" + Registro("0", "000", "Eva Zero", "Caixa", "") +
                                  Registro("-5", "005", "Ivo Negativo", "Gerente", "1, 6P") + "</dados>")));
    Pesquisa(QStringLiteral("e"));
    std::vector<PessoaSelecionada> abertos;
    // Collects what would be opened instead of opening a dialog. It refers to a local vector, so
    // it must not be called once this test has returned.
    m_janela->AbreCadastro = [&abertos](const PessoaSelecionada& p) { abertos.push_back(p); };

    auto* lista = Filho<QTreeView>("ListView1");
    QWidget* area = lista->viewport();
    // Below the last row: nothing selected, nothing opens.
    QTest::mouseDClick(area, Qt::LeftButton, {}, QPoint(20, area->height() - 5));
    QVERIFY(abertos.empty());
    QVERIFY(!m_janela->Selecionada());

    for (int linha : {0, 1}) {
        // Column 1 is enough to aim at, as a click anywhere on a row selects the whole row.
        const QRect r = lista->visualRect(m_janela->Modelo().index(linha, 1));
        QTest::mouseClick(area, Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(area, Qt::LeftButton, {}, r.center());
    }
    // One opening for each double click; the single click before it only selects.
    QCOMPARE(abertos.size(), std::size_t{2});
    QCOMPARE(abertos[0].IdPessoa, QStringLiteral("0"));
    QCOMPARE(abertos[0].nome, QStringLiteral("Eva Zero"));
    QCOMPARE(abertos[1].IdPessoa, QStringLiteral("-5"));
    QCOMPARE(abertos[1].id, -5);
    QCOMPARE(abertos[1].matricula, QStringLiteral("005"));
    QCOMPARE(abertos[1].cargo, QStringLiteral("Gerente"));
    QCOMPARE(abertos[1].ListaDedos, QStringLiteral("1, 6P"));

    // What the enrolment dialog writes back reaches the selected row's "Dedos" only.
    m_janela->DefineDedosSelecionado(QStringLiteral("1, 6P, 3P"));
    QCOMPARE(m_janela->DedosSelecionado(), QStringLiteral("1, 6P, 3P"));
    QCOMPARE(Linhas(), (QStringList{"0|000|Eva Zero|Caixa|Não|", "-5|005|Ivo Negativo|Gerente|Sim|1, 6P, 3P"}));
}

void TstPesquisa::aparencia()
{
    AbreJanela();
    // The title names the program as the message boxes do.
    QCOMPARE(m_janela->windowTitle(), QStringLiteral("Pesquisar - ") + MessageBox::TituloAplicacao());
    // The size is the outer one, frame included, on a screen with the room for it.
    const QRect area = m_janela->screen()->availableGeometry();
    if (area.width() >= 915 && area.height() >= 613) {
        QCOMPARE(m_janela->frameGeometry().size(), QSize(915, 613));
    } else {
        QCOMPARE(ForaDaTela(*m_janela, area), QString());
    }
    auto* lista = Filho<QTreeView>("ListView1");
    const QStringList titulos{"Matrícula", "Nome", "Cargo", "Possui biometria", "Dedos"};
    const QList<int> larguras{160, 300, 220, 100};
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(m_janela->Modelo().headerData(c, Qt::Horizontal).toString(), titulos[c]);
    }
    // "Dedos" takes the rest of the list's width, at any window width: no empty band at the right.
    for (const int largura : {0, 1400}) { // as shown, then wider
        if (largura > 0) {
            m_janela->resize(largura, m_janela->height());
        }
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(lista->header()->sectionSize(c), larguras[c]);
        }
        QTRY_COMPARE(lista->header()->sectionViewportPosition(4) + lista->header()->sectionSize(4),
                     lista->viewport()->width());
        QVERIFY(lista->header()->sectionSize(4) >= 50);
    }
    QCOMPARE(lista->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(lista->selectionBehavior(), QAbstractItemView::SelectRows);
    // Sorting waits for a click on a header: the rows stand in reply order until then.
    QCOMPARE(lista->header()->sortIndicatorSection(), -1);
    QCOMPARE(Filho<QWidget>("Panel1")->height(), 41);
    QCOMPARE(Filho<QWidget>("Panel2")->height(), 56);
    QCOMPARE(Filho<QWidget>("edPesquisa")->x(), 8);
    QVERIFY(Filho<QWidget>("edPesquisa")->y() > Filho<QWidget>("Label2")->geometry().bottom());
    QCOMPARE(Filho<QWidget>("Button1")->height(), 25);
    QVERIFY(Filho<QWidget>("Button1")->width() >= 75);
    QCOMPARE(Filho<QWidget>("pnAguarde")->size(), QSize(385, 99));
    QVERIFY(!Filho<QWidget>("pnAguarde")->isVisible());

    // The wait panel is centred on the window's outer size.
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(kAnterior)));
    std::optional<QPoint> posicao;
    QTimer::singleShot(0, this, [this, &posicao] {
        if (Filho<QWidget>("pnAguarde")->isVisible()) {
            posicao = Filho<QWidget>("pnAguarde")->mapTo(m_janela.get(), QPoint(0, 0));
        }
    });
    Pesquisa(QStringLiteral("rita"));
    const QSize externo = m_janela->frameGeometry().size();
    QCOMPARE(posicao, std::optional<QPoint>(QPoint(externo.width() / 2 - 192, externo.height() / 2 - 49)));
    const QModelIndex primeira = m_janela->Modelo().index(0, 0);
    QVERIFY(!primeira.data(Qt::DecorationRole).value<QIcon>().isNull());
}

// Who is signed in and where, always; a sunken panel only around something to read.
void TstPesquisa::barraDeStatus()
{
    AbreJanela();
    const auto visiveis = [this] {
        QStringList textos;
        for (QLabel* r : Filho<QWidget>("StatusBar1")->findChildren<QLabel*>()) {
            if (r->isVisible()) {
                textos << r->text();
            }
        }
        return textos;
    };
    // Before a search: no command yet, the settings' server.
    QCOMPARE(Filho<QLabel>("lbOperador")->text(), QStringLiteral("Operador: ana"));
    QCOMPARE(visiveis(), (QStringList{QStringLiteral("Operador: ana"), QStringLiteral("Servidor: ") + m_host}));

    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(kAnterior)));
    Pesquisa(QStringLiteral("rita"));
    QCOMPARE(visiveis(), (QStringList{QStringLiteral("1 colaborador encontrado"), QStringLiteral("Operador: ana"),
                                      QStringLiteral("Servidor: ") + m_host}));
    // The server's name never shows what the URL holds before its host.
    m_pasta->Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=http://quem:segredo@127.0.0.1:1/x\r\n");
    Pesquisa(QStringLiteral("rita"));
    QCOMPARE(Filho<QLabel>("lbServidor")->text(), QStringLiteral("Servidor: 127.0.0.1:1"));
    QVERIFY(!m_janela->TextoStatus().contains(QStringLiteral("segredo")));
    QVERIFY(m_janela->TextoStatus().contains(QStringLiteral(" 127.0.0.1:1. ")));
    // A text of the server is shown as text.
    AbreJanela();
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap("<retorno>7</retorno><mensagem><b>x</b></mensagem>")));
    Pesquisa(QStringLiteral("rita"));
    QCOMPARE(Filho<QLabel>("lbStatusPesquisa")->textFormat(), Qt::PlainText);
    QCOMPARE(m_janela->TextoStatus(), QStringLiteral("Pesquisa recusada pelo servidor (retorno 7: <b>x</b>)."));
}

void TstPesquisa::teclado()
{
    AbreJanela();
    m_servidor->Enfileira(ServidorRoteiro::Xml(
        Soap("<retorno>100</retorno><dados>" + Registro("1", "001", "Ana", "Caixa", "") +
             Registro("2", "002", "Bia", "Caixa", "1") + Registro("3", "003", "Caio", "RH", "") + "</dados>")));
    std::vector<QString> abertos;
    m_janela->AbreCadastro = [&abertos](const PessoaSelecionada& p) { abertos.push_back(p.nome); };
    m_janela->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_janela.get()));
    auto* edit = Filho<QLineEdit>("edPesquisa");
    auto* lista = Filho<QTreeView>("ListView1");

    // Down with an empty list only moves the focus; Enter there opens nothing.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), lista);
    QTest::keyClick(lista, Qt::Key_Return);
    QVERIFY(abertos.empty());

    edit->setFocus();
    Pesquisa(QStringLiteral("a"));
    QCOMPARE(QApplication::focusWidget(), edit);
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), lista);
    QCOMPARE(m_janela->Selecionada()->nome, QStringLiteral("Ana"));
    QTest::keyClick(lista, Qt::Key_Down);
    QTest::keyClick(lista, Qt::Key_Return);
    QTest::keyClick(lista, Qt::Key_Down);
    QTest::keyClick(lista, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(abertos, (std::vector<QString>{QStringLiteral("Bia"), QStringLiteral("Caio")}));
    // Back in the field, Down keeps the row chosen.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(m_janela->Selecionada()->nome, QStringLiteral("Caio"));

    // Tab goes as the eye reads the window: the field, its button, the actions left to right, the list.
    edit->setFocus();
    QStringList ordem{edit->objectName()};
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ordem << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(ordem, (QStringList{"edPesquisa", "Button1", "btRelatorio", "btPendencias", "btEntrarNovamente",
                                 "ListView1", "edPesquisa"}));
    for (const char* nome : {"Button1", "btRelatorio", "btPendencias", "btEntrarNovamente"}) {
        const QWidget* b = Filho<QWidget>(nome);
        const QWidget* antes = Filho<QWidget>(ordem[ordem.indexOf(QString::fromLatin1(nome)) - 1].toLatin1());
        QVERIFY2(b->mapTo(m_janela.get(), QPoint()).x() > antes->mapTo(m_janela.get(), QPoint()).x(), nome);
    }
}

void TstPesquisa::ordenacao_data()
{
    QTest::addColumn<QList<int>>("cliques"); // header sections clicked, in order
    QTest::addColumn<QStringList>("nomes");  // the rows' names afterwards

    // Reply order: Bruno, álvaro, Ana, Célia, Caio.
    QTest::newRow("reply order until a click")
        << QList<int>{} << QStringList{"Bruno", "álvaro", "Ana", "Célia", "Caio"};
    QTest::newRow("Nome, accents and case as a reader sorts")
        << QList<int>{ModeloPessoas::Nome} << QStringList{"álvaro", "Ana", "Bruno", "Caio", "Célia"};
    QTest::newRow("Nome twice, descending") << QList<int>{ModeloPessoas::Nome, ModeloPessoas::Nome}
                                            << QStringList{"Célia", "Caio", "Bruno", "Ana", "álvaro"};
    QTest::newRow("a third click gives the reply order back")
        << QList<int>{ModeloPessoas::Nome, ModeloPessoas::Nome, ModeloPessoas::Nome}
        << QStringList{"Bruno", "álvaro", "Ana", "Célia", "Caio"};
    QTest::newRow("Matrícula by value") << QList<int>{ModeloPessoas::Matricula}
                                        << QStringList{"Ana", "álvaro", "Célia", "Bruno", "Caio"};
    QTest::newRow("Possui biometria: Não first, ties in reply order")
        << QList<int>{ModeloPessoas::PossuiBiometria} << QStringList{"álvaro", "Célia", "Bruno", "Ana", "Caio"};
}

void TstPesquisa::ordenacao()
{
    QFETCH(QList<int>, cliques);
    QFETCH(QStringList, nomes);
    AbreJanela();
    const std::string resposta = "<retorno>100</retorno><dados>" + Registro("1", "10", "Bruno", "Caixa", "1") +
                                 Registro("2", "2", "álvaro", "Caixa", "") + Registro("3", "1", "Ana", "RH", "2") +
                                 Registro("4", "003", "Célia", "RH", "") + Registro("5", "20", "Caio", "TI", "6P") +
                                 "</dados>";
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(resposta)));
    Pesquisa(QStringLiteral("a"));
    auto* lista = Filho<QTreeView>("ListView1");
    const auto nomesNaLista = [this] {
        QStringList n;
        for (int r = 0; r < m_janela->Modelo().rowCount(); ++r) {
            n << m_janela->Modelo().Texto(r, ModeloPessoas::Nome);
        }
        return n;
    };
    // Bruno chosen before sorting stays chosen wherever his row goes.
    QTest::mouseClick(lista->viewport(), Qt::LeftButton, {},
                      lista->visualRect(m_janela->Modelo().index(0, 1)).center());
    QCOMPARE(m_janela->Selecionada()->nome, QStringLiteral("Bruno"));

    QHeaderView* cabecalho = lista->header();
    for (const int coluna : cliques) {
        QTest::mouseClick(cabecalho->viewport(), Qt::LeftButton, {},
                          QPoint(cabecalho->sectionViewportPosition(coluna) + 20, cabecalho->height() / 2));
    }
    QCOMPARE(nomesNaLista(), nomes);
    const auto bruno = m_janela->Selecionada();
    QVERIFY(bruno);
    QCOMPARE(bruno->nome, QStringLiteral("Bruno"));
    QCOMPARE(bruno->IdPessoa, QStringLiteral("1"));
    QCOMPARE(bruno->ListaDedos, QStringLiteral("1"));
    // What an enrolment writes back reaches Bruno's row, and the row of an id stays found.
    m_janela->DefineDedosSelecionado(QStringLiteral("1, 4"));
    m_janela->EstendeDedosDoId(5, 7, false);
    const ModeloPessoas& m = m_janela->Modelo();
    QCOMPARE(m.Texto(m.LinhaDoId(1), ModeloPessoas::Dedos), QStringLiteral("1, 4"));
    QCOMPARE(m.Texto(m.LinhaDoId(5), ModeloPessoas::Dedos), QStringLiteral("6P, 7"));
    QCOMPARE(m.Texto(m.LinhaDoId(5), ModeloPessoas::Nome), QStringLiteral("Caio"));
    QCOMPARE(m.data(m.index(m.LinhaDoId(4), 0), ModeloPessoas::IdRole).toInt(), 4);

    // The next search keeps the order chosen.
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(resposta)));
    Pesquisa(QStringLiteral("a"));
    QCOMPARE(nomesNaLista(), nomes);
}

namespace {

// The scripted server for one run of the window: each command's answers in order, from the envelope's command.
class ServidorComandos
{
public:
    explicit ServidorComandos(ServidorRoteiro& s)
    {
        s.Responde([this](const ServidorRoteiro::Requisicao& r) {
            const std::string comando = apoio::Comando(r.corpo);
            std::lock_guard trava(m_mutex);
            m_comandos.push_back(comando);
            auto& fila = m_respostas[comando];
            if (fila.empty()) {
                return ServidorRoteiro::Xml(Soap("<retorno>1</retorno>"));
            }
            ServidorRoteiro::Resposta resposta = fila.front();
            fila.pop_front();
            return resposta;
        });
    }
    void Responde(const std::string& comando, ServidorRoteiro::Resposta r)
    {
        std::lock_guard trava(m_mutex);
        m_respostas[comando].push_back(std::move(r));
    }
    void Responde(const std::string& comando, const std::string& resposta)
    {
        Responde(comando, ServidorRoteiro::Xml(Soap(resposta)));
    }
    std::vector<std::string> Comandos() const
    {
        std::lock_guard trava(m_mutex);
        return m_comandos;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<ServidorRoteiro::Resposta>> m_respostas;
    std::vector<std::string> m_comandos;
};

// Acts on fLogin each time it is shown, one step of the script per showing.
class OperadorLogin final : public QObject
{
public:
    explicit OperadorLogin(std::vector<std::function<void(QDialog&)>> passos) : m_passos(std::move(passos))
    {
        qApp->installEventFilter(this);
    }
    ~OperadorLogin() override { qApp->removeEventFilter(this); }
    int vezes = 0;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override
    {
        if (evento->type() == QEvent::Show && objeto->objectName() == QLatin1String("fLogin")) {
            auto* fLogin = static_cast<QDialog*>(objeto);
            const std::size_t passo = static_cast<std::size_t>(vezes++);
            QTimer::singleShot(0, this, [this, fLogin, passo] {
                if (passo < m_passos.size()) {
                    m_passos[passo](*fLogin);
                } else {
                    fLogin->reject();
                }
            });
        }
        return false;
    }

private:
    std::vector<std::function<void(QDialog&)>> m_passos;
};

} // namespace

void TstPesquisa::entrarNovamente_data()
{
    QTest::addColumn<QString>("como");          // "barra": the status bar's offer; "acoes": the action bar; "slot"
    QTest::addColumn<QList<int>>("logins");     // the server's answers to LOGIN
    QTest::addColumn<QString>("senha");         // typed in the prefilled dialog; empty: Esc
    QTest::addColumn<QStringList>("mensagens"); // boxes shown
    QTest::addColumn<QString>("status");        // afterwards
    QTest::addColumn<bool>("aberta");           // the window stays

    const QString refeito = QStringLiteral("Login refeito como ana.");
    const QString excedidas = QStringLiteral("Tentativas de login excedidas. O sistema será abortado");
    QTest::newRow("offered after a 303, signed in again")
        << "barra" << QList<int>{100} << "x" << QStringList{} << refeito << true;
    QTest::newRow("from the action bar after a refusal")
        << "acoes" << QList<int>{301, 100} << "x" << QStringList{QStringLiteral("Senha inválida!")} << refeito << true;
    QTest::newRow("the public slot, as the enrolment dialog calls it")
        << "slot" << QList<int>{100} << "x" << QStringList{} << refeito << true;
    QTest::newRow("Esc changes nothing") << "barra" << QList<int>{} << "" << QStringList{} << QString() << true;
    QTest::newRow("three refusals end the program as at start-up")
        << "acoes" << QList<int>{301, 301, 301} << "x"
        << QStringList{QStringLiteral("Senha inválida!"), QStringLiteral("Senha inválida!"),
                       QStringLiteral("Senha inválida!"), excedidas}
        << QString() << false;
}

void TstPesquisa::maisTardeSemMensagem()
{
    // A code of "try again later" without the server's words: ours say what to do, beside the offer.
    ServidorComandos servidor(*m_servidor);
    AbreJanela();
    servidor.Responde("S_COLAB", "<retorno>900</retorno>");
    Pesquisa(QStringLiteral("rita"));
    QCOMPARE(Linhas(), QStringList());
    QCOMPARE(m_janela->TextoStatus(),
             QStringLiteral("Pesquisa não atendida pelo servidor (retorno 900). Entre novamente e repita a pesquisa."));
    QVERIFY(Filho<QPushButton>("btEntrarNovamenteStatus")->isVisible());
    QCOMPARE(MessageBox::Contagem(), 0);
}

void TstPesquisa::entrarNovamente()
{
    QFETCH(QString, como);
    QFETCH(QList<int>, logins);
    QFETCH(QString, senha);
    QFETCH(QStringList, mensagens);
    QFETCH(QString, status);
    QFETCH(bool, aberta);

    ServidorComandos servidor(*m_servidor);
    AbreJanela();
    // The server restarted: it no longer knows the session.
    servidor.Responde("S_COLAB", "<retorno>303</retorno><mensagem>Sessão inexistente ou expirada: faça login "
                                 "novamente.</mensagem>");
    Pesquisa(QStringLiteral("rita"));
    QCOMPARE(Linhas(), QStringList());
    const QString oferta = QStringLiteral("Sessão inexistente ou expirada: faça login novamente. (retorno 303)");
    QCOMPARE(m_janela->TextoStatus(), oferta);
    auto* botao = Filho<QPushButton>("btEntrarNovamenteStatus");
    QVERIFY(botao->isVisible());
    QCOMPARE(botao->text(), QStringLiteral("Entrar novamente"));
    QCOMPARE(MessageBox::Contagem(), 0);

    for (const int r : logins) {
        servidor.Responde("LOGIN", "<retorno>" + std::to_string(r) + "</retorno>");
    }
    servidor.Responde("S_COLAB", kAnterior);
    QStringList vistos; // login shown, focus
    const auto digita = [&vistos, senha](QDialog& fLogin) {
        auto* edLogin = fLogin.findChild<QLineEdit*>(QStringLiteral("edLogin"));
        auto* edSenha = fLogin.findChild<QLineEdit*>(QStringLiteral("edSenha"));
        QTRY_COMPARE(QApplication::activeWindow(), &fLogin);
        vistos << edLogin->text() + QLatin1Char('|') + QApplication::focusWidget()->objectName();
        if (senha.isEmpty()) {
            QTest::keyClicks(edLogin, QStringLiteral("x"));
            QTest::keyClick(edSenha, Qt::Key_Escape);
            return;
        }
        if (edSenha->text().isEmpty()) {
            QTest::keyClicks(edSenha, senha);
        }
        QTest::keyClick(edSenha, Qt::Key_Return);
    };
    OperadorLogin operador({digita, digita, digita});
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
    if (como == QLatin1String("barra")) {
        QTest::mouseClick(botao, Qt::LeftButton);
    } else if (como == QLatin1String("acoes")) {
        QTest::mouseClick(Filho<QPushButton>("btEntrarNovamente"), Qt::LeftButton);
    } else {
        QVERIFY(QMetaObject::invokeMethod(m_janela.get(), "EntrarNovamente"));
    }
    const int vezes = std::max(1, static_cast<int>(logins.size()));
    QCOMPARE(operador.vezes, vezes);
    // The same dialog, with the login of the session and the focus in the password.
    QCOMPARE(vistos.first(), QStringLiteral("ana|edSenha"));
    QCOMPARE(MessageBox::Textos(), mensagens);
    QCOMPARE(m_janela->isVisible(), aberta);
    QCOMPARE(m_dados->UsuarioAutenticado, std::string("ana"));
    if (!aberta) {
        return;
    }
    QCOMPARE(Filho<QLabel>("lbOperador")->text(), QStringLiteral("Operador: ana"));
    QCOMPARE(m_janela->TextoStatus(), status.isEmpty() ? oferta : status);
    QCOMPARE(botao->isVisible(), status.isEmpty());

    // The next search goes out under the session there is now.
    Pesquisa(QStringLiteral("rita"));
    if (status.isEmpty()) {
        QCOMPARE(servidor.Comandos(), (std::vector<std::string>{"S_COLAB", "S_COLAB"}));
        return;
    }
    QCOMPARE(Linhas(), QStringList{kLinhaAnterior});
    QCOMPARE(m_janela->TextoStatus(), QStringLiteral("1 colaborador encontrado"));
    QVERIFY(!botao->isVisible());
    std::vector<std::string> esperados{"S_COLAB"};
    esperados.insert(esperados.end(), logins.size(), "LOGIN");
    esperados.push_back("S_COLAB");
    QCOMPARE(servidor.Comandos(), esperados);
    const auto requisicoes = m_servidor->Requisicoes();
    QCOMPARE(PayloadDe(requisicoes[requisicoes.size() - 2].corpo), std::string("<login>ana</login><senha>x</senha>"));
}

void TstPesquisa::fechaComPendencias_data()
{
    QTest::addColumn<int>("pendentes");
    QTest::addColumn<int>("resposta"); // the queued answer; NoButton: the real box, its default taken with Enter
    QTest::addColumn<bool>("servidorAceita");
    QTest::addColumn<QString>("pergunta");
    QTest::addColumn<bool>("fecha");
    QTest::addColumn<int>("restam");

    const QString duas = QStringLiteral("Há 2 digitais pendentes de envio. Deseja reenviá-las antes de sair?");
    QTest::newRow("nothing pending closes at once")
        << 0 << int(QMessageBox::NoButton) << true << QString() << true << 0;
    QTest::newRow("one pending, Não leaves it for the next run")
        << 1 << int(QMessageBox::No) << true
        << QStringLiteral("Há 1 digital pendente de envio. Deseja reenviá-la antes de sair?") << true << 1;
    QTest::newRow("Enter on the real box resends, then closes")
        << 2 << int(QMessageBox::NoButton) << true << duas << true << 0;
    QTest::newRow("Sim with the server down keeps the window")
        << 2 << int(QMessageBox::Yes) << false << duas << false << 2;
}

void TstPesquisa::fechaComPendencias()
{
    QFETCH(int, pendentes);
    QFETCH(int, resposta);
    QFETCH(bool, servidorAceita);
    QFETCH(QString, pergunta);
    QFETCH(bool, fecha);
    QFETCH(int, restam);

    ServidorComandos servidor(*m_servidor);
    AbreJanela();
    // Fingers whose send got no answer.
    for (int i = 0; i < pendentes; ++i) {
        servidor.Responde("R_DIG", ServidorRoteiro::Xml(Falha500(), 500, "Internal Server Error"));
        const DestinoEnvio destino{std::to_string(10 + i), 2, false, "00" + std::to_string(i), "Pessoa"};
        EnviaDigital(*m_dados, destino, MontaPayloadRDig(std::string(768, 'A'), 2, destino.idPessoa, false),
                     std::chrono::milliseconds(1000));
    }
    QCOMPARE(ContaPendencias(m_pasta->Caminho()), std::size_t(pendentes));
    for (int i = 0; i < pendentes; ++i) {
        servidor.Responde("R_DIG", servidorAceita ? ServidorRoteiro::Xml(Soap("<retorno>100</retorno>"))
                                                  : ServidorRoteiro::Xml(Falha500(), 500, "Internal Server Error"));
    }

    QStringList desistencias;
    QObject dono; // the waits below end with the test
    bool padraoSim = false;
    if (resposta == QMessageBox::NoButton && pendentes > 0) {
        Quando(
            &dono, desistencias, 10000,
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            [&padraoSim] {
                auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                padraoSim = caixa->defaultButton() == caixa->button(QMessageBox::Yes);
                // What "Pendências" may say next is answered without a box.
                MessageBox::RespostaAutomatica(QMessageBox::Ok);
                QTest::keyClick(caixa, Qt::Key_Return);
            });
    } else {
        MessageBox::ProximaResposta(static_cast<QMessageBox::StandardButton>(resposta));
        MessageBox::RespostaAutomatica(QMessageBox::Ok);
    }
    // The resend asked for runs in "Pendências", left once it is done: everything sent, or the failure told.
    bool reenviou = false;
    const std::string pasta = m_pasta->Caminho();
    Quando(
        &dono, desistencias, 20000,
        [pasta] {
            return Visivel<TfPendencias>() && !Visivel<TfPendencias>()->Reenviando() &&
                   (ContaPendencias(pasta) == 0 || MessageBox::Contagem() >= 2);
        },
        [&reenviou] {
            reenviou = true;
            Visivel<TfPendencias>()->findChild<QPushButton*>(QStringLiteral("btFechar"))->click();
        });
    m_janela->close();
    QCOMPARE(desistencias, QStringList());
    if (resposta == QMessageBox::NoButton && pendentes > 0) {
        QVERIFY(padraoSim);
    }
    QTRY_VERIFY(!Visivel<TfPendencias>());
    QCOMPARE(MessageBox::Textos().isEmpty() ? QString() : MessageBox::Textos().first(), pergunta);
    QCOMPARE(m_janela->isVisible(), !fecha);
    QCOMPARE(ContaPendencias(m_pasta->Caminho()), std::size_t(restam));
    if (!fecha) {
        QCOMPARE(m_janela->TextoStatus(),
                 QStringLiteral("2 digitais pendentes de envio. Para sair mesmo assim, feche a janela de novo e "
                                "responda Não."));
        MessageBox::ProximaResposta(QMessageBox::No);
        m_janela->close();
        QVERIFY(!m_janela->isVisible());
    }
    QCOMPARE(reenviou, pendentes > 0 && resposta != QMessageBox::No);
}

void TstPesquisa::janelaNaTela_data()
{
    telas::LinhasPorTela();
}

void TstPesquisa::janelaNaTela()
{
    QFETCH(QString, tela);
    QScreen* s = telas::Chamada(tela);
    if (!s) {
        QSKIP("the platform did not take the screens' configuration");
    }
    AbreJanela({}, s);
    const QRect area = s->availableGeometry();
    QCOMPARE(m_janela->screen(), s);
    QCOMPARE(ForaDaTela(*m_janela, area), QString());
    // As designed where the screen has the room.
    if (area.width() >= 915 && area.height() >= 613) {
        QCOMPARE(m_janela->frameGeometry().size(), QSize(915, 613));
    }
    QVERIFY2(NomeadosForaDoLugar(*m_janela).isEmpty(),
             qPrintable(NomeadosForaDoLugar(*m_janela).join(QStringLiteral(", "))));

    // Smallest, and maximised: the search field, its button and the actions stay in reach, the actions beside the
    // field at the right end of the bar.
    for (const bool maximizada : {false, true}) {
        if (maximizada) {
            m_janela->showMaximized();
            QTRY_VERIFY(m_janela->isMaximized());
        } else {
            m_janela->resize(m_janela->minimumSizeHint());
        }
        QTRY_COMPARE(ForaDaTela(*m_janela, area), QString());
        QVERIFY2(NomeadosForaDoLugar(*m_janela).isEmpty(),
                 qPrintable(NomeadosForaDoLugar(*m_janela).join(QStringLiteral(", "))));
        const QWidget* barra = Filho<QWidget>("Panel2");
        const QRect entrar = Filho<QWidget>("btEntrarNovamente")->geometry();
        QCOMPARE(entrar.right(), barra->width() - 1 - 8);
        QVERIFY(Filho<QWidget>("edPesquisa")->geometry().right() < Filho<QWidget>("Button1")->geometry().left());
        QVERIFY(Filho<QWidget>("ListView1")->height() >= 60);
        QVERIFY(Filho<QWidget>("StatusBar1")->geometry().bottom() <= m_janela->rect().bottom());
    }
    m_janela->showNormal();
}

// Supplies a main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a .cpp file and not in a header.
QTEST_MAIN(TstPesquisa)
#include "tst_pesquisa.moc"
