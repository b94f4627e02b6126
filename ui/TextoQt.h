#pragma once

#include <string>
#include <string_view>

#include <QString>

// The windows' edge between the client's texts and QString.
namespace textoqt {

// Windows-1252 bytes as shown on screen.
QString DeCp1252(std::string_view cp1252);

// A field of a UTF-8 reply as the client reads it: first narrowed to Windows-1252 ('?' for what it lacks).
QString DeRespostaUtf8(std::string_view utf8);

// What the operator typed, as Windows-1252 ('?' for what it lacks).
std::string ParaCp1252(const QString& texto);

// A text of the platform layer (the system's error messages, paths it converted), which hands it over as UTF-8
// on every system; never the local code page, which on Windows is the ANSI one.
QString DaPlataforma(std::string_view utf8);

// The file name of the running executable, without its folder.
QString NomeDoExecutavel();

// Without blanks and control characters (up to U+0020) at both ends: the windows' test for "nothing typed".
QString Apara(const QString& texto);

} // namespace textoqt
