#pragma once

// A client folder (SISTEMA.INI, log.txt) and a scripted loopback server, with TdmDados started on that folder.

#include <string>
#include <string_view>

#include "dados.h"
#include "PastaTemporaria.h"
#include "ServidorRoteiro.h"
#include "Texto.h"
#include "TextoSoap.h"

inline constexpr std::string_view kChaveTeste =
    "_GT~)d7F~guoV8FW+n:FbB0JxXujr__4qqaaABvvLOz+{AxzXMcU1vsHiQM@>a?RiNTN9Ox98whGc";

using apoio::EnvelopeSoap;
using apoio::EscapaXml;
using apoio::kCaminhoServico;
using apoio::RespostaSoap;

struct AmbienteTroca
{
    PastaTemporaria pasta;
    ServidorRoteiro servidor;
    TdmDados dm;

    // [WEBSKRV] url is the server's unless given; extra lines go at the end of the file as they stand.
    void Prepara(const std::string& url, std::string_view extra = "")
    {
        std::string ini =
            "[CONFIG]\r\nDEBUG=1\r\n[WEBSKRV]\r\nurl=" + url + "\r\n[PROTOCOLO]\r\nchave=" + std::string(kChaveTeste) +
            "\r\npassos=1,2,3\r\nmultiplicador=7\r\ndeslocamento=3\r\n[EMPRESA]\r\ndocumento=12345678000199\r\n";
        ini.append(extra);
        pasta.Grava("SISTEMA.INI", ini);
        dm.DataModuleCreate(pasta.Caminho());
    }
    void Prepara() { Prepara(servidor.Url(kCaminhoServico)); }

    // The text of the last log line after its timestamp, in UTF-8.
    std::string UltimaLinhaLog() const
    {
        const std::string log = pasta.Le("log.txt");
        if (log.size() < 2) {
            return "<sem log>";
        }
        const std::size_t inicio = log.rfind("\r\n", log.size() - 3);
        const std::string linha = log.substr(inicio == std::string::npos ? 0 : inicio + 2,
                                             log.size() - 2 - (inicio == std::string::npos ? 0 : inicio + 2));
        const std::size_t traco = linha.find(" - ");
        return texto::Cp1252ParaUtf8(traco == std::string::npos ? linha : linha.substr(traco + 3));
    }
};
