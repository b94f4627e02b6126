/*
 * Keeps companies, operators, employees, sign-ins and fingerprint enrolments in SQLite, and
 * answers employee searches. A thread borrows a Repositorio from Pool, whose methods run Comando
 * statements on its single Conexao; the loan hands it back when destroyed. Each employee row
 * carries its finished search record in registro, which ImportaPessoas and RegistraDigital rebuild
 * in the transaction that changes the data, so Pesquisa and Registros only copy it. CriaEsquema
 * must have run on the database before the other queries can be prepared. SQLite errors reach the
 * caller as exceptions.
 */
#include "Banco.h"

#include <sqlite3.h>
#include <stdexcept>

#include "Dobra.h"
#include "Texto.h"

namespace banco {
namespace {

// How often SQLite reports its progress to a step limit.
constexpr int kPassosPorAviso = 1000;

// SQLite's message belongs to the connection's latest call, so this has to run right after the
// call that failed.
[[noreturn]] void Falha(sqlite3* db, std::string_view onde)
{
    throw std::runtime_error("SQLite (" + std::string(onde) + "): " + (db ? sqlite3_errmsg(db) : "sem conexão"));
}

// Name, matricula and job title as the search index holds them.
std::string Dobrado(std::string_view utf8)
{
    return texto::Cp1252ParaUtf8(dobra::ParaBusca(texto::Utf8ParaCp1252(utf8)));
}

// Appends the value as it is unless it holds markup or a control character. The first such
// character sends the whole value through dobra::ValorSeguro, which is possible because nothing
// has been appended up to then.
void AcrescentaSeguro(std::string& saida, std::string_view valor)
{
    for (const char c : valor) {
        if (c == '<' || c == '>' || c == '&' || static_cast<unsigned char>(c) < 0x20) {
            saida += dobra::ValorSeguro(valor);
            return;
        }
    }
    saida += valor;
}

// Each statement has IF NOT EXISTS, so a table that is already there keeps its old columns even if
// its definition here changes. pessoa_busca stores no text of its own (content='pessoa'); the
// triggers keep it in step. FTS5 needs the exact old values for its 'delete' command, hence the
// old.* columns. pessoa_altera fires only for the b_ columns, so an update of registro or digitais
// leaves the index alone.
constexpr const char* kEsquema = R"SQL(
CREATE TABLE IF NOT EXISTS empresa(
    id INTEGER PRIMARY KEY,
    documento TEXT NOT NULL UNIQUE,
    nome TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS operador(
    id INTEGER PRIMARY KEY,
    empresa_id INTEGER NOT NULL REFERENCES empresa(id),
    login TEXT NOT NULL,
    senha TEXT NOT NULL,
    alterado TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    UNIQUE(empresa_id, login));
CREATE TABLE IF NOT EXISTS pessoa(
    id INTEGER PRIMARY KEY,
    empresa_id INTEGER NOT NULL REFERENCES empresa(id),
    matricula TEXT NOT NULL,
    nome TEXT NOT NULL,
    cargo TEXT NOT NULL DEFAULT '',
    digitais TEXT NOT NULL DEFAULT '',
    registro TEXT NOT NULL DEFAULT '',
    b_nome TEXT NOT NULL,
    b_matricula TEXT NOT NULL,
    b_cargo TEXT NOT NULL,
    UNIQUE(empresa_id, matricula));
CREATE INDEX IF NOT EXISTS pessoa_ordem ON pessoa(empresa_id, b_nome, id);
CREATE VIRTUAL TABLE IF NOT EXISTS pessoa_busca USING fts5(
    b_nome, b_matricula, b_cargo, content='pessoa', content_rowid='id', tokenize='trigram');
CREATE TRIGGER IF NOT EXISTS pessoa_insere AFTER INSERT ON pessoa BEGIN
    INSERT INTO pessoa_busca(rowid, b_nome, b_matricula, b_cargo)
    VALUES (new.id, new.b_nome, new.b_matricula, new.b_cargo);
END;
CREATE TRIGGER IF NOT EXISTS pessoa_apaga AFTER DELETE ON pessoa BEGIN
    INSERT INTO pessoa_busca(pessoa_busca, rowid, b_nome, b_matricula, b_cargo)
    VALUES ('delete', old.id, old.b_nome, old.b_matricula, old.b_cargo);
END;
CREATE TRIGGER IF NOT EXISTS pessoa_altera AFTER UPDATE OF b_nome, b_matricula, b_cargo ON pessoa BEGIN
    INSERT INTO pessoa_busca(pessoa_busca, rowid, b_nome, b_matricula, b_cargo)
    VALUES ('delete', old.id, old.b_nome, old.b_matricula, old.b_cargo);
    INSERT INTO pessoa_busca(rowid, b_nome, b_matricula, b_cargo)
    VALUES (new.id, new.b_nome, new.b_matricula, new.b_cargo);
END;
CREATE TABLE IF NOT EXISTS digital(
    pessoa_id INTEGER NOT NULL REFERENCES pessoa(id),
    dedo INTEGER NOT NULL CHECK (dedo BETWEEN 1 AND 10),
    panico INTEGER NOT NULL,
    modelo BLOB NOT NULL,
    operador TEXT NOT NULL,
    registrado TEXT NOT NULL,
    PRIMARY KEY (pessoa_id, dedo)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS digital_historico(
    id INTEGER PRIMARY KEY,
    pessoa_id INTEGER NOT NULL REFERENCES pessoa(id),
    dedo INTEGER NOT NULL,
    panico INTEGER NOT NULL,
    modelo BLOB NOT NULL,
    operador TEXT NOT NULL,
    origem TEXT NOT NULL,
    registrado TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS digital_historico_pessoa ON digital_historico(pessoa_id, id);
CREATE TABLE IF NOT EXISTS sessao(
    empresa_id INTEGER NOT NULL REFERENCES empresa(id),
    login TEXT NOT NULL,
    endereco TEXT NOT NULL,
    entrada INTEGER NOT NULL,
    PRIMARY KEY (empresa_id, login)) WITHOUT ROWID;
)SQL";

// Pesquisa reads these by position: column 0 is the record, column 1 the id. Both of its queries
// must therefore name the employee table p.
constexpr std::string_view kColunasPessoa = "SELECT p.registro, p.id FROM ";

// The person's record of the search reply, kept ready in the row so that a search only concatenates.
std::string MontaRegistro(std::int64_t id, std::string_view matricula, std::string_view nome, std::string_view cargo,
                          std::string_view digitais)
{
    // For id 7, matricula 100001 and fingers "2, 7P" the record begins
    // "<pessoa><id>7</id><matricula>100001</matricula>" and ends "<digitais>2,
    // 7P</digitais></pessoa>".
    std::string s = "<pessoa><id>" + std::to_string(id) + "</id><matricula>";
    AcrescentaSeguro(s, matricula);
    s += "</matricula><nome>";
    AcrescentaSeguro(s, nome);
    s += "</nome><cargo>";
    AcrescentaSeguro(s, cargo);
    s += "</cargo><digitais>";
    AcrescentaSeguro(s, digitais);
    s += "</digitais></pessoa>";
    return s;
}

// Rolls back unless committed, so that no path leaves a transaction open on a pooled connection.
class Transacao
{
public:
    // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
    // halfway, and what is read inside cannot be changed by another connection before the commit.
    // If BEGIN throws, the object does not exist and no ROLLBACK follows.
    explicit Transacao(Conexao& c) : m_con(c) { m_con.Executa("BEGIN IMMEDIATE"); }
    ~Transacao()
    {
        if (!m_feita) {
            // The destructor may run while another exception is unwinding, where a second one
            // escaping would end the process.
            try {
                m_con.Executa("ROLLBACK");
            } catch (...) {
            }
        }
    }
    void Confirma()
    {
        // The flag is set only after COMMIT has succeeded; a commit that throws is still rolled
        // back by the destructor.
        m_con.Executa("COMMIT");
        m_feita = true;
    }

private:
    Conexao& m_con;
    bool m_feita = false;
};

} // namespace

// The length is passed explicitly, so the view needs no terminating NUL. Only the first statement
// in the text is compiled. When preparation fails SQLite leaves the handle null, so throwing from
// here leaks nothing.
Comando::Comando(sqlite3* db, std::string_view sql) : m_db(db)
{
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) !=
        SQLITE_OK) {
        Falha(db, sql.substr(0, 60));
    }
}

Comando::~Comando()
{
    sqlite3_finalize(m_stmt);
}

Comando::Comando(Comando&& o) noexcept : m_stmt(o.m_stmt), m_db(o.m_db)
{
    // Leaves the source without a handle, so that the statement is finalized once only; finalizing
    // null does nothing.
    o.m_stmt = nullptr;
}

Comando& Comando::operator=(Comando&& o) noexcept
{
    if (this != &o) {
        // The old statement goes first, or its handle would be lost. Preparado relies on this
        // assignment to fill an empty slot.
        sqlite3_finalize(m_stmt);
        m_stmt = o.m_stmt;
        m_db = o.m_db;
        o.m_stmt = nullptr;
    }
    return *this;
}

// Parameter indexes start at 1, while the columns of Inteiro and Texto start at 0. A statement
// that has been stepped must be reset before it is bound again, or SQLite refuses the binding.
Comando& Comando::Liga(int indice, std::int64_t valor)
{
    if (sqlite3_bind_int64(m_stmt, indice, valor) != SQLITE_OK) {
        Falha(m_db, "bind");
    }
    return *this;
}

Comando& Comando::Liga(int indice, std::string_view texto)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so temporaries such as the
    // result of Dobrado may be passed.
    if (sqlite3_bind_text64(m_stmt, indice, texto.data(), texto.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        Falha(m_db, "bind");
    }
    return *this;
}

Comando& Comando::LigaBlob(int indice, std::string_view bytes)
{
    if (sqlite3_bind_blob64(m_stmt, indice, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
        Falha(m_db, "bind");
    }
    return *this;
}

bool Comando::Passo()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // The message is copied before the reset, as further SQLite calls may overwrite it. The reset
    // leaves the statement ready for use after the exception.
    const std::string msg = sqlite3_errmsg(m_db);
    sqlite3_reset(m_stmt);
    // A type of its own lets Pesquisa tell a search that reached its step limit from a real
    // failure.
    if (rc == SQLITE_INTERRUPT) {
        throw Interrompido("SQLite: " + msg);
    }
    throw std::runtime_error("SQLite: " + msg);
}

void Comando::Reinicia() noexcept
{
    // Resetting also ends the statement's read: one left on a row would hold its snapshot of the
    // database open. A reset alone keeps the bindings, so they are cleared separately.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

std::int64_t Comando::Inteiro(int coluna) const
{
    return sqlite3_column_int64(m_stmt, coluna);
}

// The view points into SQLite's memory and is valid only until the next Passo or Reinicia, so
// callers copy what they keep. A NULL column gives an empty view.
std::string_view Comando::Texto(int coluna) const
{
    // The text is fetched before its size, because the fetch may convert the value and change its
    // length in bytes.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, coluna));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, coluna))) : std::string_view();
}

Conexao::Conexao(const std::string& caminho)
{
    // NOMUTEX drops the connection's own locking, so only one thread at a time may use it; Pool
    // sees to that. NOFOLLOW refuses a path that is a symbolic link.
    if (sqlite3_open_v2(caminho.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still returns a handle, which holds the message and has to be
        // closed; the text is copied before that.
        const std::string msg = m_db ? sqlite3_errmsg(m_db) : "sem memória";
        sqlite3_close(m_db);
        throw std::runtime_error("não foi possível abrir o banco '" + caminho + "': " + msg);
    }
    sqlite3_busy_timeout(m_db, 10000);
    // A reply of 100 to R_DIG promises the enrolment survives a power cut: WAL with a sync at every commit.
    Executa("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
}

Conexao::~Conexao()
{
    // The v2 form tolerates statements that are not yet finalized. In Repositorio m_con is
    // declared before the Comando members, so it is destroyed after them.
    sqlite3_close_v2(m_db);
}

// Runs one or more statements separated by semicolons and stops at the first that fails; those
// before it keep their effect unless a transaction is open.
void Conexao::Executa(const char* sql)
{
    char* erro = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &erro) != SQLITE_OK) {
        const std::string msg = erro ? erro : "erro";
        sqlite3_free(erro);
        throw std::runtime_error("SQLite: " + msg);
    }
}

// Counts inserts of this connection only. An upsert that ends in an update does not set it, which
// is why ImportaPessoas takes its ids from RETURNING.
std::int64_t Conexao::UltimoId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

void Conexao::LimitaPassos(std::uint64_t passos)
{
    // The count is in calls of the handler, one per 1000 steps. A limit of 2500 gives 2500 / 1000
    // + 1 = 3 calls, so the statement stops near step 3000; the + 1 keeps small limits from
    // starting at zero.
    m_restantes = passos / kPassosPorAviso + 1;
    sqlite3_progress_handler(m_db, passos > 0 ? kPassosPorAviso : 0, passos > 0 ? &ContaPassos : nullptr, this);
}

int Conexao::ContaPassos(void* conexao)
{
    auto* c = static_cast<Conexao*>(conexao);
    // A nonzero result makes SQLite interrupt the running statement, which Passo reports as
    // Interrompido.
    return --c->m_restantes == 0 ? 1 : 0;
}

Repositorio::Repositorio(const std::string& caminho) : m_con(caminho) {}

void Repositorio::CriaEsquema()
{
    m_con.Executa(kEsquema);
}

// Prepares the statement on first use and keeps it in the slot. Later calls ignore sql, so a slot
// must always be given the same text.
Comando& Repositorio::Preparado(Comando& c, std::string_view sql)
{
    if (!c.Pronto()) {
        c = m_con.Prepara(sql);
    }
    c.Reinicia();
    return c;
}

std::optional<std::int64_t> Repositorio::EmpresaPorDocumento(std::string_view documento)
{
    Comando& c = Preparado(m_empresa, "SELECT id FROM empresa WHERE documento = ?1");
    c.Liga(1, documento);
    std::optional<std::int64_t> id;
    if (c.Passo()) {
        id = c.Inteiro(0);
    }
    // The id has been copied out, so the statement can let go of its row at once and not hold the
    // read open until its next use.
    c.Reinicia();
    return id;
}

std::int64_t Repositorio::CriaEmpresa(std::string_view documento, std::string_view nome)
{
    // Gives a readable message in the usual case. If another connection adds the same document
    // between this check and the insert, the UNIQUE constraint makes Passo throw.
    if (EmpresaPorDocumento(documento)) {
        throw std::runtime_error("já existe uma empresa com o documento '" + std::string(documento) + "'");
    }
    Comando c = m_con.Prepara("INSERT INTO empresa(documento, nome) VALUES (?1, ?2)");
    c.Liga(1, documento).Liga(2, nome);
    c.Passo();
    return m_con.UltimoId();
}

std::optional<std::string> Repositorio::SenhaOperador(std::int64_t empresa, std::string_view login)
{
    Comando& c = Preparado(m_senha, "SELECT senha FROM operador WHERE empresa_id = ?1 AND login = ?2");
    c.Liga(1, empresa).Liga(2, login);
    std::optional<std::string> hash;
    if (c.Passo()) {
        hash = std::string(c.Texto(0));
    }
    c.Reinicia();
    return hash;
}

void Repositorio::GravaOperador(std::int64_t empresa, std::string_view login, std::string_view hashSenha)
{
    Comando c = m_con.Prepara(
        "INSERT INTO operador(empresa_id, login, senha) VALUES (?1, ?2, ?3) ON CONFLICT(empresa_id, login) DO UPDATE "
        "SET senha = excluded.senha, alterado = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')");
    c.Liga(1, empresa).Liga(2, login).Liga(3, hashSenha);
    c.Passo();
}

void Repositorio::GravaSessao(std::int64_t empresa, std::string_view login, std::string_view endereco,
                              std::int64_t entradaMs, std::int64_t esquecerAntesDe)
{
    Transacao t(m_con);
    // Clears old sign-ins of all companies, not just this one; an entry exactly at the limit
    // stays.
    Comando apaga = m_con.Prepara("DELETE FROM sessao WHERE entrada < ?1");
    apaga.Liga(1, esquecerAntesDe);
    apaga.Passo();
    Comando c = m_con.Prepara("INSERT INTO sessao(empresa_id, login, endereco, entrada) VALUES (?1, ?2, ?3, ?4) "
                              "ON CONFLICT(empresa_id, login) DO UPDATE SET endereco = excluded.endereco, "
                              "entrada = excluded.entrada");
    c.Liga(1, empresa).Liga(2, login).Liga(3, endereco).Liga(4, entradaMs);
    c.Passo();
    t.Confirma();
}

std::optional<Sessao> Repositorio::LeSessao(std::int64_t empresa, std::string_view login)
{
    Comando& c = Preparado(m_sessao, "SELECT endereco, entrada FROM sessao WHERE empresa_id = ?1 AND login = ?2");
    c.Liga(1, empresa).Liga(2, login);
    std::optional<Sessao> s;
    if (c.Passo()) {
        s = Sessao{std::string(c.Texto(0)), c.Inteiro(1)};
    }
    c.Reinicia();
    return s;
}

std::size_t Repositorio::ImportaPessoas(std::int64_t empresa, const std::vector<Pessoa>& pessoas)
{
    Transacao t(m_con);
    // The conflict branch leaves b_matricula alone, as the same matricula folds to the same text.
    // It also leaves digitais alone and returns it, so that a re-imported employee keeps the
    // finger list in the new record.
    Comando c = m_con.Prepara(
        "INSERT INTO pessoa(empresa_id, matricula, nome, cargo, b_nome, b_matricula, b_cargo) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(empresa_id, matricula) DO UPDATE SET "
        "nome = excluded.nome, cargo = excluded.cargo, b_nome = excluded.b_nome, b_cargo = excluded.b_cargo "
        "RETURNING id, digitais");
    Comando reg = m_con.Prepara("UPDATE pessoa SET registro = ?2 WHERE id = ?1");
    for (const Pessoa& p : pessoas) {
        c.Reinicia();
        c.Liga(1, empresa).Liga(2, p.matricula).Liga(3, p.nome).Liga(4, p.cargo);
        c.Liga(5, Dobrado(p.nome)).Liga(6, Dobrado(p.matricula)).Liga(7, Dobrado(p.cargo));
        if (!c.Passo()) {
            throw std::runtime_error("SQLite: inserção sem id");
        }
        const std::int64_t id = c.Inteiro(0);
        // Texto(1) is a view of the current row, so the record has to be built before the
        // statement is stepped again.
        const std::string registro = MontaRegistro(id, p.matricula, p.nome, p.cargo, c.Texto(1));
        // Runs the statement to its end; SQLite does not commit while a writing statement is still
        // in progress.
        while (c.Passo()) {
        }
        reg.Reinicia();
        reg.Liga(1, id).Liga(2, registro);
        reg.Passo();
    }
    t.Confirma();
    // Counts input entries, so a matricula listed twice counts twice, with the later entry
    // deciding name and job title.
    return pessoas.size();
}

std::size_t Repositorio::Pesquisa(std::int64_t empresa, std::string_view dobradoCp1252, std::string& saida)
{
    std::vector<std::int64_t> nenhum;
    // With npos as the size limit no id goes to nenhum, and without a step limit the search is not
    // cut short, so the optional holds a value.
    return *Pesquisa(empresa, dobradoCp1252, saida, std::string::npos, nenhum);
}

std::optional<std::size_t> Repositorio::Pesquisa(std::int64_t empresa, std::string_view dobradoCp1252,
                                                 std::string& saida, std::size_t bytes,
                                                 std::vector<std::int64_t>& resto, std::uint64_t passos)
{
    // No stored text holds a NUL, and SQLite ends an FTS5 query string there ("unterminated string").
    if (dobradoCp1252.find('\0') != std::string_view::npos) {
        return 0;
    }
    Comando* c;
    // Measured in Windows-1252, where one byte is one character; in UTF-8 an accented letter would
    // count as two.
    if (dobradoCp1252.size() >= 3) {
        // The trigram index finds substrings of three characters or more; the text goes in as one quoted
        // string, so nothing in it is query syntax. CROSS JOIN keeps the index as the outer loop: left to itself
        // the planner walks the whole company and probes the index once per employee.
        std::string frase = "\"";
        // Doubles each quote inside the phrase: a"bc becomes "a""bc".
        for (const char ch : texto::Cp1252ParaUtf8(dobradoCp1252)) {
            frase += ch;
            if (ch == '"') {
                frase += '"';
            }
        }
        frase += '"';
        c = &Preparado(m_buscaIndice, std::string(kColunasPessoa) +
                                          "pessoa_busca CROSS JOIN pessoa p ON p.id = pessoa_busca.rowid "
                                          "WHERE pessoa_busca MATCH ?2 AND p.empresa_id = ?1 ORDER BY p.b_nome, p.id");
        c->Liga(2, frase);
    } else {
        // Shorter texts have no trigram: a scan of the company, with the LIKE wildcards taken literally.
        std::string padrao = "%";
        // The text 5% becomes the pattern %5\%%. An empty text gives %%, which matches all
        // employees of the company.
        for (const char ch : texto::Cp1252ParaUtf8(dobradoCp1252)) {
            if (ch == '%' || ch == '_' || ch == '\\') {
                padrao += '\\';
            }
            padrao += ch;
        }
        padrao += '%';
        c = &Preparado(
            m_buscaVarredura,
            std::string(kColunasPessoa) +
                "pessoa p WHERE p.empresa_id = ?1 AND (p.b_nome LIKE ?2 ESCAPE '\\' OR "
                "p.b_matricula LIKE ?2 ESCAPE '\\' OR p.b_cargo LIKE ?2 ESCAPE '\\') ORDER BY p.b_nome, p.id");
        c->Liga(2, padrao);
    }
    c->Liga(1, empresa);
    // Both sizes are noted first, because the caller may pass in a string and a list that already
    // hold something, and an interrupted search cuts back to exactly this point.
    const std::size_t tamanho = saida.size();
    const std::size_t restoAntes = resto.size();
    std::size_t n = 0;
    // The limit belongs to the connection, not to this statement. Each way out below has to lift
    // it, or later work on the same Repositorio could be interrupted.
    m_con.LimitaPassos(passos);
    try {
        while (c->Passo()) {
            // Tested before appending, so the last record may go past the limit: with bytes at
            // 1000 and saida at 990, a record of 200 is still added, and all later ones go to
            // resto. As saida never shrinks here, the two parts stay in search order.
            if (saida.size() < bytes) {
                saida += c->Texto(0);
            } else {
                resto.push_back(c->Inteiro(1));
            }
            ++n;
        }
    } catch (const Interrompido&) {
        m_con.LimitaPassos(0);
        c->Reinicia();
        saida.resize(tamanho);
        resto.resize(restoAntes);
        return std::nullopt;
    } catch (...) {
        m_con.LimitaPassos(0);
        throw;
    }
    m_con.LimitaPassos(0);
    c->Reinicia();
    return n;
}

void Repositorio::Registros(std::int64_t empresa, const std::int64_t* ids, std::size_t n, std::string& saida)
{
    // The company is part of the condition, so an id belonging to another company adds nothing.
    Comando& c = Preparado(m_registro, "SELECT registro FROM pessoa WHERE id = ?1 AND empresa_id = ?2");
    for (std::size_t i = 0; i < n; ++i) {
        c.Reinicia();
        c.Liga(1, ids[i]).Liga(2, empresa);
        if (c.Passo()) {
            saida += c.Texto(0);
        }
    }
    c.Reinicia();
}

ResultadoRegistro Repositorio::RegistraDigital(std::int64_t empresa, std::int64_t pessoa, int dedo, bool panico,
                                               std::string_view modelo, std::string_view operador,
                                               std::string_view origem)
{
    Transacao t(m_con);
    std::string matricula, nome, cargo;
    {
        Comando c = m_con.Prepara("SELECT matricula, nome, cargo FROM pessoa WHERE id = ?1 AND empresa_id = ?2");
        c.Liga(1, pessoa).Liga(2, empresa);
        if (!c.Passo()) {
            // Leaves without Confirma, so the destructor rolls back and releases the write lock.
            return ResultadoRegistro::PessoaInexistente;
        }
        matricula = c.Texto(0);
        nome = c.Texto(1);
        cargo = c.Texto(2);
    }
    // The history gets a new row for each enrolment, while digital below keeps only the latest per
    // finger. A dedo outside 1 to 10 fails the CHECK on digital, and the rollback then removes the
    // history row too.
    Comando h =
        m_con.Prepara("INSERT INTO digital_historico(pessoa_id, dedo, panico, modelo, operador, origem, registrado) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
    h.Liga(1, pessoa).Liga(2, dedo).Liga(3, panico ? 1 : 0).LigaBlob(4, modelo).Liga(5, operador).Liga(6, origem);
    h.Passo();
    Comando a = m_con.Prepara(
        "INSERT INTO digital(pessoa_id, dedo, panico, modelo, operador, registrado) "
        "VALUES (?1, ?2, ?3, ?4, ?5, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')) ON CONFLICT(pessoa_id, dedo) DO UPDATE "
        "SET panico = excluded.panico, modelo = excluded.modelo, operador = excluded.operador, "
        "registrado = excluded.registrado");
    a.Liga(1, pessoa).Liga(2, dedo).Liga(3, panico ? 1 : 0).LigaBlob(4, modelo).Liga(5, operador);
    a.Passo();
    // The search reply carries the finger list as stored, so it is rebuilt here rather than at every search.
    std::string lista;
    {
        // Runs after the upsert so that the new finger is included. Finger 2 without panico and
        // finger 7 with it give "2, 7P".
        Comando d = m_con.Prepara("SELECT dedo, panico FROM digital WHERE pessoa_id = ?1 ORDER BY dedo");
        d.Liga(1, pessoa);
        while (d.Passo()) {
            if (!lista.empty()) {
                lista += ", ";
            }
            lista += std::to_string(d.Inteiro(0));
            if (d.Inteiro(1) != 0) {
                lista += 'P';
            }
        }
    }
    Comando u = m_con.Prepara("UPDATE pessoa SET digitais = ?2, registro = ?3 WHERE id = ?1");
    u.Liga(1, pessoa).Liga(2, lista).Liga(3, MontaRegistro(pessoa, matricula, nome, cargo, lista));
    u.Passo();
    t.Confirma();
    return ResultadoRegistro::Gravado;
}

std::vector<Digital> Repositorio::ListaDigitais(std::int64_t empresa, bool historico)
{
    // Both queries return the same eight columns in the same order, with '' standing in for origem
    // in the current state, so one loop reads either. The history comes in order of arrival, the
    // current state by folded name and finger.
    const std::string sql =
        historico ? "SELECT p.id, p.matricula, p.nome, d.dedo, d.panico, d.operador, d.origem, d.registrado "
                    "FROM digital_historico d JOIN pessoa p ON p.id = d.pessoa_id WHERE p.empresa_id = ?1 "
                    "ORDER BY d.id"
                  : "SELECT p.id, p.matricula, p.nome, d.dedo, d.panico, d.operador, '', d.registrado "
                    "FROM digital d JOIN pessoa p ON p.id = d.pessoa_id WHERE p.empresa_id = ?1 "
                    "ORDER BY p.b_nome, p.id, d.dedo";
    Comando c = m_con.Prepara(sql);
    c.Liga(1, empresa);
    std::vector<Digital> v;
    while (c.Passo()) {
        Digital d;
        d.pessoa = c.Inteiro(0);
        d.matricula = c.Texto(1);
        d.nome = c.Texto(2);
        d.dedo = static_cast<int>(c.Inteiro(3));
        d.panico = c.Inteiro(4) != 0;
        d.operador = c.Texto(5);
        d.origem = c.Texto(6);
        d.registrado = c.Texto(7);
        v.push_back(std::move(d));
    }
    return v;
}

Pool::Emprestimo::~Emprestimo()
{
    // A loan that has been moved from holds no repository and returns nothing. The pool is reached
    // through a pointer, so it must outlive its loans.
    if (m_repo) {
        std::lock_guard<std::mutex> l(m_pool->m_mutex);
        m_pool->m_livres.push_back(std::move(m_repo));
    }
}

Pool::Emprestimo Pool::Pega()
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (!m_livres.empty()) {
            // Taken out of the list under the lock, so no two loans share a connection. The one
            // returned last is handed out first.
            auto r = std::move(m_livres.back());
            m_livres.pop_back();
            return Emprestimo(*this, std::move(r));
        }
    }
    // Opening happens outside the lock; each request thread ends up with a connection of its own.
    return Emprestimo(*this, std::make_unique<Repositorio>(m_caminho));
}

} // namespace banco
