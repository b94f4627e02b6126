/*
 * Drives the search window through its own widgets against a scripted HTTP server, then checks the
 * rows listed, the bytes sent, the log and the message boxes. For each test, init makes a new
 * server and folder, and AbreJanela writes the settings with the server's address before it builds
 * the data object and the window. Pesquisa, Linhas and Filho need that window, so AbreJanela comes
 * first. A search runs to its end inside the key press or click that starts it, so replies and
 * timers have to be set up before it. Many tests first list one known person, to show whether a
 * later search replaced or kept the list.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "dados.h"
#include "Envelope.h"
#include "Main.h"
#include "MessageBox.h"
#include "ModeloPessoas.h"
#include "PastaTemporaria.h"
#include "RespostaSoap.h"
#include "ServidorRoteiro.h"
#include "Texto.h"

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

// The reply to the first search of many tests. Its single row is what the list must still show
// when a later search gives no result.
const std::string kAnterior =
    "<retorno>100</retorno><dados>" + Registro("77", "0077", "Rita Anterior", "Caixa", "2") + "</dados>";
// What Linhas() gives for kAnterior: the id, then the five columns. The fifth field is "Sim"
// because the record has a non-blank "digitais", here "2".
const QString kLinhaAnterior = QStringLiteral("77|0077|Rita Anterior|Caixa|Sim|2");

} // namespace

// Qt Test pairs a slot with the "_data" slot of the same name and runs init and cleanup around
// each data row, so no row sees the folder, server or window of another.
class TstPesquisa : public QObject
{
    Q_OBJECT

private slots:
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

private:
    void AbreJanela(const std::string& extraIni = {});
    void Pesquisa(const QString& texto, Envio envio = Envio::EnterNaPesquisa);
    QStringList Linhas() const;
    // No log file counts as an empty log, so a test can assert that a line is missing even when
    // nothing was ever logged.
    std::string Log() const { return m_pasta->Existe("log.txt") ? m_pasta->Le("log.txt") : std::string(); }
    // Looks the widget up by object name and type. A missing one aborts the whole run through
    // qFatal, which is why callers use the result without a null check.
    template <typename T> T* Filho(const char* nome) const
    {
        T* w = m_janela->findChild<T*>(QLatin1String(nome));
        if (!w) {
            qFatal("sem o controle %s", nome);
        }
        return w;
    }

    // The window is built from *m_dados, and the settings name the server's address and lie in the
    // folder. Members are destroyed in reverse order, so the window goes first here too, as it
    // does in cleanup.
    std::unique_ptr<ServidorRoteiro> m_servidor;
    std::unique_ptr<PastaTemporaria> m_pasta;
    std::unique_ptr<TdmDados> m_dados;
    std::unique_ptr<TfmMain> m_janela;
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
    // Back to pieces of 64 * 1024 = 65536 bytes, since the size set in init is not held by any
    // object of this class.
    DefinePedacoDeLeitura(std::size_t{64} << 10);
    m_janela.reset();
    m_dados.reset();
    m_servidor.reset();
    m_pasta.reset();
    MessageBox::Zera();
    // Checked after the window is gone, so anything still visible was left open by the test.
    // Hidden top-level widgets are tolerated.
    const QWidgetList restantes = QApplication::topLevelWidgets();
    for (QWidget* w : restantes) {
        QVERIFY2(!w->isVisible(), qPrintable(QStringLiteral("janela esquecida: ") + w->objectName()));
    }
}

void TstPesquisa::AbreJanela(const std::string& extraIni)
{
    // The file has to exist before DataModuleCreate is given the folder. The server is already
    // running by then, so its URL can be written here.
    m_pasta->Grava("SISTEMA.INI", "[CONFIG]\r\nDEBUG=1\r\n[WEBSKRV]\r\nurl=" + m_servidor->Url(apoio::kCaminhoServico) +
                                      "\r\n" + extraIni);
    m_dados = std::make_unique<TdmDados>();
    m_dados->DataModuleCreate(m_pasta->Caminho());
    m_janela = std::make_unique<TfmMain>(*m_dados);
    m_janela->show();
    // Clicks and geometry checks need a window that is really on screen. On failure the macro
    // returns from this helper only; the calling test goes on, already marked as failed.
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

// "linhas" is the list after the second search, "respostaAtual" is what remains in
// TdmDados::RespostaAtual, and "logaEnviada" says whether the sent text must be in the log. An
// empty "soap" stands for an HTTP 500 reply.
void TstPesquisa::listagem_data()
{
    QTest::addColumn<QByteArray>("soap");
    QTest::addColumn<QStringList>("linhas");
    QTest::addColumn<QByteArray>("respostaAtual");
    QTest::addColumn<bool>("logaEnviada");

    const QStringList anterior{kLinhaAnterior};
    auto soap = [](const std::string& s) { return QByteArray::fromStdString(Soap(s)); };

    // Code 100 without any "dados" is still a result, so the earlier row must disappear.
    QTest::newRow("semDados") << soap("<retorno>100</retorno>") << QStringList() << QByteArray() << false;
    QTest::newRow("semRegistro") << soap("<retorno>100</retorno><dados><total>0</total></dados>") << QStringList()
                                 << QByteArray("<total>0</total>") << false;
    // An empty record ends the listing. Ana is taken, while the empty record and Caio after it
    // stay unread in RespostaAtual.
    QTest::newRow("registroVazioEncerra")
        << soap("<retorno>100</retorno><dados>" + Registro("1", "001", "Ana", "Caixa", "1") + "<pessoa></pessoa>" +
                Registro("3", "003", "Caio", "Gerente", "") + "</dados>")
        << QStringList{"1|001|Ana|Caixa|Sim|1"}
        << QByteArray::fromStdString("<pessoa></pessoa>" + Registro("3", "003", "Caio", "Gerente", "")) << false;
    // A record is skipped when its id is "x1", absent, or "3 " with a trailing space, and reading
    // goes on to the next one. RespostaAtual ends empty, so the skipped records were consumed as
    // well.
    QTest::newRow("idInvalidoOuAusente") << soap("<retorno>100</retorno><dados>" +
                                                 Registro("x1", "001", "Ana", "Caixa", "") +
                                                 "<pessoa><matricula>002</matricula></pessoa>" +
                                                 Registro("3 ", "003", "Bia", "Caixa", "") +
                                                 Registro("4", "004", "Caio", "Gerente", "6P") + "</dados>")
                                         << QStringList{"4|004|Caio|Gerente|Sim|6P"} << QByteArray() << false;
    // Blank "digitais" count as no biometrics, yet the column shows the spaces and the tab
    // unchanged.
    QTest::newRow("digitaisEmBranco") << soap("<retorno>100</retorno><dados>" +
                                              Registro("5", "005", "Davi", "Estoquista", " \t ") + "</dados>")
                                      << QStringList{"5|005|Davi|Estoquista|Não| \t "} << QByteArray() << false;
    // Zero and negative ids are valid, down to the smallest 32-bit integer. A leading space is
    // accepted here, unlike the trailing one in "idInvalidoOuAusente".
    QTest::newRow("idsZeroENegativo") << soap("<retorno>100</retorno><dados>" +
                                              Registro("0", "000", "Eva", "Caixa", "") +
                                              Registro(" -2147483648", "-1", "Ivo", "Caixa", "1, 2") + "</dados>")
                                      << QStringList{"0|000|Eva|Caixa|Não|", "-2147483648|-1|Ivo|Caixa|Sim|1, 2"}
                                      << QByteArray() << false;
    // Tag names match in any case, and a record with only an id and a name is listed with its
    // other texts blank.
    QTest::newRow("tagsMaiusculas")
        << soap("<RETORNO>100</RETORNO><DADOS><PESSOA><ID>1</ID><MATRICULA>001</MATRICULA><NOME>Ana</NOME>"
                "<CARGO>Caixa</CARGO><DIGITAIS>1</DIGITAIS></PESSOA><Pessoa><Id>2</Id><Nome>Bia</Nome></Pessoa>"
                "</DADOS>")
        << QStringList{"1|001|Ana|Caixa|Sim|1", "2||Bia||Não|"} << QByteArray() << false;
    // 'Ł' and 'Ω' do not exist in Windows-1252 and arrive as '?', while 'ç', 'é' and '€' do exist
    // and survive. The text after "dados" must not disturb the rows.
    QTest::newRow("acentos") << soap("<retorno>100</retorno><dados>" +
                                     Registro("8", "008", "Conceição Łukasz", "Técnico € Ωmega", "3, 4P") +
                                     "</dados><fim>ü😀</fim>")
                             << QStringList{"8|008|Conceição ?ukasz|Técnico € ?mega|Sim|3, 4P"} << QByteArray()
                             << false;
    // Any person in a reply with code 5 must be ignored: the list stays, the whole reply is kept
    // in RespostaAtual and the sent text is logged.
    QTest::newRow("recusada") << soap("<retorno>5</retorno><mensagem>sem permissão</mensagem>" + kAnterior.substr(21))
                              << anterior
                              << QByteArray("<retorno>5</retorno><mensagem>sem permissão</mensagem>") +
                                     QByteArray::fromStdString(kAnterior.substr(21))
                              << true;
    QTest::newRow("falhaHttp500") << QByteArray() << anterior << QByteArray() << true;
    // The record is complete but "dados" is never closed, so nobody is listed. The list is
    // emptied, not kept, because the code is 100.
    QTest::newRow("dadosSemFechamento") << soap("<retorno>100</retorno><dados>" +
                                                Registro("1", "001", "Ana", "Caixa", "1"))
                                        << QStringList() << QByteArray() << false;
}

// Replies whose records were all taken before the reply proved to be no result at all, or no reply: the list keeps
// what it showed.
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
    // Two requests: the one that filled the list and the one under test.
    QCOMPARE(m_servidor->Requisicoes().size(), std::size_t{2});
    QCOMPARE(Linhas(), QStringList{kLinhaAnterior});
    QCOMPARE(m_dados->RespostaAtual, std::string());
    QVERIFY(Log().find("String enviada: <pesquisa>a</pesquisa><opcao>%</opcao>\r\n") != std::string::npos);
    // Compared with the flag, not just verified, so a failure line where none belongs also fails
    // the test.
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

    AbreJanela();
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(kAnterior)));
    Pesquisa(QStringLiteral("rita"));
    QCOMPARE(Linhas(), QStringList{kLinhaAnterior});

    // The 500 reply cannot go through the "soap" column, which carries no status, so the empty
    // value selects it.
    if (soap.isEmpty()) {
        m_servidor->Enfileira(ServidorRoteiro::Xml(Falha500(), 500, "Internal Server Error"));
    } else {
        m_servidor->Enfileira(ServidorRoteiro::Xml(soap.toStdString()));
    }
    Pesquisa(QStringLiteral("a"));
    QCOMPARE(m_servidor->Requisicoes().size(), std::size_t{2});
    QCOMPARE(Linhas(), linhas);
    QCOMPARE(QByteArray::fromStdString(m_dados->RespostaAtual), respostaAtual);
    QCOMPARE(Log().find("String enviada: <pesquisa>a</pesquisa><opcao>%</opcao>\r\n") != std::string::npos,
             logaEnviada);
    // The first search succeeded, so its text must not be in the log: only a search without a
    // result leaves that line.
    QVERIFY(Log().find("String enviada: <pesquisa>rita<") == std::string::npos);
    // The failed call is the binding's -1, logged by EnviaComando before the window's line.
    QCOMPARE(Log().find(" - Falha: ") != std::string::npos, soap.isEmpty());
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
    // Fills the list and uses up one request, so the checks below can tell that the refused search
    // changed neither.
    Pesquisa(QStringLiteral("rita"));

    // Focus is moved away from the field first; otherwise finding it there afterwards would prove
    // little for the button rows.
    Filho<QPushButton>("Button1")->setFocus();
    // The answer has to be set before the search, because the box is raised and answered inside
    // the call to Pesquisa.
    MessageBox::ProximaResposta(QMessageBox::Ok);
    Pesquisa(texto, envio);
    QCOMPARE(MessageBox::Contagem(), 1);
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Informacao);
    QCOMPARE(MessageBox::UltimoTexto(), QStringLiteral("Digite algum texto pra pesquisar!"));
    // Asks the window and not QApplication, so the check holds even if the window is not the
    // active one.
    QCOMPARE(m_janela->focusWidget(), Filho<QLineEdit>("edPesquisa"));
    QCOMPARE(m_servidor->Requisicoes().size(), std::size_t{1});
    QCOMPARE(Linhas(), QStringList{kLinhaAnterior});
    QVERIFY(!m_janela->Pesquisando);
}

// Here no answer is prepared, so the real QMessageBox opens and blocks the click until something
// closes it.
void TstPesquisa::caixaRealDoTextoEmBranco()
{
    AbreJanela();
    std::optional<QString> vista;
    // Set before the click because it must fire inside the box's own event loop. If no box is up,
    // "vista" stays without a value, which differs from a box with an empty text.
    QTimer::singleShot(0, this, [&vista] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (caixa) {
            vista = caixa->text();
            caixa->button(QMessageBox::Ok)->click();
        }
    });
    QTest::mouseClick(Filho<QPushButton>("Button1"), Qt::LeftButton);
    QCOMPARE(vista, std::optional<QString>(QStringLiteral("Digite algum texto pra pesquisar!")));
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
    // Still only the first search's request: the exception came before anything was sent.
    QCOMPARE(m_servidor->Requisicoes().size(), std::size_t{1});
    QVERIFY(Log().ends_with(" - FALHA - SINCRONISMO ENCERRADO COM FALHA\r\n"));
    QVERIFY(Log().find("String enviada") == std::string::npos);
    QCOMPARE(Linhas(), QStringList{kLinhaAnterior});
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
    // The directory is left empty, so the plain remove further down can delete it again.
    std::filesystem::create_directory(m_pasta->Arquivo("log.txt"));
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap("<retorno>5</retorno>")));
    MessageBox::RespostaAutomatica(QMessageBox::Ok);
    Pesquisa(QStringLiteral("ana"));
    // Several log lines fail during this search, but the user must get a single error box.
    QCOMPARE(MessageBox::Contagem(), 1);
    QCOMPARE(MessageBox::UltimoTipo(), MessageBox::Tipo::Erro);
    QVERIFY(!m_janela->Pesquisando);
    QVERIFY(!Filho<QWidget>("pnAguarde")->isVisible());
    QCOMPARE(Linhas(), QStringList{kLinhaAnterior});

    // The window is not stuck: with the log back, the next search runs.
    std::filesystem::remove(m_pasta->Arquivo("log.txt"));
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap("<retorno>100</retorno><dados></dados>")));
    Pesquisa(QStringLiteral("ana"));
    // An empty list, where the row from the first search was still showing, proves that this
    // search really ran.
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
    QCOMPARE(m_janela->windowTitle(), QStringLiteral("Pesquisar"));
    // The size is the outer one, frame included.
    QCOMPARE(m_janela->frameGeometry().size(), QSize(915, 613));
    auto* lista = Filho<QTreeView>("ListView1");
    const QStringList titulos{"Matrícula", "Nome", "Cargo", "Possui biometria", "Dedos"};
    // The four fixed columns add up to 160 + 300 + 220 + 100 = 780 pixels; the fifth has no fixed
    // width and is checked below.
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
        // Retried for a while, because the header may adjust only after later events. Position
        // plus width of the last section must equal the viewport's width: with 1000 pixels,
        // "Dedos" would start at 780 and take 220.
        QTRY_COMPARE(lista->header()->sectionViewportPosition(4) + lista->header()->sectionSize(4),
                     lista->viewport()->width());
        QVERIFY(lista->header()->sectionSize(4) >= 50);
    }
    QCOMPARE(lista->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(lista->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(!lista->isSortingEnabled());
    QCOMPARE(Filho<QWidget>("Panel1")->height(), 41);
    QCOMPARE(Filho<QWidget>("Panel2")->height(), 56);
    QCOMPARE(Filho<QWidget>("edPesquisa")->geometry(), QRect(8, 24, 393, 21));
    QCOMPARE(Filho<QWidget>("Button1")->geometry(), QRect(592, 22, 75, 25));
    QCOMPARE(Filho<QWidget>("pnAguarde")->size(), QSize(385, 99));
    QVERIFY(!Filho<QWidget>("pnAguarde")->isVisible());

    // The wait panel is centred on the window's outer size.
    m_servidor->Enfileira(ServidorRoteiro::Xml(Soap(kAnterior)));
    std::optional<QPoint> posicao;
    // The panel is visible only during the search, so its place is read from a timer that fires
    // inside it. If it was not showing, "posicao" stays without a value and the comparison fails.
    QTimer::singleShot(0, this, [this, &posicao] {
        if (Filho<QWidget>("pnAguarde")->isVisible()) {
            posicao = Filho<QWidget>("pnAguarde")->mapTo(m_janela.get(), QPoint(0, 0));
        }
    });
    Pesquisa(QStringLiteral("rita"));
    const QSize externo = m_janela->frameGeometry().size();
    // Half of the panel's 385 x 99 is 192 and 49 in integer division. An outer size of 1400 x 613
    // would give 700 - 192 = 508 and 306 - 49 = 257.
    QCOMPARE(posicao, std::optional<QPoint>(QPoint(externo.width() / 2 - 192, externo.height() / 2 - 49)));
    const QModelIndex primeira = m_janela->Modelo().index(0, 0);
    QVERIFY(!primeira.data(Qt::DecorationRole).value<QIcon>().isNull());
}

// Supplies a main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a .cpp file and not in a header.
QTEST_MAIN(TstPesquisa)
#include "tst_pesquisa.moc"
