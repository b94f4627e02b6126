#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QMainWindow>
#include <QString>

class QLabel;
class QPushButton;
class ListagemPessoas;
class QThread;
class ModeloPessoas;
class TdmDados;

namespace Ui {
class TfmMain;
}

// What the enrolment dialog receives from the row that was double-clicked.
struct PessoaSelecionada
{
    int linha = -1;
    std::int32_t id = 0;
    QString IdPessoa;   // the id written in decimal
    QString nome;       // "Nome", for the dialog's Label1
    QString matricula;  // the row's caption, for Label2
    QString cargo;      // "Cargo", for Label3
    QString ListaDedos; // "Dedos", the finger-list text
};

// The employee search window: the application's main window after the sign-in.
class TfmMain final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfmMain)

public:
    explicit TfmMain(TdmDados& dados, QWidget* parent = nullptr);
    ~TfmMain() override;

    bool Pesquisando = false; // true while a search runs

    // The selected row, if any.
    std::optional<PessoaSelecionada> Selecionada() const;
    // The selected row's "Dedos" text (empty with no selection) and its rewrite after an enrolment; the rewrite
    // does nothing with no selection.
    QString DedosSelecionado() const;
    void DefineDedosSelecionado(const QString& dedos);

    // Opens the enrolment dialog for the double-clicked row, modally, and destroys it when it closes; called only
    // with a selected row. Tests may put another action in its place.
    std::function<void(const PessoaSelecionada&)> AbreCadastro;

    // Extends the "Dedos" of the row with this id, as after an enrolment; nothing when the person is not listed.
    void EstendeDedosDoId(std::int32_t id, int dedo, bool panico);

    // The status bar's count of enrolments that never reached the server, refreshed off the GUI thread: a journal
    // kept for months takes a moment to read before a sender compacts it.
    void AtualizaPendencias();
    // True while a refresh of that count is under way.
    bool ContandoPendencias() const noexcept { return m_contagem != nullptr; }
    // The pending-sends dialog, modally; with reenviarTodas it starts resending everything at once.
    void AbrePendencias(bool reenviarTodas = false);
    // Once after the sign-in: when enrolments are pending, offers to resend them now.
    void PerguntaPendencias();

    const ModeloPessoas& Modelo() const { return *m_modelo; }

    // What the status bar says of the last search (or of the last sign-in again); empty before the first.
    QString TextoStatus() const;

public slots:
    void Button1Click();
    void ListView1DblClick();
    // The sign-in again, with the same dialog and rules as at start-up, without closing the program: after the
    // server forgot the session (a restart) every command is refused until then. Cancelled, nothing changes; after
    // three failed attempts the program ends as at start-up.
    void EntrarNovamente();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;

private:
    void edPesquisaKeyPress(QChar tecla);
    void PreencheLista(ListagemPessoas& listagem);
    void MostraAguarde();
    void DefineTamanhoExterno();
    void MostraStatus(const QString& texto, bool ofereceEntrada = false);
    QString TextoDoRetorno(int retorno, bool& ofereceEntrada);
    void AtualizaIdentificacao();
    void MostraPendencias(std::size_t n, const std::string& erro);
    void ContagemTerminada();

    std::unique_ptr<Ui::TfmMain> m_ui;
    TdmDados& m_dados;
    ModeloPessoas* m_modelo;
    QLabel* m_pendencias = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_entrarStatus = nullptr;
    QLabel* m_operador = nullptr;
    QLabel* m_servidor = nullptr;
    bool m_entrando = false;
    bool m_saiSemPerguntar = false; // the sign-in again failed three times: nothing can be sent now
    // The count under way, what it found (or the error's text, UTF-8), and whether another was asked for meanwhile.
    struct Contagem
    {
        std::size_t n = 0;
        std::string erro;
    };
    std::unique_ptr<QThread> m_contagem;
    std::shared_ptr<Contagem> m_resultadoContagem;
    bool m_recontar = false;
    bool m_tamanhoExternoDefinido = false;
};
