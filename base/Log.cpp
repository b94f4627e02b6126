#include "Log.h"

#include <cstdio>

#include "Arquivos.h"

namespace {

void Dois(std::string& s, int v)
{
    s.push_back(static_cast<char>('0' + (v / 10) % 10));
    s.push_back(static_cast<char>('0' + v % 10));
}

void Hora(std::string& s, const plataforma::DataHora& t, plataforma::Separadores sep)
{
    Dois(s, t.hora);
    s.push_back(sep.hora);
    Dois(s, t.minuto);
    s.push_back(sep.hora);
    Dois(s, t.segundo);
    s.push_back(',');
    s.push_back(static_cast<char>('0' + (t.milissegundo / 100) % 10));
    Dois(s, t.milissegundo % 100);
}

} // namespace

std::string CarimboLog(const plataforma::DataHora& t, plataforma::Separadores s)
{
    std::string r;
    Dois(r, t.dia);
    r.push_back(s.data);
    Dois(r, t.mes);
    r.push_back(' ');
    Hora(r, t, s);
    return r;
}

std::string CarimboBackup(const plataforma::DataHora& t, plataforma::Separadores s)
{
    std::string r;
    Dois(r, t.dia);
    r.push_back(s.data);
    Dois(r, t.mes);
    r.push_back(s.data);
    char ano[8];
    std::snprintf(ano, sizeof ano, "%04d", t.ano % 10000);
    r.append(ano);
    r.push_back(' ');
    Hora(r, t, s);
    return r;
}

std::string CarimboUtc(const plataforma::DataHora& t)
{
    char r[32];
    std::snprintf(r, sizeof r, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.ano % 10000, t.mes % 100, t.dia % 100,
                  t.hora % 100, t.minuto % 100, t.segundo % 100, t.milissegundo % 1000);
    return r;
}

void AcrescentaLinhaLog(const std::string& caminho, std::string_view texto)
{
    std::string linha = CarimboLog(plataforma::AgoraLocal(), plataforma::SeparadoresRegionais());
    linha.append(" - ");
    const std::size_t inicio = linha.size();
    // A fault text of any size (a reply quoted in an error) would otherwise grow the log by as much per command.
    if (texto.size() > kLimiteEntradaLog) {
        linha.append(texto.substr(0, kLimiteEntradaLog - 3)).append("...");
    } else {
        linha.append(texto);
    }
    // One entry, one line: a line break in a server's message or a parser's error must not forge another entry.
    for (std::size_t i = inicio; i < linha.size(); ++i) {
        if (linha[i] == '\r' || linha[i] == '\n') {
            linha[i] = ' ';
        }
    }
    linha.append("\r\n");
    arquivos::AcrescentaLinhas(caminho, linha, false);
}
