#include "TextoQt.h"

#include <algorithm>
#include <array>

#include "Texto.h"

namespace textoqt {
namespace {

// Code points of Windows-1252 bytes 0x80 to 0x9F; the five undefined ones stay C1 controls, as on Windows.
constexpr std::array<char16_t, 32> kAlto = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool SoAscii(std::string_view s) noexcept
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

QString DeCp1252(std::string_view cp1252)
{
    QString saida(static_cast<qsizetype>(cp1252.size()), Qt::Uninitialized);
    QChar* p = saida.data();
    for (const char c : cp1252) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = (b >= 0x80 && b < 0xA0) ? QChar(kAlto[b - 0x80]) : QChar(b);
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

QString Apara(const QString& texto)
{
    qsizetype ini = 0;
    qsizetype fim = texto.size();
    while (ini < fim && texto.at(ini).unicode() <= 0x20) {
        ++ini;
    }
    while (fim > ini && texto.at(fim - 1).unicode() <= 0x20) {
        --fim;
    }
    return texto.mid(ini, fim - ini);
}

} // namespace textoqt
