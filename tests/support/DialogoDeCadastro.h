#pragma once

// The enrolment dialog driven as the operator does, in a folder of its own, against a scripted server that takes
// every send and the scanner stand-in: what the dialog's tests and the 32-bit host's share. A test class derives
// from it and calls Prepara() from init() and Encerra() from cleanup().

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QtTest>

#include "Biometria.h"
#include "dados.h"
#include "JanelasVisiveis.h"
#include "MessageBox.h"
#include "PastaTemporaria.h"
#include "Quando.h"
#include "RespostaSoap.h"
#include "ServidorRoteiro.h"
#include "ufCadastraBio.h"
#include "ufSelecionaDedo.h"

inline TfSelecionaDedo* SeletorVisivel()
{
    return Visivel<TfSelecionaDedo>();
}

class TesteDoCadastro : public QObject
{
protected:
    // The scanner's scenario `cenario`; its libraries from `pastaLeitor` where one is given.
    void Prepara(const std::string& cenario, const std::string& pastaLeitor = {})
    {
        MessageBox::Zera();
        MessageBox::RespostaAutomatica(QMessageBox::Ok);
        m_desistencias.clear();
        m_pasta = std::make_unique<PastaTemporaria>();
        m_servidor = std::make_unique<ServidorRoteiro>();
        m_servidor->Responde([](const ServidorRoteiro::Requisicao&) {
            return ServidorRoteiro::Xml(apoio::RespostaSoap("<retorno>100</retorno><mensagem>ok</mensagem>"));
        });
        m_antes = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(m_pasta->Caminho())));
        qputenv("UFS_REGISTRO", QByteArray::fromStdString(m_pasta->Arquivo("registro.txt")));
        Cenario(cenario);
        biometria::Biometria::Global().Reinicia();
        if (!pastaLeitor.empty()) {
            biometria::Biometria::Global().DefinePasta(pastaLeitor);
        }
        TfCadastraBio::Tempos() =
            TemposCadastro{std::chrono::milliseconds(20), std::chrono::milliseconds(250), std::chrono::milliseconds(40),
                           std::chrono::milliseconds(20), std::chrono::milliseconds(100)};
        m_pasta->Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=" + m_servidor->Url(apoio::kCaminhoServico) + "\r\n");
        m_dados = std::make_unique<TdmDados>();
        m_dados->DataModuleCreate(m_pasta->Caminho());
    }

    // No send left running, no condition given up on, no window left open.
    void Encerra()
    {
        if (m_dlg) {
            QTRY_VERIFY(!m_dlg->Enviando());
            m_dlg.reset();
        }
        m_dados.reset();
        m_servidor.reset();
        biometria::Biometria::Global().Reinicia();
        QDir::setCurrent(m_antes);
        m_pasta.reset();
        qunsetenv("UFS_REGISTRO");
        qunsetenv("UFS_CENARIO");
        MessageBox::Zera();
        QCOMPARE(m_desistencias, QStringList{});
        QCOMPARE(JanelasEsquecidas(), QStringList{});
    }

    void Cenario(const std::string& texto)
    {
        m_pasta->Grava("cenario.txt", texto);
        qputenv("UFS_CENARIO", QByteArray::fromStdString(m_pasta->Arquivo("cenario.txt")));
    }

    // Ana Lima, id 42, with those fingers enrolled already.
    void Abre(const std::string& lista = {})
    {
        m_dlg = std::make_unique<TfCadastraBio>(*m_dados);
        m_dlg->MostraPessoa(QStringLiteral("Ana Lima"), QStringLiteral("0042"), QStringLiteral("Caixa"));
        m_dlg->DefineIdPessoa("42");
        m_dlg->DefineListaDedos(lista);
        m_dlg->show();
    }

    // Runs `acao` once `condicao` holds, polling while modal loops run; gives up after ten seconds.
    void Quando(std::function<bool()> condicao, std::function<void()> acao)
    {
        ::Quando(this, m_desistencias, 10000, std::move(condicao), std::move(acao));
    }

    // Answers the next showing of the chooser: a digit key (0 for 10), a click on the circle, or, for 0, its close.
    void RespondeSeletor(int dedo, bool comMouse = false)
    {
        Quando([] { return SeletorVisivel() != nullptr; },
               [dedo, comMouse] {
                   TfSelecionaDedo* s = SeletorVisivel();
                   if (dedo == 0) {
                       s->close();
                   } else if (comMouse) {
                       const QString nome =
                           dedo == 1 ? QStringLiteral("spDedo1") : QStringLiteral("spdedo%1").arg(dedo);
                       QTest::mouseClick(s->findChild<QWidget*>(nome), Qt::LeftButton);
                   } else {
                       QTest::keyClick(s, static_cast<Qt::Key>(Qt::Key_0 + dedo % 10));
                   }
               });
    }

    // Starts an enrolment with that button, the finger chosen by its digit key.
    void Inicia(const char* botao, int dedo)
    {
        RespondeSeletor(dedo);
        QTest::mouseClick(Filho<QPushButton>(botao), Qt::LeftButton);
    }

    // The stand-in's calls, in order, by name.
    std::vector<std::string> Chamadas() const
    {
        std::vector<std::string> nomes;
        std::istringstream s(m_pasta->Existe("registro.txt") ? m_pasta->Le("registro.txt") : "");
        for (std::string l; std::getline(s, l);) {
            nomes.push_back(l.substr(0, l.find(' ')));
        }
        return nomes;
    }

    // A whole enrolment's calls on a scanner not prepared before: the preparation once, then two reads and one
    // comparison, each entry point in its place.
    static std::vector<std::string> ChamadasDeUmCadastro()
    {
        const std::vector<std::string> leitura{"UFS_ClearCaptureImageBuffer", "UFS_CaptureSingleImage", "UFS_Extract",
                                               "UFS_SaveCaptureImageBufferToBMP"};
        std::vector<std::string> esperadas{"UFS_Init", "UFS_GetScannerNumber", "UFS_GetScannerHandle", "UFM_Create",
                                           "UFM_SetParameter"};
        esperadas.insert(esperadas.end(), leitura.begin(), leitura.end());
        esperadas.insert(esperadas.end(), leitura.begin(), leitura.end());
        esperadas.push_back("UFM_Verify");
        return esperadas;
    }

    // The payloads of the fingers sent, in order.
    std::vector<std::string> Payloads() const
    {
        std::vector<std::string> r;
        for (const auto& req : m_servidor->Requisicoes()) {
            if (apoio::Comando(req.corpo) == "R_DIG") {
                r.push_back(apoio::Payload(req.corpo));
            }
        }
        return r;
    }

    template <typename T> T* Filho(const char* nome) const
    {
        T* w = m_dlg->findChild<T*>(QLatin1String(nome));
        if (!w) {
            qFatal("sem o controle %s", nome);
        }
        return w;
    }
    QString Prompt() const { return Filho<QLabel>("Label4")->text(); }
    bool Prontos() const
    {
        return Filho<QPushButton>("Button1")->isEnabled() && Filho<QPushButton>("Button2")->isEnabled();
    }

    std::unique_ptr<PastaTemporaria> m_pasta;
    std::unique_ptr<ServidorRoteiro> m_servidor;
    std::unique_ptr<TdmDados> m_dados;
    std::unique_ptr<TfCadastraBio> m_dlg;
    QString m_antes;
    QStringList m_desistencias;
};
