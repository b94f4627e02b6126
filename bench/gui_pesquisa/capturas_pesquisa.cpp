// Renders the search window as the operator sees it, against the reference server with scripts/demo's company
// (syncadmin's settings and generator, on a loopback port of its own), into the folder given as the argument:
// pesquisa.png (a search that found people), pesquisa-aguarde.png (the wait panel), pesquisa-nenhum.png (none
// found), pesquisa-entrar.png (the server forgot the session: "Entrar novamente" offered) and pesquisa-falha.png (no
// server at the address).
//
//     capturas_pesquisa <folder for the pictures>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "Administracao.h"
#include "Captura.h"
#include "Configuracao.h"
#include "dados.h"
#include "Main.h"
#include "ModeloPessoas.h"
#include "PastaTemporaria.h"
#include "Senha.h"
#include "ServidorHttp.h"

namespace {

constexpr const char* kDocumento = "12345678000199";
constexpr const char* kLogin = "operador";

// What scripts/demo does with syncadmin, in this process: the settings of `gera-config`, the company of `demo` and
// an operator's password.
class ServidorDemo
{
public:
    explicit ServidorDemo(const std::string& senhaOperador)
    {
        m_arquivos = administracao::GeraConfiguracoes(m_pasta.Caminho(), kDocumento, 8086, "krv.db");
        Configuracao config = LeConfiguracao(IniFile(m_arquivos.servidor));
        // A free port instead of the demo's; a cheap hash, as only this run signs in.
        config.servidor.porta = 0;
        config.iteracoes = 1000;
        banco::Repositorio repo(config.servidor.banco);
        repo.CriaEsquema();
        const std::int64_t empresa = repo.CriaEmpresa(kDocumento, "Empresa de Demonstração");
        repo.ImportaPessoas(empresa, administracao::GeraPessoas(1000));
        repo.GravaOperador(empresa, administracao::ChaveLoginDigitado(kLogin),
                           senha::GeraHash(administracao::SenhaComoEnviada(senhaOperador), config.iteracoes));
        m_servidor = std::make_unique<ServidorSincronismo>(config);
        m_porta = m_servidor->Liga();
        m_thread = std::thread([this] { m_servidor->Atende(); });
    }
    ~ServidorDemo()
    {
        m_servidor->Para();
        m_thread.join();
    }

    // The client's SISTEMA.INI as gera-config wrote it, at this server's port (or at `porta`).
    std::string IniCliente(int porta = 0) const
    {
        std::ifstream arquivo(m_arquivos.cliente, std::ios::binary);
        std::stringstream texto;
        texto << arquivo.rdbuf();
        std::string ini = texto.str();
        const std::string demo = "127.0.0.1:8086";
        ini.replace(ini.find(demo), demo.size(), "127.0.0.1:" + std::to_string(porta ? porta : m_porta));
        return ini;
    }

private:
    PastaTemporaria m_pasta;
    administracao::ArquivosGerados m_arquivos;
    std::unique_ptr<ServidorSincronismo> m_servidor;
    int m_porta = 0;
    std::thread m_thread;
};

// A station with the client's settings given, its operator counted as signed in (whether the server agrees is the
// server's to say), and its search window once opened.
struct Estacao
{
    explicit Estacao(const std::string& ini)
    {
        pasta.Grava("SISTEMA.INI", ini);
        dados.DataModuleCreate(pasta.Caminho());
        dados.UsuarioAutenticado = kLogin;
    }
    TfmMain& Abre()
    {
        janela = std::make_unique<TfmMain>(dados);
        janela->show();
        if (!QTest::qWaitForWindowExposed(janela.get())) {
            std::fprintf(stderr, "capturas_pesquisa: the search window was not shown\n");
        }
        return *janela;
    }

    PastaTemporaria pasta;
    TdmDados dados;
    std::unique_ptr<TfmMain> janela;
};

void Pesquisa(TfmMain& janela, const QString& texto)
{
    auto* edit = janela.findChild<QLineEdit*>(QStringLiteral("edPesquisa"));
    edit->clear();
    QTest::keyClicks(edit, texto);
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QDir pasta(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs"));
    QDir().mkpath(pasta.path());
    bool ok = true;
    const auto grava = [&pasta, &ok](QWidget& janela, const char* nome) {
        ok = captura::Grava(janela, pasta.filePath(QLatin1String(nome) + QStringLiteral(".png"))) && ok;
    };

    const std::string senha = senha::Aleatoria(12);
    ServidorDemo servidor(senha);
    {
        Estacao estacao(servidor.IniCliente());
        if (estacao.dados.EnviaComando("LOGIN", std::string("<login>") + kLogin + "</login><senha>" +
                                                    administracao::SenhaComoEnviada(senha) + "</senha>") != 100) {
            std::fprintf(stderr, "capturas_pesquisa: the demo server refused the sign-in\n");
            return 1;
        }
        TfmMain& janela = estacao.Abre();
        Pesquisa(janela, QStringLiteral("Silva"));
        auto* lista = janela.findChild<QTreeView*>(QStringLiteral("ListView1"));
        lista->setCurrentIndex(janela.Modelo().index(3, 0));
        lista->setFocus();
        ok = janela.Modelo().rowCount() > 3 && ok;
        grava(janela, "pesquisa");

        auto* aguarde = janela.findChild<QWidget*>(QStringLiteral("pnAguarde"));
        // Where the window puts it while a search runs.
        const QSize externo = janela.frameGeometry().size();
        aguarde->move(externo.width() / 2 - aguarde->width() / 2, externo.height() / 2 - aguarde->height() / 2);
        aguarde->raise();
        aguarde->show();
        grava(janela, "pesquisa-aguarde");
        aguarde->hide();

        Pesquisa(janela, QStringLiteral("Zacarias"));
        ok = janela.Modelo().rowCount() == 0 && ok;
        grava(janela, "pesquisa-nenhum");
    }
    {
        // Signed in before the server's restart: the session it had is gone.
        ServidorDemo reiniciado(senha);
        Estacao estacao(reiniciado.IniCliente());
        TfmMain& janela = estacao.Abre();
        Pesquisa(janela, QStringLiteral("Souza"));
        ok = captura::Espera([&janela] {
                 const auto* entrar = janela.findChild<QPushButton*>(QStringLiteral("btEntrarNovamenteStatus"));
                 return entrar && entrar->isVisible();
             }) &&
             ok;
        grava(janela, "pesquisa-entrar");
    }
    {
        // Nothing listens at the address: port 9 on loopback is closed.
        Estacao estacao(servidor.IniCliente(9));
        TfmMain& janela = estacao.Abre();
        Pesquisa(janela, QStringLiteral("Souza"));
        ok = janela.TextoStatus().startsWith(QStringLiteral("Pesquisa não realizada")) && ok;
        grava(janela, "pesquisa-falha");
    }
    if (!ok) {
        std::fprintf(stderr, "capturas_pesquisa: a state was not reached or a picture not written\n");
    }
    return ok ? 0 : 1;
}
