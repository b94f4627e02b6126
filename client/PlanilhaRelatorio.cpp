#include "PlanilhaRelatorio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#ifndef _WIN32
#include <locale.h>
#endif

#include <xlsxwriter.h>

#include "Arquivos.h"
#include "Plataforma.h"
#include "Texto.h"

namespace {

// The workbook until workbook_close hands it over: a failure on the way frees it without writing the file.
struct LiberaLivro
{
    void operator()(lxw_workbook* livro) const noexcept { lxw_workbook_free(livro); }
};
using Livro = std::unique_ptr<lxw_workbook, LiberaLivro>;

constexpr std::size_t kMaximoDaCelula = 32767; // characters a cell holds
constexpr double kLarguraMaxima = 80;

// Messages in UTF-8, as the file functions give theirs.
[[noreturn]] void Falha(const std::string& arquivo, const std::string& motivo)
{
    throw std::runtime_error("Não foi possível gravar em " + plataforma::CaminhoParaUtf8(arquivo) + ": " + motivo);
}

// The library's own texts are English: the operator reads a Portuguese one, with the library's for support.
[[noreturn]] void FalhaDaBiblioteca(const std::string& arquivo, lxw_error e, int erroDoSistema)
{
    if ((e == LXW_ERROR_CREATING_XLSX_FILE || e == LXW_ERROR_CREATING_TMPFILE) && erroDoSistema != 0) {
        Falha(arquivo, plataforma::TextoDoErrno(erroDoSistema));
    }
    Falha(arquivo, std::string("erro ao montar a planilha (") + lxw_strerror(e) + ")");
}

std::size_t Caracteres(std::string_view utf8)
{
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first kMaximoDaCelula characters: a longer text is refused by the format.
std::string CabeNaCelula(std::string utf8)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && ++n > kMaximoDaCelula) {
            utf8.resize(i);
            break;
        }
    }
    return utf8;
}

