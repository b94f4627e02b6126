#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Orcamento.h"

namespace servidor {

namespace beast = boost::beast;
namespace http = beast::http;

constexpr std::size_t kLimiteCabecalho = 64 * 1024;
constexpr unsigned kLimiteCampos = 100;

// Keeps of a request only what the service looks at; counts the header fields and the body against its caps as
// they arrive, whatever the framing.
class LeitorPedido final : public http::basic_parser<true>
{
public:
    LeitorPedido(std::size_t limiteCorpo, Orcamento& orcamento) : m_orcamento(orcamento), m_limite(limiteCorpo)
    {
        header_limit(static_cast<std::uint32_t>(kLimiteCabecalho));
        body_limit(limiteCorpo);
    }
    ~LeitorPedido() override { m_orcamento.Libera(m_reservado); }

    http::verb metodo = http::verb::unknown;
    int versao = 11; // 10 for HTTP/1.0
    std::string alvo;
    std::string host;
    std::string corpo;
    bool codificado = false;            // a Content-Encoding other than identity
    bool transferenciaEstranha = false; // a transfer coding other than chunked
    bool continuar = false;             // Expect: 100-continue
    bool semMemoria = false;            // the body did not fit in what all connections may hold

private:
    void on_request_impl(http::verb m, beast::string_view, beast::string_view t, int v, beast::error_code&) override;
    void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
    void on_field_impl(http::field f, beast::string_view, beast::string_view v, beast::error_code& ec) override;
    void on_header_impl(beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& n, beast::error_code& ec) override;
    std::size_t on_body_impl(beast::string_view b, beast::error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t n, beast::string_view, beast::error_code& ec) override;
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view b, beast::error_code& ec) override;
    void on_finish_impl(beast::error_code&) override {}

    std::size_t Acrescenta(beast::string_view b, beast::error_code& ec);
    bool Cabe(std::uint64_t total, beast::error_code& ec);

    Orcamento& m_orcamento;
    const std::size_t m_limite;
    std::size_t m_reservado = 0;
    unsigned m_campos = 0;
};

} // namespace servidor
