#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The enrolment report: who enrolled which finger of whom, when, and what became of it, from this station's journal
// of sending attempts (with the history that compaction moved aside). Texts are Windows-1252.

struct Dia
{
    int ano = 0, mes = 0, dia = 0;

    // yyyymmdd, for comparisons.
    constexpr std::int32_t Chave() const noexcept { return ano * 10000 + mes * 100 + dia; }
};

enum class SituacaoCadastro {
    Enviada,
    Pendente,      // not answered (-1, or no outcome written); resent later by the pending sends
    Recusada,      // the server answered with another code than 100
    SemBackup,     // pending, but no backup line holds what was sent: the finger must be read again
    EnviadaDepois, // not answered then, but a later attempt delivered the finger
};

// One sending attempt as the report shows it.
struct CadastroRelatado
{
    std::int64_t quando = 0; // yyyymmddhhnnsszzz, for ordering and the period
    std::string dataHora;    // dd/mm/aaaa hh:mm:ss
    std::string operador;
    std::string estacao;
    std::string idPessoa;
    std::string matricula;
    std::string nome;
    int dedo = 0;
    bool panico = false;
    int qualidade = 0;  // 0: unknown (written before the journal kept it)
    int tentativas = 0; // this attempt's number since the finger's previous delivery
    SituacaoCadastro situacao = SituacaoCadastro::Pendente;
    int codigo = 0;       // the server's result code, when it answered
    std::string mensagem; // the server's mensagem
    std::string tambemDe; // matricula of the other person whose finger this template matched; empty when none
    std::string tambemNome;
    std::string enviadaEm; // EnviadaDepois: dd/mm/aaaa hh:mm:ss of the attempt that delivered the finger

    Dia DiaDoCadastro() const noexcept;
    std::string Tipo() const;     // Normal, Pânico
    std::string Situacao() const; // as the report writes it
};

struct TotaisRelatorio
{
    std::size_t pessoas = 0;
    std::size_t dedos = 0;       // person and finger
    std::size_t dedosPanico = 0; // whose latest attempt in the period was panic
    std::size_t pendentes = 0;   // whose latest attempt in the period was not delivered
};

// The attempts of a station read once; rows for any period are taken from it without reading again.
class RelatorioCadastros
{
public:
    // Reads bkpdig/envios-historico.txt, bkpdig/envios.txt and the backup files of the fingers still pending, in the
    // folder that holds bkpdig (ends in a separator). Throws std::runtime_error naming a file that exists but cannot
    // be read.
    static RelatorioCadastros Le(const std::string& pastaExecutavel);

    // Every attempt, in the journal's order (which a clock set back or a change of daylight saving does not follow).
    const std::vector<CadastroRelatado>& Tentativas() const noexcept { return m_tentativas; }

    // The attempts made from `de` to `ate` (whole days, by their local times), in the journal's order; with porDedo,
    // only the latest of each person and finger.
    std::vector<const CadastroRelatado*> Linhas(Dia de, Dia ate, bool porDedo) const;

private:
    std::vector<CadastroRelatado> m_tentativas;
};

// Totals of the rows of a period; the same whether the rows are per attempt or per finger.
TotaisRelatorio Totaliza(const std::vector<const CadastroRelatado*>& linhas);

// The column titles, in order: Data e hora, Operador, Matrícula, Nome, Dedo, Tipo, Qualidade, Tentativas, Situação.
const std::vector<std::string>& ColunasRelatorio();
// The text of one cell of a row.
std::string CelulaRelatorio(const CadastroRelatado& linha, std::size_t coluna);

// What a spreadsheet opens with a double-click in Brazil: UTF-8 with a byte-order mark, fields split by ';', one
// header row, CRLF line ends, a field quoted when it holds a ';', a quote or a line break. A text that a spreadsheet
// would take as a formula (= + - @, tab or carriage return first) is written after an apostrophe.
std::string CsvRelatorio(const std::vector<const CadastroRelatado*>& linhas);
