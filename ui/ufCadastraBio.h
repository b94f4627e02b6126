#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QDialog>
#include <QTimer>

#include "Biometria.h"
#include "Pendencias.h"

class IndiceDaEstacao;
class QPushButton;
class TdmDados;
class TfmMain;

namespace Ui {
class TfCadastraBio;
}

// The waits of the enrolment dialog, in one place so that tests can shorten them.
struct TemposCadastro
{
    std::chrono::milliseconds preparacao{500};      // tmPreparaBio: between the preparation steps
    std::chrono::milliseconds segundaLeitura{3000}; // Timer1: the finger is lifted, then read again
    std::chrono::milliseconds comparacao{2000};     // Timer2: before the two reads are compared
    std::chrono::milliseconds envio{500};           // Timer3: after a match, before sending
    std::chrono::milliseconds pausa{2000};          // the pause before R_DIG, events handled all the while
    std::chrono::milliseconds trava{5000};          // the longest wait for another sender of the station
};

// The enrolment dialog: prepares the scanner on the first showing of the run, takes two reads of the finger chosen,
// compares them and sends the template with R_DIG, after a backup line on disk.
class TfCadastraBio final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfCadastraBio)

public:
    // `fmMain` receives the extended finger list in its selected row after a successful send; it may be null.
    explicit TfCadastraBio(TdmDados& dados, TfmMain* fmMain = nullptr, QWidget* parent = nullptr);
    ~TfCadastraBio() override;

    // The waits of every dialog created from now on.
    static TemposCadastro& Tempos();

    // The person: Label1, Label2 and Label3.
    void MostraPessoa(const QString& nome, const QString& matricula, const QString& cargo);

    // The person's id in decimal and finger-list text, as the search window gives them (Windows-1252).
    void DefineIdPessoa(std::string id) { m_idPessoa = std::move(id); }
    void DefineListaDedos(std::string lista) { m_listaDedos = std::move(lista); }
    const std::string& IdPessoa() const noexcept { return m_idPessoa; }
    // Extended after every successful send.
    const std::string& ListaDedos() const noexcept { return m_listaDedos; }

    // The attempt started last: panic or not, and the finger chosen.
    bool Panico() const noexcept { return m_panico; }
    int Dedo() const noexcept { return m_dedo; }
    // The templates of the accepted reads, zero after their size.
    const biometria::BufferTemplate& Template1() const noexcept { return m_template1; }
    const biometria::BufferTemplate& Template2() const noexcept { return m_template2; }
    // After the first read its quality; after the second 1 or 2, the read whose template is sent.
    int Escolha() const noexcept { return m_escolha; }
    bool PrimeiraLeitura() const noexcept { return m_primeiraLeitura; }

    // True from a match until the outcome of its send has been acknowledged; the dialog does not close meanwhile.
    bool Enviando() const noexcept { return m_envio.has_value() || m_enviosEmCurso > 0; }

    void Button1Click(QPushButton* sender);

    // Opens at a size that holds its texts and fits in the screen's available area, in the middle of it.
    void setVisible(bool visivel) override;

protected:
    void showEvent(QShowEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;

public slots:
    void reject() override;

private:
    // Which attempt a read belongs to, and what that attempt enrols.
    struct Tentativa
    {
        unsigned numero = 0;
        int dedo = 0;
        bool panico = false;
        bool primeiraAceita = false;
    };
    // What a match sends, taken when the reads matched, so that a later attempt cannot change it.
    struct Envio
    {
        biometria::BufferTemplate modelo{};
        int dedo = 0;
        bool panico = false;
        std::string idPessoa;
        int qualidade = 0;
        DigitalDeOutro tambemDe{}; // the other person's finger it matched, sent by the operator's choice
        unsigned tentativa = 0;    // the attempt whose reads matched
    };

    void FormCreate();
    void FormShow();
    void tmPreparaBioTimer();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();

    bool CarregaBibliotecas();
    bool IniciaLeitor();
    bool LocalizaLeitor();
    bool CriaComparador();
    bool CapturaDigital();
    void MostraImagem();
    bool ComparaDigitais();
    bool ConfirmaDedo();
    bool RecusaMesmaDigital(const Envio& envio);
    bool AceitaDigitalDeOutro(Envio& envio);
    IndiceDaEstacao& Indice();

    biometria::Status Registra(biometria::Status s, bool avisaFalta = true);
    void Prompt(const QString& texto, bool falha);
    void MostraLeituraFalhou();
    void MostraNaoConferem();
    void HabilitaBotoes(bool habilita);
    void MostraResultado(const ResultadoEnvio& resultado, const Envio& envio);
    void MostraNaoEnviada(const QString& texto, const QString& completo);
    // The panic band, shown while a panic start, attempt or send is under way.
    void AtualizaPanico();
    void FocaBotaoNormal();
    // An attempt ended, however: the band follows the attempts still under way, the focus goes to the normal button.
    void FimDaTentativa(unsigned tentativa);
    void AjustaATela(bool centra);
    void Dica(const char* marca);
    template <typename F> void Protegido(F&& f);

    std::unique_ptr<Ui::TfCadastraBio> m_ui;
    TdmDados& m_dados;
    TfmMain* m_fmMain;

    // Precise, and children of the dialog (found by name).
    QTimer Timer1;
    QTimer Timer2;
    QTimer Timer3;
    QTimer tmPreparaBio;
    int m_passoPreparacao = 0; // tmPreparaBio's step counter
    bool m_mostrado = false;
    std::chrono::milliseconds m_pausa{};

    std::string m_idPessoa = "0";
    std::string m_listaDedos;
    bool m_panico = false;
    int m_dedo = 0;
    int m_tamanhoTemplate = 0;
    int m_ultimoStatus = 0;
    biometria::BufferTemplate m_template1{};
    biometria::BufferTemplate m_template2{};
    int m_escolha = 0;
    int m_qualidades[2] = {}; // of the accepted reads
    bool m_primeiraLeitura = false;

    unsigned m_ultimaTentativa = 0;
    Tentativa m_tentativa;
    bool m_tentativaAtiva = false; // m_tentativa has not ended yet
    int m_escolhendo = 0;          // starts between the click and the first read (nested in the waits' loops)
    int m_enviosPanico = 0;        // panic sends under way
    // The attempts the two templates were read in.
    Tentativa m_origem1;
    Tentativa m_origem2;
    std::optional<Envio> m_envio;
    int m_enviosEmCurso = 0;
};
