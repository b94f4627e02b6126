/*
 * Builds in memory the reply that the search programs serve to the window. Registros draws the
 * records from fixed word lists, Resposta puts them in a dados element behind return code 100, and
 * Soap escapes that text into an envelope. Each step only wraps the one before, so a caller can
 * keep the plain reply and its envelope side by side.
 */
#pragma once

// Employees of a made-up company for the benchmark and the screenshots: Portuguese names, job titles and finger
// lists, the same for the same count and number.

#include <random>
#include <string>

#include "TextoSoap.h"

namespace demo {

// With a last name given, every employee carries it, as a search for that name would find them.
inline std::string Registros(int quantidade, unsigned numero = 1, const char* ultimoNome = nullptr)
{
    static const char* const nomes[] = {"Ana",      "João",     "Maria",    "José",    "Francisca", "Antônio",
                                        "Adriana",  "Carlos",   "Juliana",  "Paulo",   "Márcia",    "Luís",
                                        "Fernanda", "Marcos",   "Patrícia", "Rafael",  "Aline",     "Sebastião",
                                        "Camila",   "Raimundo", "Letícia",  "Gustavo", "Conceição", "Vinícius"};
    static const char* const sobrenomes[] = {"Silva",     "Santos",   "Oliveira", "Souza",   "Rodrigues", "Ferreira",
                                             "Alves",     "Pereira",  "Lima",     "Gomes",   "Ribeiro",   "Carvalho",
                                             "Araújo",    "Martins",  "Rocha",    "Barbosa", "Gonçalves", "Magalhães",
                                             "Conceição", "Assunção", "Brandão",  "Falcão"};
    static const char* const cargos[] = {"Auxiliar de Produção",
                                         "Operador de Empilhadeira",
                                         "Analista Financeiro",
                                         "Técnico de Segurança",
                                         "Vendedor",
                                         "Supervisor de Turno",
                                         "Recepcionista",
                                         "Motorista",
                                         "Eletricista",
                                         "Assistente Administrativo",
                                         "Almoxarife",
                                         "Encarregado de Obras"};
    // Four of the eleven entries are empty, so roughly a third of the people get an empty digitais
    // element.
    static const char* const dedos[] = {"", "", "", "", "1", "1, 6", "2, 7", "1, 2, 6P", "6", "1, 6, 3P", "2"};
    std::mt19937 g(numero);
    // The list is taken by reference because std::size needs the array's length, which a pointer
    // would have lost.
    auto um = [&g](const auto& lista) { return lista[g() % std::size(lista)]; };

    std::string s;
    // 170 bytes is a rough size per record. The cast comes before the product so that large counts
    // don't overflow int; a negative count would become a huge size and make reserve throw.
    s.reserve(static_cast<std::size_t>(quantidade) * 170);
    for (int i = 0; i < quantidade; ++i) {
        // Ids and matriculas rise in different steps, so neither repeats nor can pass for the
        // other: i = 2 gives id 1006 and matricula 000024.
        const int id = 1000 + i * 3;
        std::string nome = std::string(um(nomes)) + " " + um(sobrenomes);
        if (g() % 2 == 0) {
            nome += std::string(" ") + um(sobrenomes);
        }
        char matricula[16];
        std::snprintf(matricula, sizeof matricula, "%06d", 10 + i * 7);
        // With ultimoNome given, no surname is drawn here, so the records after the first differ
        // in more than the last name from those of a call without it. It goes in unescaped and
        // must hold no markup.
        s += "<pessoa><id>" + std::to_string(id) + "</id><matricula>" + matricula + "</matricula><nome>" + nome + " " +
             (ultimoNome ? ultimoNome : um(sobrenomes)) + "</nome><cargo>" + um(cargos) + "</cargo><digitais>" +
             um(dedos) + "</digitais></pessoa>";
    }
    return s;
}

inline std::string Resposta(int quantidade, unsigned numero = 1, const char* ultimoNome = nullptr)
{
    return "<retorno>100</retorno><mensagem>OK</mensagem><dados>" + Registros(quantidade, numero, ultimoNome) +
           "</dados>";
}

// The SOAP response of Sincroniza carrying a reply text (UTF-8).
inline std::string Soap(std::string_view resposta)
{
    // The reply's own tags become character data of SincronizaReturn, not child elements, so a
    // client has to unescape that text before it can look for dados.
    return "<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soapenv:Body><ns1:SincronizaResponse xmlns:ns1=\"http://DefaultNamespace\"><SincronizaReturn>" +
           apoio::EscapaXml(resposta) +
           "</SincronizaReturn></ns1:SincronizaResponse></soapenv:Body></soapenv:Envelope>";
}

} // namespace demo
