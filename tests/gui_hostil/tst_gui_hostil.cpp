// The search window against hostile servers: the failed search is logged, no box pops up, the window is not left
// busy, and the next search against a sound reply lists its rows.
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include "dados.h"
#include "JanelasVisiveis.h"
#include "Main.h"
#include "MessageBox.h"
#include "ModeloPessoas.h"
#include "PastaTemporaria.h"
#include "ServidorRoteiro.h"
#include "TextoSoap.h"

// Gives the search window one bad reply per data row, then a sound one in the same window, and
// checks the log, the boxes, the waiting panel and the rows. init builds a scripted server, a
// settings folder, the data module and the window afresh for each row, and cleanup takes them
// down. The test queues a reply, types a search and polls the window's state until it settles.
// Declaring the reply as a metatype lets it be a column of the test data.
Q_DECLARE_METATYPE(ServidorRoteiro::Resposta)

namespace {

using R = ServidorRoteiro;

// The body is inserted as given, with no escaping, so callers pass finished XML.
std::string Envelope(std::string_view corpo)
{
    return "<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soapenv:Body>" +
           std::string(corpo) + "</soapenv:Body></soapenv:Envelope>";
}

// A search reply with one record, escaped as the result text.
const std::string kUmRegistro = Envelope(
    "<ns1:SincronizaResponse xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn>&lt;retorno&gt;100&lt;/retorno&gt;"
    "&lt;dados&gt;&lt;pessoa&gt;&lt;id&gt;7&lt;/id&gt;&lt;matricula&gt;0007&lt;/matricula&gt;&lt;nome&gt;Rita"
    "&lt;/nome&gt;&lt;cargo&gt;Caixa&lt;/cargo&gt;&lt;digitais&gt;2&lt;/digitais&gt;&lt;/pessoa&gt;&lt;/dados&gt;"
    "</SincronizaReturn></ns1:SincronizaResponse>");

// Each entity names the one before it ten times. e0 has 5 characters, e1 50, e2 500, so &e9; would
// expand to 5,000,000,000 characters from a document of very modest size.
std::string Bomba()
{
    std::string dtd = "<!ENTITY e0 \"bomba\">";
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) {
            dtd += "&e" + std::to_string(i - 1) + ";";
        }
        dtd += "\">";
    }
    return "<?xml version=\"1.0\"?><!DOCTYPE b [" + dtd + "]>" +
           Envelope("<ns1:SincronizaResponse xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn>&e9;"
                    "</SincronizaReturn></ns1:SincronizaResponse>");
}

} // namespace

class TstGuiHostil : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pesquisaHostilEDepoisNormal_data();
    void pesquisaHostilEDepoisNormal();

private:
    void Pesquisa(const QString& texto);

    std::unique_ptr<ServidorRoteiro> m_servidor;
    std::unique_ptr<PastaTemporaria> m_pasta;
    std::unique_ptr<TdmDados> m_dados;
    std::unique_ptr<TfmMain> m_janela;
};

void TstGuiHostil::init()
{
    MessageBox::Zera();
    m_servidor = std::make_unique<ServidorRoteiro>();
    m_pasta = std::make_unique<PastaTemporaria>();
    // DEBUG=1 is there for log.txt, which the test reads. The 2 s idle limit and the 1 MB reply
    // limit keep the stalled and oversized rows quick and small.
    m_pasta->Grava("SISTEMA.INI", "[CONFIG]\r\nDEBUG=1\r\n[WEBSKRV]\r\nurl=" + m_servidor->Url(apoio::kCaminhoServico) +
                                      "\r\n[CONEXAO]\r\ntempoparado=2\r\nlimiterespostamb=1\r\n");
    m_dados = std::make_unique<TdmDados>();
    m_dados->DataModuleCreate(m_pasta->Caminho());
    m_janela = std::make_unique<TfmMain>(*m_dados);
    m_janela->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_janela.get()));
}

