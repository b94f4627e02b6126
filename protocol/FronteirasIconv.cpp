#include "FronteirasIconv.h"

#if __has_include(<iconv.h>)
#include <cerrno>
#include <iconv.h>
#define KRV_COM_ICONV 1
#endif

namespace {
void* const kFechada = reinterpret_cast<void*>(-1);
}

FronteirasIconv::FronteirasIconv(const char* codificacao) : m_cd(kFechada)
{
#ifdef KRV_COM_ICONV
    m_cd = iconv_open("UTF-8", codificacao);
#else
    (void)codificacao;
#endif
}

FronteirasIconv::~FronteirasIconv()
{
#ifdef KRV_COM_ICONV
    if (Aberta()) {
        iconv_close(static_cast<iconv_t>(m_cd));
    }
#endif
}

bool FronteirasIconv::Aberta() const noexcept
{
    return m_cd != kFechada;
}

std::size_t FronteirasIconv::Inteiros(std::string_view s) noexcept
{
#ifdef KRV_COM_ICONV
    if (m_invalida || !Aberta()) {
        return s.size();
    }
    char* entrada = const_cast<char*>(s.data());
    std::size_t resta = s.size();
    char saida[8192];
    while (resta > 0) {
        char* fim = saida;
        std::size_t livre = sizeof saida;
        if (iconv(static_cast<iconv_t>(m_cd), &entrada, &resta, &fim, &livre) != static_cast<std::size_t>(-1) ||
            errno == E2BIG) {
            continue;
        }
        if (errno != EINVAL) {
            m_invalida = true;
            return s.size();
        }
        break;
    }
    return s.size() - resta;
#else
    return s.size();
#endif
}
