#pragma once

#include <string>

#include <QString>

#include "Texto.h"

// The windows' edge between QString and the client's single-byte Windows-1252 text.
namespace textoqt {

inline std::string ParaCp1252(const QString& s)
{
    return texto::Utf8ParaCp1252(s.toStdString());
}

inline QString DeCp1252(const std::string& s)
{
    return QString::fromStdString(texto::Cp1252ParaUtf8(s));
}

} // namespace textoqt
