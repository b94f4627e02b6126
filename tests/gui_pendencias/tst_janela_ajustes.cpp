// The pending-sends dialog over settings whose "try again later" codes cannot be read.
#include <filesystem>
#include <string>
#include <tuple>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "dados.h"
#include "Envelope.h"
#include "PastaTemporaria.h"
#include "ufPendencias.h"

namespace {

const char* const kCarimbo7 = "05/03/2026 14:07:09,123";
const char* const kCarimbo303 = "05/03/2026 14:09:10,004";

// One finger refused with 7 and another answered 303, each with its backup line.
void GravaDuasPendencias(const PastaTemporaria& pasta)
{
    std::filesystem::create_directories(pasta.Arquivo("bkpdig"));
    std::string diario;
    int n = 0;
    for (const auto& [id, carimbo, retorno] : {std::tuple{"7", kCarimbo7, "7"}, std::tuple{"8", kCarimbo303, "303"}}) {
        const std::string payload = MontaPayloadRDig("a", 6, id, false);
        pasta.Grava(std::string("bkpdig/") + id + "_6.dig", std::string(carimbo) + " - " + payload + "\r\n");
        const std::string ref = "r" + std::to_string(++n);
        // The zero put before the id makes the matricula, so ids 7 and 8 are listed as 07 and 08.
        diario += "E\t" + ref + "\t" + id + "\t6\tN\t" + carimbo + "\t" + Md5Hex(payload) + "\t0" + id + "\tAna\r\n";
        diario += "R\t" + ref + "\t" + retorno + "\t\r\n";
    }
    pasta.Grava("bkpdig/envios.txt", diario);
}

// "matricula|última resposta" of each row.
QStringList Linhas(const TfPendencias& f)
{
    const auto* lista = f.findChild<QTreeWidget*>(QStringLiteral("lvPendencias"));
    QStringList linhas;
    for (int i = 0; i < lista->topLevelItemCount(); ++i) {
        linhas << lista->topLevelItem(i)->text(0) + QLatin1Char('|') + lista->topLevelItem(i)->text(6);
    }
    // Sorted, so that the comparisons don't depend on the order in which the dialog lists its
    // rows.
    linhas.sort();
    return linhas;
}

} // namespace

class TstJanelaAjustes : public QObject
{
    Q_OBJECT

private slots:
    // Runs after the test function has returned and its dialog on the stack is gone; a window
    // still counted here was left behind by the test.
    void cleanup() { QCOMPARE(QApplication::topLevelWidgets().size(), 0); }

    void codigosIlegiveis()
    {
        PastaTemporaria pasta;
        GravaDuasPendencias(pasta);
        pasta.Grava("SISTEMA.INI", "[CONEXAO]\r\nretornostemporarios=303,x\r\n");
        TdmDados dados;
        dados.DataModuleCreate(pasta.Caminho());
        {
            // The rows are listed by the default codes and the dialog says what is wrong.
            TfPendencias f(dados);
            f.show();
            const auto* rotulo = f.findChild<QLabel*>(QStringLiteral("lbErro"));
            QVERIFY(rotulo->isVisible());
            QVERIFY2(rotulo->text().contains(QStringLiteral("[CONEXAO] retornostemporarios")),
                     qPrintable(rotulo->text()));
            // By the default codes 303 may be tried again and 7 is a refusal. In "07|7 (recusada)"
            // the 07 is the matricula and the last 7 the answer.
            QCOMPARE(Linhas(f), (QStringList{QStringLiteral("07|7 (recusada)"), QStringLiteral("08|303")}));
            QVERIFY(f.findChild<QPushButton*>(QStringLiteral("btReenviarTodas"))->isEnabled());

            // Mended, the next reading follows the file.
            pasta.Grava("SISTEMA.INI", "[CONEXAO]\r\nretornostemporarios=7\r\n");
            QVERIFY(f.Recarrega());
            QVERIFY(!rotulo->isVisible());
            // With 7 as the only temporary code the two rows swap roles, which shows that the file
            // is read again although dados is the same object.
            QCOMPARE(Linhas(f), (QStringList{QStringLiteral("07|7"), QStringLiteral("08|303 (recusada)")}));

            // Broken again: said again.
            pasta.Grava("SISTEMA.INI", "[CONEXAO]\r\nretornostemporarios=100\r\n");
            // Recarrega answers true even with an unreadable setting: the list was read, and only
            // lbErro tells of the bad codes.
            QVERIFY(f.Recarrega());
            QVERIFY(rotulo->isVisible());
            QVERIFY2(rotulo->text().contains(QStringLiteral("retornostemporarios")), qPrintable(rotulo->text()));
            // The rows go back to the default codes, not to the 7 that the previous reading
            // accepted.
            QCOMPARE(Linhas(f), (QStringList{QStringLiteral("07|7 (recusada)"), QStringLiteral("08|303")}));
        }
    }
};

QTEST_MAIN(TstJanelaAjustes)
#include "tst_janela_ajustes.moc"