void TstGuiHostil::cleanup()
{
    m_janela.reset();
    m_dados.reset();
    m_servidor.reset();
    m_pasta.reset();
    MessageBox::Zera();
    QCOMPARE(JanelasEsquecidas(), QStringList{});
}

// Only starts the search. It does not wait for the reply, so callers poll with the QTRY macros.
void TstGuiHostil::Pesquisa(const QString& texto)
{
    auto* edit = m_janela->findChild<QLineEdit*>(QStringLiteral("edPesquisa"));
    QVERIFY(edit);
    edit->clear();
    QTest::keyClicks(edit, texto);
    QTest::keyClick(edit, Qt::Key_Return);
}

void TstGuiHostil::pesquisaHostilEDepoisNormal_data()
{
    QTest::addColumn<R::Resposta>("hostil");
    QTest::addColumn<QString>("falha"); // a fragment of the log line
    QTest::newRow("bombaDeEntidades") << R::Xml(Bomba()) << QStringLiteral("DOCTYPE is not allowed");
    // The headers, then nothing for far longer than [CONEXAO] tempoparado (a slow machine must not see the rest
    // arrive first). The server, which serves one connection at a time, lets go of it once the client gives up.
    R::Resposta parado;
    // The headers promise 9000 bytes and the first part stops inside the XML declaration. The 2 s
    // in the expected log text is the tempoparado written by init, so the two change together.
    parado.partes = {"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 9000\r\n\r\n<?xml", "?>"};
    parado.pausa = std::chrono::seconds(30);
    QTest::newRow("servidorParado") << parado << QStringLiteral("Nenhum dado do servidor em 2 s");
    // 1100 * 1024 is 1,126,400 blanks, already past the limit before the record begins; the record
    // behind them must not be listed.
    QTest::newRow("acimaDoLimite") << R::Xml(std::string(1100 * 1024, ' ') + kUmRegistro)
                                   << QStringLiteral("Resposta maior que o limite");
    // Promises 9000 bytes and delivers 200, so the body ends early.
    QTest::newRow("corteNoCorpo") << R::Bruta(
                                         "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 9000\r\n\r\n" +
                                         kUmRegistro.substr(0, 200))
                                  << QStringLiteral("transfer closed");
}

void TstGuiHostil::pesquisaHostilEDepoisNormal()
{
    QFETCH(R::Resposta, hostil);
    QFETCH(QString, falha);

    m_servidor->Enfileira(hostil);
    Pesquisa(QStringLiteral("rita"));
    // QTRY_VERIFY polls for 5 s by default, which leaves room for the 2 s idle limit.
    QTRY_VERIFY(!m_janela->Pesquisando);
    QCOMPARE(m_janela->Modelo().rowCount(), 0);
    // Latin-1 maps each byte to one character, so the decoding cannot fail, and the fragments
    // looked for are plain ASCII.
    const QString log = QString::fromLatin1(QByteArray::fromStdString(m_pasta->Le("log.txt")));
    QVERIFY2(log.contains(QStringLiteral(" - Falha: ")) && log.contains(falha), qPrintable(log));
    QCOMPARE(MessageBox::Contagem(), 0);
    QVERIFY(!m_janela->findChild<QWidget*>(QStringLiteral("pnAguarde"))->isVisible());

    m_servidor->Enfileira(R::Xml(kUmRegistro));
    Pesquisa(QStringLiteral("rita"));
    QTRY_COMPARE(m_janela->Modelo().rowCount(), 1);
    QCOMPARE(m_janela->Modelo().data(m_janela->Modelo().index(0, 1)).toString(), QStringLiteral("Rita"));
    // One request per search: the failed one was not sent again.
    QCOMPARE(m_servidor->ContaRequisicoes(), std::size_t{2});
}

QTEST_MAIN(TstGuiHostil)
#include "tst_gui_hostil.moc"