bool Hexa(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The format writes a character that XML cannot hold as _xHHHH_ (the library does so for control characters); a
// text that already holds such a run keeps it by escaping its underscore, or a reader would turn it into a character.
// LibreOffice also reads runs of fewer than four digits.
std::string ProtegeEscapes(std::string utf8)
{
    for (std::size_t i = utf8.find("_x"); i != std::string::npos; i = utf8.find("_x", i + 1)) {
        std::size_t fim = i + 2;
        while (fim < utf8.size() && fim < i + 6 && Hexa(utf8[fim])) {
            ++fim;
        }
        if (fim > i + 2 && fim < utf8.size() && utf8[fim] == '_') {
            utf8.insert(i + 1, "x005F_");
            i += 6;
        }
    }
    return utf8;
}

// The library prints numbers (dates, widths) with the C library's printf, whose decimal separator follows the locale
// that Qt sets from the system's: a Brazilian comma would make them unreadable. This thread writes with the C
// locale until the file is done; the Windows build prints them with a locale-free routine instead.
class LocaleC
{
public:
    LocaleC() noexcept
    {
#ifndef _WIN32
        m_c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (m_c != static_cast<locale_t>(nullptr)) {
            m_antes = uselocale(m_c);
        }
#endif
    }
    ~LocaleC()
    {
#ifndef _WIN32
        if (m_c != static_cast<locale_t>(nullptr)) {
            uselocale(m_antes);
            freelocale(m_c);
        }
#endif
    }
    LocaleC(const LocaleC&) = delete;
    LocaleC& operator=(const LocaleC&) = delete;

private:
#ifndef _WIN32
    locale_t m_c = static_cast<locale_t>(nullptr);
    locale_t m_antes = static_cast<locale_t>(nullptr);
#endif
};

class Escrita
{
public:
    Escrita(const std::string& arquivo, lxw_worksheet* folha) : m_arquivo(arquivo), m_folha(folha) {}

    void Confere(lxw_error e) const
    {
        if (e != LXW_NO_ERROR) {
            FalhaDaBiblioteca(m_arquivo, e, 0);
        }
    }

    // Text from Windows-1252, never read as a number, a date or a formula.
    void Texto(lxw_row_t linha, lxw_col_t coluna, std::string_view cp1252, lxw_format* formato = nullptr)
    {
        if (cp1252.empty()) {
            return;
        }
        std::string utf8 = texto::Cp1252ParaUtf8(cp1252);
        Mede(coluna, static_cast<double>(Caracteres(utf8)));
        utf8 = CabeNaCelula(ProtegeEscapes(std::move(utf8)));
        Confere(worksheet_write_string(m_folha, linha, coluna, utf8.c_str(), formato));
    }

    void Numero(lxw_row_t linha, lxw_col_t coluna, double valor)
    {
        Mede(coluna, static_cast<double>(std::to_string(static_cast<long long>(valor)).size()));
        Confere(worksheet_write_number(m_folha, linha, coluna, valor, nullptr));
    }

    void DataHora(lxw_row_t linha, lxw_col_t coluna, std::int64_t quando, lxw_format* formato)
    {
        // quando = yyyymmddhhnnsszzz; the cell keeps the seconds that the report shows.
        const std::int64_t dia = quando / 1'000'000'000, hora = quando % 1'000'000'000;
        lxw_datetime d{};
        d.year = static_cast<int>(dia / 10000);
        d.month = static_cast<int>(dia / 100 % 100);
        d.day = static_cast<int>(dia % 100);
        d.hour = static_cast<int>(hora / 10'000'000);
        d.min = static_cast<int>(hora / 100'000 % 100);
        d.sec = static_cast<double>(hora / 1000 % 100);
        Mede(coluna, 19);
        Confere(worksheet_write_datetime(m_folha, linha, coluna, &d, formato));
    }

    // Only the table's columns are sized by what they hold; the block above overflows into the empty cells beside.
    void MedeColunas(bool medir) noexcept { m_medir = medir; }

    void AjustaColunas()
    {
        for (std::size_t c = 0; c < m_larguras.size(); ++c) {
            const auto coluna = static_cast<lxw_col_t>(c);
            Confere(
                worksheet_set_column(m_folha, coluna, coluna, std::min(m_larguras[c] + 2, kLarguraMaxima), nullptr));
        }
    }

private:
    void Mede(lxw_col_t coluna, double largura)
    {
        if (!m_medir) {
            return;
        }
        if (m_larguras.size() <= coluna) {
            m_larguras.resize(coluna + 1u, 0);
        }
        m_larguras[coluna] = std::max(m_larguras[coluna], largura);
    }

    const std::string& m_arquivo;
    lxw_worksheet* m_folha;
    std::vector<double> m_larguras;
    bool m_medir = false;
};

std::string TextoDia(Dia d)
{
    char t[16];
    std::snprintf(t, sizeof t, "%02d/%02d/%04d", d.dia % 100, d.mes % 100, d.ano % 10000);
    return t;
}

} // namespace

void GravaPlanilhaRelatorio(const std::string& arquivo, const std::vector<const CadastroRelatado*>& linhas,
                            const CabecalhoPlanilha& cabecalho)
{
    // Written whole beside the destination, then put in its place as any other replaced file: a failure half-way
    // never leaves a torn spreadsheet under the operator's name.
    const std::string temporario = arquivo + ".planilha.tmp";
    std::remove(temporario.c_str());
    {
        const LocaleC numerosComPonto;
        lxw_workbook_options opcoes{};
        // Rows go to disk as they are written: a year's rows need no more memory than a day's.
        opcoes.constant_memory = LXW_TRUE;
#ifdef _MSC_VER
        // Built with MSVC the library opens its file by a UTF-8 name; built with mingw-w64 (the Windows build of
        // scripts/terceiros-windows), by the ANSI one, like every other file of the program.
        Livro livro(workbook_new_opt(plataforma::CaminhoParaUtf8(temporario).c_str(), &opcoes));
#else
        Livro livro(workbook_new_opt(temporario.c_str(), &opcoes));
#endif
        if (!livro) {
            FalhaDaBiblioteca(arquivo, LXW_ERROR_MEMORY_MALLOC_FAILED, 0);
        }
        lxw_worksheet* folha = workbook_add_worksheet(livro.get(), "Cadastros");
        lxw_format* negrito = workbook_add_format(livro.get());
        lxw_format* dataHora = workbook_add_format(livro.get());
        if (!folha || !negrito || !dataHora) {
            FalhaDaBiblioteca(arquivo, LXW_ERROR_MEMORY_MALLOC_FAILED, 0);
        }
        format_set_bold(negrito);
        format_set_num_format(dataHora, "dd/mm/yyyy hh:mm:ss");
        format_set_align(dataHora, LXW_ALIGN_LEFT);

        Escrita e(arquivo, folha);
        const TotaisRelatorio totais = Totaliza(linhas);
        const std::string periodo = cabecalho.de.Chave() == cabecalho.ate.Chave()
                                        ? TextoDia(cabecalho.de)
                                        : TextoDia(cabecalho.de) + " a " + TextoDia(cabecalho.ate);
        e.Texto(0, 0, "Relat\xF3rio de cadastros", negrito);
        e.Texto(1, 0, "Empresa", negrito);
        e.Texto(1, 1, cabecalho.empresa);
        e.Texto(2, 0, "Esta\xE7\xE3o", negrito);
        e.Texto(2, 1, cabecalho.estacao);
        e.Texto(3, 0, "Per\xEDodo", negrito);
        e.Texto(3, 1, periodo);
        const std::pair<const char*, std::size_t> contagens[] = {{"Pessoas", totais.pessoas},
                                                                 {"Dedos", totais.dedos},
                                                                 {"Dedos de p\xE2nico", totais.dedosPanico},
                                                                 {"N\xE3o enviados", totais.pendentes}};
        lxw_row_t linha = 4;
        for (const auto& [rotulo, valor] : contagens) {
            e.Texto(linha, 0, rotulo, negrito);
            e.Numero(linha, 1, static_cast<double>(valor));
            ++linha;
        }

        const lxw_row_t titulos = linha + 1;
        const std::vector<std::string>& colunas = ColunasRelatorio();
        e.MedeColunas(true);
        for (std::size_t c = 0; c < colunas.size(); ++c) {
            e.Texto(titulos, static_cast<lxw_col_t>(c), colunas[c], negrito);
        }
        linha = titulos;
        for (const CadastroRelatado* c : linhas) {
            ++linha;
            e.DataHora(linha, 0, c->quando, dataHora);
            e.Texto(linha, 1, c->operador);
            e.Texto(linha, 2, c->matricula);
            e.Texto(linha, 3, c->nome);
            e.Numero(linha, 4, c->dedo);
            e.Texto(linha, 5, c->Tipo());
            if (c->qualidade != 0) {
                e.Numero(linha, 6, c->qualidade);
            }
            e.Numero(linha, 7, c->tentativas);
            e.Texto(linha, 8, c->Situacao());
        }
        e.AjustaColunas();
        worksheet_freeze_panes(folha, titulos + 1, 0);
        e.Confere(worksheet_autofilter(folha, titulos, 0, linha, static_cast<lxw_col_t>(colunas.size() - 1)));
        errno = 0;
        const lxw_error fim = workbook_close(livro.release());
        const int erroDoSistema = errno;
        if (fim != LXW_NO_ERROR) {
            std::remove(temporario.c_str());
            FalhaDaBiblioteca(arquivo, fim, erroDoSistema);
        }
    }
    std::string bytes;
    const bool lido = arquivos::LeTudo(temporario, bytes);
    std::remove(temporario.c_str());
    if (!lido) {
        Falha(temporario, "não foi possível lê-lo de volta");
    }
    arquivos::SubstituiAtomico(arquivo, bytes);
}
