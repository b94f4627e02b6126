// Enter in the search field to the last of 100,000 rows listed, against what the same bytes cost a bare libcurl POST
// plus libxml2's parse; the plain listing loop beside the one-pass reader; item widgets beside the model; a click on
// the "Nome" header, sorted in the model beside a QSortFilterProxyModel over the same rows.
//
//     QT_QPA_PLATFORM=offscreen bench_pesquisa [registros]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <sys/resource.h>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include "dados.h"
#include "DadosDemo.h"
#include "Envelope.h"
#include "Main.h"
#include "ModeloPessoas.h"
#include "PastaTemporaria.h"
#include "Pessoas.h"
#include "PessoasLiteral.h"
#include "PonteirosXml.h"
#include "ServidorRoteiro.h"

namespace {

using Relogio = std::chrono::steady_clock;

// The floating-point representation converts without a cast and keeps the fraction, so a span of
// 1,500 microseconds gives 1.5.
double Ms(Relogio::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. The
// list must not be empty. An odd count gives the middle sample (7 samples, index 3); an even count
// gives the upper of the two middle ones.
double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// On Linux ru_maxrss is in kilobytes, hence the division. It is a high-water mark that never
// falls, so a reading covers everything the process did before it, and the order of the
// measurements decides what each figure includes.
long PicoMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// libcurl calls this once per chunk, so one body arrives over several calls and is appended piece
// by piece. Returning anything other than the byte count received would make libcurl abort the
// transfer with a write error.
size_t Acumula(char* p, size_t tamanho, size_t n, void* destino)
{
    static_cast<std::string*>(destino)->append(p, tamanho * n);
    return tamanho * n;
}

// The floor: the same POST with nothing but libcurl, and one parse of the bytes with libxml2.
double Piso(const std::string& url, std::size_t& recebidos)
{
    // The clock starts before the handle exists: each call makes a new one, so its setup and a new
    // connection count towards the floor.
    const auto t0 = Relogio::now();
    CURL* c = curl_easy_init();
    std::string corpo;
    const std::string pedido = "<?xml version=\"1.0\"?><Envelope><Body><Sincroniza><Dados>x</Dados></Sincroniza>"
                               "</Body></Envelope>";
    curl_slist* cab = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cab);
    // libcurl keeps only the pointer to this text and measures it up to the terminating zero, so
    // `pedido` must stay alive and unchanged until the transfer ends. The header list is likewise
    // freed only afterwards.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, pedido.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Acumula);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &corpo);
    // Only a failed transfer stops the run here; an HTTP error status would still count as
    // CURLE_OK, since CURLOPT_FAILONERROR is not set.
    if (curl_easy_perform(c) != CURLE_OK) {
        std::fprintf(stderr, "curl falhou\n");
        std::exit(1);
    }
    curl_slist_free_all(cab);
    curl_easy_cleanup(c);
    if (std::getenv("KRV_BENCH_DETALHE")) {
        std::printf("  floor: POST %.0f ms", Ms(Relogio::now() - t0));
    }
    // The tree is freed within the time measured.
    if (!xml::DocPtr(xmlReadMemory(corpo.data(), static_cast<int>(corpo.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_HUGE))) {
        std::fprintf(stderr, "xml falhou\n");
        std::exit(1);
    }
    recebidos = corpo.size();
    if (std::getenv("KRV_BENCH_DETALHE")) {
        std::printf(", with the parse %.0f ms\n", Ms(Relogio::now() - t0));
    }
    return Ms(Relogio::now() - t0);
}

// Both times start at the same key press, so `pronta` includes `enter`. The row count lets the
// caller reject a run that listed something else.
struct Janela
{
    double enter = 0;  // Enter pressed to the handler returning (request, reply, listing, model)
    double pronta = 0; // ... to the view laid out and painted, the event loop free again
    int linhas = 0;
};

Janela MedeJanela(TfmMain& janela)
{
    // Both widgets are found by object name, so renaming them in the window breaks this lookup,
    // which would then give a null pointer.
    auto* edit = janela.findChild<QLineEdit*>(QStringLiteral("edPesquisa"));
    auto* lista = janela.findChild<QTreeView*>(QStringLiteral("ListView1"));
    const auto t0 = Relogio::now();
    // The key event is delivered synchronously: the call returns once the window has handled it,
    // which is what makes t1 the end of the handler.
    QTest::keyClick(edit, Qt::Key_Return);
    const auto t1 = Relogio::now();
    // Posted layout work runs first, then repaint() draws the viewport at once instead of leaving
    // a paint event for later, so t2 comes after the painting.
    QApplication::processEvents();
    lista->viewport()->repaint();
    const auto t2 = Relogio::now();
    return {Ms(t1 - t0), Ms(t2 - t0), janela.Modelo().rowCount()};
}

// Item widgets for the same rows, to compare with the model.
double MedeItens(std::string_view dados)
{
    QTreeWidget arvore;
    arvore.resize(900, 500);
    arvore.setColumnCount(5);
    // With uniform heights the view measures one row instead of every row. Size and settings match
    // the tree view in MedeModelo, so that the two times can be compared.
    arvore.setUniformRowHeights(true);
    arvore.setRootIsDecorated(false);
    arvore.show();
    // Loaded once, before the clock starts, and shared by all the items.
    const QIcon icone(QStringLiteral(":/artwork/pessoa.svg"));
    const auto t0 = Relogio::now();
    LeitorPessoas leitor(dados);
    PessoaLida p;
    QList<QTreeWidgetItem*> itens;
    while (leitor.Proxima(p)) {
        auto* item = new QTreeWidgetItem(
            QStringList{QString::fromStdString(texto::Utf8ParaCp1252(p.matricula)),
                        QString::fromUtf8(p.nome.data(), static_cast<qsizetype>(p.nome.size())),
                        QString::fromUtf8(p.cargo.data(), static_cast<qsizetype>(p.cargo.size())),
                        p.possuiBiometria ? QStringLiteral("Sim") : QStringLiteral("Não"),
                        QString::fromUtf8(p.digitais.data(), static_cast<qsizetype>(p.digitais.size()))});
        item->setIcon(0, icone);
        item->setData(0, Qt::UserRole, p.id);
        itens.append(item);
    }
    // One call inserts the whole list, so the widget handles a single insertion rather than one
    // per row. The tree now owns the items and deletes them after the return value is computed, so
    // freeing them is not timed.
    arvore.addTopLevelItems(itens);
    QApplication::processEvents();
    arvore.viewport()->repaint();
    return Ms(Relogio::now() - t0);
}

// Unlike MedeItens, which gets the inner text already extracted, this takes the whole reply and
// times its reading too. A view type other than QTreeView goes to the second branch and must have
// a verticalHeader().
template <typename Vista> double MedeModelo(std::string_view resposta)
{
    Vista vista;
    vista.resize(900, 500);
    ModeloPessoas modelo;
    vista.setModel(&modelo);
    if constexpr (std::is_same_v<Vista, QTreeView>) {
        vista.setUniformRowHeights(true);
        vista.setRootIsDecorated(false);
    } else {
        // A table view has no uniform-height setting; fixed sections serve instead, keeping the
        // header from sizing rows by their contents.
        vista.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        vista.verticalHeader()->hide();
    }
    vista.show();
    const auto t0 = Relogio::now();
    ListagemPessoas listagem;
    listagem.Termina(resposta);
    // The copy of the reply text handed to the model is made inside the measured time.
    modelo.Adota(std::string(resposta), listagem.TomaRegistros());
    QApplication::processEvents();
    vista.viewport()->repaint();
    return Ms(Relogio::now() - t0);
}

// One sort by a column and its repaint: by the model itself (as the window's header does), or through a proxy that
// sorts the model's strings with the same Portuguese collation.
struct Ordenacao
{
    double modelo = 0;
    double proxy = 0;
};

// Both halves sort the same model. Each has its own block, so the first view is gone before the
// proxy is measured and neither sort pays for updating the other's view.
Ordenacao MedeOrdenacao(std::string_view resposta, int coluna)
{
    Ordenacao o;
    ModeloPessoas modelo;
    ListagemPessoas listagem;
    listagem.Termina(resposta);
    modelo.Adota(std::string(resposta), listagem.TomaRegistros());
    {
        QTreeView vista;
        vista.resize(900, 500);
        vista.setUniformRowHeights(true);
        vista.setModel(&modelo);
        vista.show();
        // The first layout is done before the clock starts, leaving only the sort and its repaint
        // in the figure.
        QApplication::processEvents();
        const auto t0 = Relogio::now();
        modelo.sort(coluna, Qt::AscendingOrder);
        QApplication::processEvents();
        vista.viewport()->repaint();
        o.modelo = Ms(Relogio::now() - t0);
        // Not timed. Column -1 is Qt's convention for no sort column; the proxy half reads this
        // same model, so the order left here is its starting point.
        modelo.sort(-1);
    }
    {
        // Declared before the view so that it outlives it.
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&modelo);
        proxy.setSortLocaleAware(true);
        proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
        QTreeView vista;
        vista.resize(900, 500);
        vista.setUniformRowHeights(true);
        vista.setModel(&proxy);
        vista.show();
        QApplication::processEvents();
        const auto t0 = Relogio::now();
        proxy.sort(coluna, Qt::AscendingOrder);
        QApplication::processEvents();
        vista.viewport()->repaint();
        o.proxy = Ms(Relogio::now() - t0);
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, whose constructor picks the platform plugin. A value
    // already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Text that is not a number gives 0 records.
    const int registros = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int repeticoes = 7;

    const std::string resposta = demo::Resposta(registros);
    // Built once in advance, so generating the reply is in no measurement. The server's handler
    // refers to this string, which must therefore outlive `servidor`.
    const std::string corpo = demo::Soap(resposta);
    ServidorRoteiro servidor;
    servidor.GuardaRequisicoes(false);
    servidor.Responde([&corpo](const ServidorRoteiro::Requisicao&) { return ServidorRoteiro::Xml(corpo); });
    const int porta = servidor.Porta();
    const std::string url = "http://127.0.0.1:" + std::to_string(porta) + "/Webquorel/webservices/KRVServices.jws";

    std::printf("reply: %d records, %.1f MB of SOAP (%.1f MB of tagged text)\n", registros, corpo.size() / 1048576.0,
                resposta.size() / 1048576.0);
    // Taken with both reply texts already in memory, so they are part of the starting figure.
    const long picoInicial = PicoMb();

    PastaTemporaria pasta;
    // The settings must be on disk before DataModuleCreate is given the folder. The window and the
    // floor use the same URL.
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + url + "\r\n");
    TdmDados dados;
    dados.DataModuleCreate(pasta.Caminho());
    TfmMain janela(dados);
    janela.show();
    // Typed once, outside the measurements; each MedeJanela then only presses Enter.
    QTest::keyClicks(janela.findChild<QLineEdit*>(QStringLiteral("edPesquisa")), QStringLiteral("a"));
    QApplication::processEvents();
    // These extra requests run before the window's peak is read, so in this mode that peak
    // includes them.
    if (std::getenv("KRV_BENCH_DETALHE")) {
        for (int i = 0; i < 3; ++i) {
            const auto t0 = Relogio::now();
            const int r = dados.EnviaComando("S_COLAB", "<pesquisa>a</pesquisa><opcao>%</opcao>");
            std::printf("  EnviaComando alone: %.0f ms (result %d)\n", Ms(Relogio::now() - t0), r);
        }
    }

    // The window alone first, so that the peak is its own and not the floor's.
    std::vector<double> enter, pronta, piso;
    std::size_t recebidos = 0;
    // The row count is checked before the times are stored, so an incomplete listing ends the run
    // instead of giving a flattering figure.
    auto medeJanela = [&] {
        const Janela j = MedeJanela(janela);
        if (j.linhas != registros) {
            std::fprintf(stderr, "listed %d rows, expected %d\n", j.linhas, registros);
            std::exit(1);
        }
        enter.push_back(j.enter);
        pronta.push_back(j.pronta);
    };
    medeJanela();
    medeJanela();
    // These two searches also stay in the samples: with 7 repetitions the window has 9 times and
    // the floor 7.
    const long picoJanela = PicoMb();
    // Then turn about, so that both see the same load of this shared machine.
    for (int i = 0; i < repeticoes; ++i) {
        piso.push_back(Piso(url, recebidos));
        medeJanela();
    }

    const double mPiso = Mediana(piso), mEnter = Mediana(enter), mPronta = Mediana(pronta);
    std::printf("floor (libcurl POST + xmlReadMemory of %.1f MB): median %.0f ms, best %.0f ms\n",
                recebidos / 1048576.0, mPiso, *std::min_element(piso.begin(), piso.end()));
    std::printf("window, Enter to handler return:              median %.0f ms\n", mEnter);
    // The first ratio divides medians, the second the fastest runs, which other load on the
    // machine disturbs less. Medians of 300 and 200 ms print 1.50x.
    std::printf("window, Enter to rows laid out and painted:   median %.0f ms, best %.0f ms  (%.2fx the floor, "
                "best to best %.2fx)\n",
                mPronta, *std::min_element(pronta.begin(), pronta.end()), mPronta / mPiso,
                *std::min_element(pronta.begin(), pronta.end()) / *std::min_element(piso.begin(), piso.end()));
    // The last figure is read here, after the floor's own buffers have raised the peak.
    std::printf("peak memory: %ld MB before the window, %ld MB after two searches (ru_maxrss), %ld MB at the end\n",
                picoInicial, picoJanela, PicoMb());

    std::printf("list of %d rows from the reply text to painted: item widgets %.0f ms, tree view + model %.0f ms, "
                "table view + model %.0f ms\n",
                registros, MedeItens(LeTagBruto(resposta, "dados")), MedeModelo<QTreeView>(resposta),
                MedeModelo<QTableView>(resposta));

    for (const int coluna : {int(ModeloPessoas::Nome), int(ModeloPessoas::Matricula)}) {
        std::vector<double> noModelo, noProxy;
        for (int i = 0; i < 3; ++i) {
            // Each round builds a new model, so no round starts from rows sorted by an earlier
            // one.
            const Ordenacao o = MedeOrdenacao(resposta, coluna);
            noModelo.push_back(o.modelo);
            noProxy.push_back(o.proxy);
        }
        std::printf("sort of %d rows by \"%s\" to painted: in the model median %.0f ms, QSortFilterProxyModel "
                    "median %.0f ms\n",
                    registros, coluna == ModeloPessoas::Nome ? "Nome" : "Matrícula", Mediana(noModelo),
                    Mediana(noProxy));
    }

    // The plain loop on a tenth of the records (it grows with the square of the count).
    const int poucos = std::min(registros, 10000);
    // The cap is 10,000 records: the default 100,000 gives 10,000, while a run with 5,000 uses all
    // of them.
    const std::string respostaPequena = demo::Resposta(poucos);
    std::vector<literal::Linha> linhas;
    std::string resto;
    auto t0 = Relogio::now();
    literal::Lista(respostaPequena, linhas, resto);
    const double mLiteral = Ms(Relogio::now() - t0);
    t0 = Relogio::now();
    // Finding the tag is timed too. This loop only counts the records, whereas the plain loop also
    // fills `linhas`.
    LeitorPessoas leitor(LeTagBruto(respostaPequena, "dados"));
    PessoaLida p;
    int lidas = 0;
    while (leitor.Proxima(p)) {
        ++lidas;
    }
    const double mRapido = Ms(Relogio::now() - t0);
    std::printf("listing loop over %d records: plain loop %.0f ms (%zu rows), one-pass reader %.2f ms (%d rows)\n",
                poucos, mLiteral, linhas.size(), mRapido, lidas);
    // No curl_global_cleanup: the transport's kept handle is freed at exit, after main.
    return 0;
}
