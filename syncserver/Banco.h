#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The server's SQLite store: companies, operators, employees with their search index, and enrolments.
namespace banco {

// A statement stopped by Conexao::LimitaPassos.
class Interrompido : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement; the owner of its handle.
class Comando
{
public:
    Comando() = default;
    Comando(sqlite3* db, std::string_view sql);
    ~Comando();
    Comando(Comando&& o) noexcept;
    Comando& operator=(Comando&& o) noexcept;
    Comando(const Comando&) = delete;
    Comando& operator=(const Comando&) = delete;

    Comando& Liga(int indice, std::int64_t valor);
    Comando& Liga(int indice, std::string_view texto);
    Comando& LigaBlob(int indice, std::string_view bytes);
    // True for a row, false when done; throws std::runtime_error on an error.
    bool Passo();
    // Ready for the next use, bindings cleared.
    void Reinicia() noexcept;
    bool Pronto() const noexcept { return m_stmt != nullptr; }

    std::int64_t Inteiro(int coluna) const;
    std::string_view Texto(int coluna) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
    sqlite3* m_db = nullptr;
};

class Conexao
{
public:
    // Opens the file, creating it when missing, with WAL and durable commits.
    explicit Conexao(const std::string& caminho);
    ~Conexao();
    Conexao(const Conexao&) = delete;
    Conexao& operator=(const Conexao&) = delete;

    void Executa(const char* sql);
    Comando Prepara(std::string_view sql) { return Comando(m_db, sql); }
    std::int64_t UltimoId() const;
    // Statements run from here on throw Interrompido after about this many steps of SQLite's machine; 0 lifts it.
    void LimitaPassos(std::uint64_t passos);

private:
    static int ContaPassos(void* conexao);

    sqlite3* m_db = nullptr;
    std::uint64_t m_restantes = 0;
};

// Texts are UTF-8.
struct Pessoa
{
    std::string matricula;
    std::string nome;
    std::string cargo;
};

struct Digital
{
    std::int64_t pessoa = 0;
    std::string matricula;
    std::string nome;
    int dedo = 0;
    bool panico = false;
    std::string operador;
    std::string origem;
    std::string registrado;
};

enum class ResultadoRegistro { Gravado, PessoaInexistente };

// A sign-in: the address it came from and when, in milliseconds of UTC since 1970.
struct Sessao
{
    std::string endereco;
    std::int64_t entradaMs = 0;
};

// One connection with its statements prepared once; used by one thread at a time.
class Repositorio
{
public:
    explicit Repositorio(const std::string& caminho);

    // Tables, index and triggers; harmless on a database that has them.
    void CriaEsquema();

    std::optional<std::int64_t> EmpresaPorDocumento(std::string_view documento);
    // Throws std::runtime_error when the document is taken.
    std::int64_t CriaEmpresa(std::string_view documento, std::string_view nome);

    std::optional<std::string> SenhaOperador(std::int64_t empresa, std::string_view login);
    // Adds the operator or replaces the password of an existing one.
    void GravaOperador(std::int64_t empresa, std::string_view login, std::string_view hashSenha);

    // The operator's sign-in, replacing an earlier one; sign-ins older than esquecerAntesDe go in the same
    // transaction.
    void GravaSessao(std::int64_t empresa, std::string_view login, std::string_view endereco, std::int64_t entradaMs,
                     std::int64_t esquecerAntesDe);
    std::optional<Sessao> LeSessao(std::int64_t empresa, std::string_view login);
    // In one transaction; a matricula already present gets the new name and job title. Returns how many.
    std::size_t ImportaPessoas(std::int64_t empresa, const std::vector<Pessoa>& pessoas);

    // Appends one "<pessoa>" record per employee whose name, matricula or job title contains the folded text
    // (dobra::ParaBusca, Windows-1252), ordered by folded name; returns how many. Once saida holds `bytes`, the
    // records that follow are not appended: their ids go to `resto`, in order, for Registros to read later.
    // With `passos`, a search that needs more than about that many steps of SQLite's machine gives up and returns
    // nullopt, with saida and resto as they were.
    std::size_t Pesquisa(std::int64_t empresa, std::string_view dobradoCp1252, std::string& saida);
    std::optional<std::size_t> Pesquisa(std::int64_t empresa, std::string_view dobradoCp1252, std::string& saida,
                                        std::size_t bytes, std::vector<std::int64_t>& resto, std::uint64_t passos = 0);

    // Appends the records of these employees of the company, in this order; one gone meanwhile is left out.
    void Registros(std::int64_t empresa, const std::int64_t* ids, std::size_t n, std::string& saida);

    // The history row and the current state of the finger in one durable transaction.
    ResultadoRegistro RegistraDigital(std::int64_t empresa, std::int64_t pessoa, int dedo, bool panico,
                                      std::string_view modelo, std::string_view operador, std::string_view origem);

    // The current state per person and finger, or every enrolment ever received; never the templates.
    std::vector<Digital> ListaDigitais(std::int64_t empresa, bool historico);

private:
    Comando& Preparado(Comando& c, std::string_view sql);

    Conexao m_con;
    Comando m_empresa;
    Comando m_senha;
    Comando m_buscaIndice;
    Comando m_buscaVarredura;
    Comando m_registro;
    Comando m_sessao;
};

// Repositories handed out to the request threads, opened as needed and kept.
class Pool
{
public:
    explicit Pool(std::string caminho) : m_caminho(std::move(caminho)) {}

    class Emprestimo
    {
    public:
        Emprestimo(Pool& pool, std::unique_ptr<Repositorio> r) : m_pool(&pool), m_repo(std::move(r)) {}
        ~Emprestimo();
        Emprestimo(Emprestimo&&) noexcept = default;
        Emprestimo(const Emprestimo&) = delete;
        Emprestimo& operator=(const Emprestimo&) = delete;
        Emprestimo& operator=(Emprestimo&&) = delete;
        Repositorio* operator->() const noexcept { return m_repo.get(); }

    private:
        Pool* m_pool;
        std::unique_ptr<Repositorio> m_repo;
    };

    Emprestimo Pega();

private:
    std::string m_caminho;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Repositorio>> m_livres;
};

} // namespace banco
