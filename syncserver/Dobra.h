#pragma once

#include <string>
#include <string_view>

// The server's comparisons of names and logins. The client folds accents before it sends (RemoveAcentos), so the
// server folds both the stored text and the incoming text the same way, and then some more: every Latin-1 letter
// with a mark, the letter case, and the apostrophes (the client turns ' into the acute accent ´).
namespace dobra {

// Windows-1252 in, Windows-1252 out, same length: RemoveAcentos, then the wider folding above.
std::string ParaBusca(std::string_view cp1252);

// The key under which an operator's login is stored and looked up (Windows-1252 in, UTF-8 out).
std::string ChaveLogin(std::string_view cp1252);

// A value fit for the tagged reply, which has no escaping: "<", ">" and "&" become look-alikes, control
// characters blanks. UTF-8 in and out.
std::string ValorSeguro(std::string_view utf8);

} // namespace dobra
