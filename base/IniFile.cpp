/*
 * Reads and changes INI text while leaving the bytes it does not touch as they were. Procura scans
 * the text once and returns byte offsets; ReadString and Tem only read them, while ComValor uses
 * them to build a new text with one value set. IniFile joins this to the disk: it loads the bytes,
 * hands them to an IniConteudo and, for a write, saves the text that ComValor returns. Nothing is
 * parsed into a table, so each lookup scans again from the start.
 */
#include "IniFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Arquivos.h"
#include "Texto.h"

namespace {

// Offsets into the scanned text. For "a=1\r\nb" the first line has inicio 0, fimTexto 3 and fim 5.
struct Linha
{
    std::size_t inicio;   // first byte of the line
    std::size_t fimTexto; // end of its text, before the line break
    std::size_t fim;      // after the line break
};

// Accepts "\n", "\r\n" and a lone "\r" as line breaks, and a last line without one. Each call that
// returns true moves pos forward by at least one byte, so a loop over it ends.
bool ProximaLinha(std::string_view s, std::size_t& pos, Linha& l)
{
    if (pos >= s.size()) {
        return false;
    }
    l.inicio = pos;
    std::size_t i = pos;
    while (i < s.size() && s[i] != '\n' && s[i] != '\r') {
        ++i;
    }
    l.fimTexto = i;
    if (i < s.size() && s[i] == '\r') {
        ++i;
    }
    if (i < s.size() && s[i] == '\n') {
        ++i;
    }
    l.fim = i;
    pos = i;
    return true;
}

std::string_view AparaBrancos(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// The name of a section line, or nothing when the line is not one.
bool NomeSecao(std::string_view linha, std::string_view& nome)
{
    linha = AparaBrancos(linha);
    if (linha.size() < 2 || linha.front() != '[') {
        return false;
    }
    const std::size_t fecha = linha.find(']');
    if (fecha == std::string_view::npos) {
        return false;
    }
    // Text after the first "]" is ignored: "[ Rede ] x" gives "Rede".
    nome = AparaBrancos(linha.substr(1, fecha - 1));
    return true;
}

// The offsets hold only when their flag is set: fimSecao with secao, the two value offsets with
// chave.
struct Achado
{
    bool secao = false;
    bool chave = false;
    std::size_t fimSecao = 0;    // after the last non-blank line of the section
    std::size_t inicioValor = 0; // value of the key, blanks excluded
    std::size_t fimValor = 0;
};

Achado Procura(std::string_view s, std::string_view secao, std::string_view chave)
{
    Achado a;
    std::size_t pos = 0;
    Linha l{};
    bool dentro = false;
    while (ProximaLinha(s, pos, l)) {
        const std::string_view texto = s.substr(l.inicio, l.fimTexto - l.inicio);
        std::string_view nome;
        if (NomeSecao(texto, nome)) {
            if (dentro) {
                return a; // only the first section of a name counts
            }
            if (texto::IgualSemCaixaAscii(nome, secao)) {
                dentro = true;
                a.secao = true;
                // Starts right after the header, so that a section without keys still has a place
                // to insert one.
                a.fimSecao = l.fim;
            }
            continue;
        }
        if (!dentro) {
            continue;
        }
        if (!AparaBrancos(texto).empty()) {
            // Blank lines do not move the end, so a new key goes before the blank lines that
            // separate this section from the next.
            a.fimSecao = l.fim;
        }
        // The first "=" splits the line, so the value may itself contain others.
        const std::size_t igual = texto.find('=');
        if (igual == std::string_view::npos) {
            continue;
        }
        if (texto::IgualSemCaixaAscii(AparaBrancos(texto.substr(0, igual)), chave)) {
            std::size_t ini = l.inicio + igual + 1;
            std::size_t fim = l.fimTexto;
            // Narrows the range to the value itself: in a line "Porta = 80 " starting at 0, ini
            // goes from 7 to 8 and fim from 11 to 10. A value of blanks alone leaves both equal,
            // which is an empty value of a key that exists.
            while (ini < fim && (s[ini] == ' ' || s[ini] == '\t')) {
                ++ini;
            }
            while (fim > ini && (s[fim - 1] == ' ' || s[fim - 1] == '\t')) {
                --fim;
            }
            a.chave = true;
            a.inicioValor = ini;
            a.fimValor = fim;
            return a;
        }
    }
    return a;
}

// Follows the first "\n" in the text, so that added lines match the file. Text without one gets
// "\r\n".
std::string_view QuebraDeLinha(std::string_view s)
{
    const std::size_t lf = s.find('\n');
    if (lf != std::string_view::npos && lf > 0 && s[lf - 1] == '\r') {
        return "\r\n";
    }
    return lf != std::string_view::npos ? "\n" : "\r\n";
}

} // namespace

std::string IniConteudo::ReadString(std::string_view secao, std::string_view chave, std::string_view padrao) const
{
    const Achado a = Procura(m_bytes, secao, chave);
    // The default is for a missing key only; a key with nothing after "=" returns an empty string.
    if (!a.chave) {
        return std::string(padrao);
    }
    return m_bytes.substr(a.inicioValor, a.fimValor - a.inicioValor);
}

bool IniConteudo::Tem(std::string_view secao, std::string_view chave) const
{
    return Procura(m_bytes, secao, chave).chave;
}

// Handles three cases: the key exists and only its value is replaced; the section exists and the
// key is added at its end; or both are appended to the text. Adding y=2 to section A of
// "[A]\nx=1\n" gives "[A]\nx=1\ny=2\n".
std::string IniConteudo::ComValor(std::string_view secao, std::string_view chave, std::string_view valor) const
{
    const std::string_view s = m_bytes;
    const std::string_view nl = QuebraDeLinha(s);
    const Achado a = Procura(s, secao, chave);
    std::string r;
    r.reserve(s.size() + secao.size() + chave.size() + valor.size() + 8);
    if (a.chave) {
        r.append(s.substr(0, a.inicioValor)).append(valor).append(s.substr(a.fimValor));
        return r;
    }
    const std::string linhaChave = std::string(chave) + "=" + std::string(valor);
    if (a.secao) {
        r.append(s.substr(0, a.fimSecao));
        if (a.fimSecao > 0 && s[a.fimSecao - 1] != '\n' && s[a.fimSecao - 1] != '\r') {
            r.append(nl); // the section ended the file without a line break
        }
        r.append(linhaChave).append(nl).append(s.substr(a.fimSecao));
        return r;
    }
    r.append(s);
    if (!s.empty()) {
        if (s.back() != '\n' && s.back() != '\r') {
            r.append(nl);
        }
        // Leaves a blank line between the existing text and the new section; an empty file starts
        // directly with the header.
        r.append(nl);
    }
    r.append("[").append(secao).append("]").append(nl).append(linhaChave).append(nl);
    return r;
}

IniConteudo IniFile::Le() const
{
    std::string bytes;
    arquivos::LeTudo(m_caminho, bytes); // a missing file is an empty one
    return IniConteudo(std::move(bytes));
}

// Returns nothing when the file surely did not change, else its content, and updates marca for the
// next call. A default Marca is recent, so the first call reads the file. A deleted file is
// reported once as empty content.
std::optional<IniConteudo> IniFile::LeSeMudou(arquivos::Marca& marca) const
{
    // The mark is taken before the reading: a change in between makes the next mark differ.
    const arquivos::Marca agora = arquivos::MarcaDe(m_caminho);
    if (arquivos::Inalterado(marca, agora)) {
        return std::nullopt;
    }
    std::string bytes;
    const bool lido = arquivos::LeTudo(m_caminho, bytes);
    marca = agora;
    // The file was there but could not be read. Marking it as recent makes the next call read
    // again instead of settling on the empty content.
    if (!lido && agora.existe) {
        marca.recente = true;
    }
    return IniConteudo(std::move(bytes));
}

void IniFile::WriteString(std::string_view secao, std::string_view chave, std::string_view valor) const
{
    std::string atual;
    // Throws when the file exists but cannot be read; otherwise the new text would hold this one
    // key and lose all the others.
    const bool existe = arquivos::LeSeExiste(m_caminho, atual);
    // Checked explicitly because a rename needs write permission on the folder, not on the file it
    // replaces.
    if (existe && arquivos::SomenteLeitura(m_caminho)) {
        throw std::runtime_error("Não foi possível gravar em " + m_caminho + ": arquivo somente leitura");
    }
    // Written beside and renamed into place, so that a crash mid-write never leaves a truncated settings file.
    arquivos::SubstituiAtomico(m_caminho, IniConteudo(std::move(atual)).ComValor(secao, chave, valor));
}
