/*
 * Takes the callbacks of Beast's HTTP parser and keeps the request line, the host, a few header
 * flags and the body. Every body byte is paid for in the shared Orcamento before it is stored, and
 * the destructor gives the whole reservation back. The flags only record what was seen; acting on
 * them is left to the user of the parser. Errors go back through ec, which stops the parsing.
 */
#include "LeitorPedido.h"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <string_view>

namespace servidor {
namespace {

bool Igual(beast::string_view a, std::string_view b)
{
    return beast::iequals(a, beast::string_view(b.data(), b.size()));
}

// Calls f with each element of a comma-separated header value, blanks trimmed, empty ones skipped.
template <class F> void CadaElemento(beast::string_view v, F&& f)
{
    while (!v.empty()) {
        const std::size_t virgula = v.find(',');
        beast::string_view e = v.substr(0, virgula);
        while (!e.empty() && (e.front() == ' ' || e.front() == '\t')) {
            e.remove_prefix(1);
        }
        while (!e.empty() && (e.back() == ' ' || e.back() == '\t')) {
            e.remove_suffix(1);
        }
        if (!e.empty()) {
            f(e);
        }
        if (virgula == beast::string_view::npos) {
            break;
        }
        v.remove_prefix(virgula + 1);
    }
}

} // namespace

void LeitorPedido::on_request_impl(http::verb m, beast::string_view, beast::string_view t, int v, beast::error_code&)
{
    metodo = m;
    versao = v;
    alvo.assign(t.data(), t.size());
}

void LeitorPedido::on_field_impl(http::field f, beast::string_view, beast::string_view v, beast::error_code& ec)
{
    // The hundredth field is still accepted; the next one fails.
    if (++m_campos > kLimiteCampos) {
        ec = http::error::header_limit;
        return;
    }
    switch (f) {
    case http::field::host:
        host.assign(v.data(), v.size());
        break;
    case http::field::content_encoding:
        // The flags only ever go from false to true, so repeated header lines add up: "gzip"
        // followed by "identity" still leaves codificado set.
        CadaElemento(v, [this](beast::string_view e) { codificado = codificado || !Igual(e, "identity"); });
        break;
    case http::field::transfer_encoding:
        CadaElemento(
            v, [this](beast::string_view e) { transferenciaEstranha = transferenciaEstranha || !Igual(e, "chunked"); });
        break;
    case http::field::expect:
        CadaElemento(v, [this](beast::string_view e) { continuar = continuar || Igual(e, "100-continue"); });
        break;
    default:
        break;
    }
}

// n is the Content-Length, absent for a chunked body. The budget is asked first, so a large
// announced length allocates nothing unless it fits.
void LeitorPedido::on_body_init_impl(const boost::optional<std::uint64_t>& n, beast::error_code& ec)
{
    if (n && Cabe(*n, ec)) {
        corpo.reserve(static_cast<std::size_t>(*n));
    }
}

std::size_t LeitorPedido::on_body_impl(beast::string_view b, beast::error_code& ec)
{
    return Acrescenta(b, ec);
}

void LeitorPedido::on_chunk_header_impl(std::uint64_t n, beast::string_view, beast::error_code& ec)
{
    // Refuses a chunk by its announced size, before its data arrives. The subtraction cannot wrap
    // because corpo never exceeds m_limite, whereas a sum with a huge n could.
    if (n > m_limite - corpo.size()) {
        ec = http::error::body_limit;
    }
}

std::size_t LeitorPedido::on_chunk_body_impl(std::uint64_t, beast::string_view b, beast::error_code& ec)
{
    return Acrescenta(b, ec);
}

std::size_t LeitorPedido::Acrescenta(beast::string_view b, beast::error_code& ec)
{
    if (!Cabe(corpo.size() + b.size(), ec)) {
        return 0;
    }
    corpo.append(b.data(), b.size());
    return b.size();
}

// Makes sure total bytes are covered by the reservation; m_reservado never shrinks here and never
// passes m_limite. With a 1 MB limit, a total of 1000 reserves 16384; a later total of 20000
// raises that to 32768, and totals up to there cost nothing more.
bool LeitorPedido::Cabe(std::uint64_t total, beast::error_code& ec)
{
    if (total <= m_reservado) {
        return true;
    }
    if (total > m_limite) {
        ec = http::error::body_limit;
        return false;
    }
    // A chunked body is reserved ahead in steps, not at every chunk.
    const std::size_t alvoReserva =
        std::min<std::size_t>(m_limite, std::max<std::size_t>(static_cast<std::size_t>(total), m_reservado + 16384));
    if (!m_orcamento.Reserva(alvoReserva - m_reservado)) {
        // Both refusals carry body_limit; this flag tells a full shared budget from a body that is
        // too large.
        semMemoria = true;
        ec = http::error::body_limit;
        return false;
    }
    m_reservado = alvoReserva;
    return true;
}

} // namespace servidor
