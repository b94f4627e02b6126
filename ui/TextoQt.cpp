/*
 * Converts between byte strings and QString, and trims typed text. Reply fields pass through
 * Windows-1252 on their way to the screen, while platform texts are decoded straight from UTF-8.
 */
#include "TextoQt.h"

#include <algorithm>

#include "Plataforma.h"
#include "Texto.h"

namespace textoqt {
namespace {

bool SoAscii(std::string_view s) noexcept
{
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

QString DeCp1252(std::string_view cp1252)
{
    // Each byte yields exactly one QChar, so the loop fills the whole uninitialized buffer.
    QString saida(static_cast<qsizetype>(cp1252.size()), Qt::Uninitialized);
    QChar* p = saida.data();
    for (const char c : cp1252) {
        *p++ = QChar(texto::CodigoDe(static_cast<unsigned char>(c)));
    }
    return saida;
}

QString DeRespostaUtf8(std::string_view utf8)
{
    // Almost every field is plain ASCII, which reads the same in both encodings.
    if (SoAscii(utf8)) {
        return QString::fromLatin1(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    return DeCp1252(texto::Utf8ParaCp1252(utf8));
}

std::string ParaCp1252(const QString& texto)
{
    const QByteArray utf8 = texto.toUtf8();
    return texto::Utf8ParaCp1252(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString DaPlataforma(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString NomeDoExecutavel()
{
    // The name comes in the system's narrow encoding (the ANSI code page on Windows).
    return DaPlataforma(plataforma::CaminhoParaUtf8(plataforma::NomeDoExecutavel()));
}

QString Apara(const QString& texto)
{
    qsizetype ini = 0;
    qsizetype fim = texto.size();
    // The bounds stop at each other, so an all-blank text gives an empty result; " a " leaves 1
    // and 2, hence "a". A no-break space (U+00A0) is kept.
    while (ini < fim && texto.at(ini).unicode() <= 0x20) {
        ++ini;
    }
    while (fim > ini && texto.at(fim - 1).unicode() <= 0x20) {
        --fim;
    }
    return texto.mid(ini, fim - ini);
}

} // namespace textoqt
