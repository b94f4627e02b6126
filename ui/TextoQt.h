#pragma once

#include <QString>

#include <string>
#include <string_view>

// The windows' edge between the client's texts and QString.
namespace textoqt {

// Windows-1252 bytes as shown on screen.
QString DeCp1252(std::string_view cp1252);

// A field of a UTF-8 reply as the client reads it: first narrowed to Windows-1252 ('?' for what it lacks).
QString DeRespostaUtf8(std::string_view utf8);

// What the operator typed, as Windows-1252 ('?' for what it lacks).
std::string ParaCp1252(const QString& texto);

// Without blanks and control characters (up to U+0020) at both ends: the windows' test for "nothing typed".
QString Apara(const QString& texto);

} // namespace textoqt
