#pragma once

// File calls of this thread made as an ordinary user, so that permission bits bind even when the tests run as root
// (as CI does): the file-system uid is per thread on Linux, so nothing else of the process changes.
#ifdef __linux__

#include <string>
#include <sys/fsuid.h>
#include <unistd.h>

class UsuarioComum
{
public:
    static constexpr uid_t kUid = 65534; // nobody

    // The folder becomes the user's, so that the calls may create and rename files in it as the client could.
    explicit UsuarioComum(const std::string& pasta)
    {
        if (::geteuid() != 0) {
            m_ativo = true; // already an ordinary user
            return;
        }
        if (::chown(pasta.c_str(), kUid, kUid) != 0) {
            return;
        }
        m_trocou = true;
        ::setfsgid(kUid);
        ::setfsuid(kUid);
        m_ativo = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == kUid;
    }
    ~UsuarioComum()
    {
        if (m_trocou) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    UsuarioComum(const UsuarioComum&) = delete;
    UsuarioComum& operator=(const UsuarioComum&) = delete;

    // False when the switch could not be made; the caller then has nothing to show.
    bool Ativo() const noexcept { return m_ativo; }

private:
    bool m_trocou = false;
    bool m_ativo = false;
};

#endif
