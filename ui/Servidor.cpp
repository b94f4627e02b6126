#include "Servidor.h"

#include <QUrl>

#include "dados.h"

namespace servidor {

QString Host(std::string_view url)
{
    const QString texto = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())).trimmed();
    const QUrl u(texto, QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) {
        // Whatever stands before an "@" may be a password.
        return texto.mid(texto.lastIndexOf(QLatin1Char('@')) + 1);
    }
    const QString host = u.host(QUrl::FullyDecoded);
    // An IPv6 address takes its brackets back beside a port.
    const QString nome = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return u.port() >= 0 ? nome + QLatin1Char(':') + QString::number(u.port()) : nome;
}

bool ChamadaFalhou(const TdmDados& dados, int retorno) noexcept
{
    return retorno == -1 && dados.RespostaAtual.empty();
}

QString SemComunicacao(std::string_view url)
{
    return QStringLiteral("Não foi possível se comunicar com o servidor %1. Verifique a rede e o endereço do "
                          "servidor nas configurações.")
        .arg(Host(url));
}

} // namespace servidor
