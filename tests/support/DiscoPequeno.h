#pragma once
// A small file system of its own (a tmpfs mounted on a fresh folder), to fill up: only root may mount one, so a test
// that needs it skips with the reason otherwise. POSIX only.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PastaTemporaria.h"

namespace apoio {

class DiscoPequeno
{
public:
    // `bytes` rounded up to whole pages by the system.
    explicit DiscoPequeno(std::size_t bytes)
    {
        if (::geteuid() != 0) {
            m_motivo = "montar um tmpfs pequeno exige root";
            return;
        }
        m_caminho = m_pasta.Caminho() + "disco/";
        ::mkdir(m_caminho.c_str(), 0755);
        const std::string opcoes = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", m_caminho.c_str(), "tmpfs", 0, opcoes.c_str()) != 0) {
            m_motivo = std::string("mount tmpfs: ") + std::strerror(errno);
            m_caminho.clear();
        }
    }
    ~DiscoPequeno()
    {
        if (!m_caminho.empty()) {
            ::umount2(m_caminho.c_str(), MNT_DETACH);
        }
    }
    DiscoPequeno(const DiscoPequeno&) = delete;
    DiscoPequeno& operator=(const DiscoPequeno&) = delete;

    bool Montado() const noexcept { return !m_caminho.empty(); }
    const std::string& Motivo() const noexcept { return m_motivo; }
    // The mounted folder, ending in a separator.
    const std::string& Caminho() const noexcept { return m_caminho; }

    // Fills the disk with a file of its own until a write fails; Esvazia() gives the room back.
    void Enche()
    {
        const int fd = ::open((m_caminho + "enchimento").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const std::string bloco(512, 'z');
        while (fd >= 0 && ::write(fd, bloco.data(), bloco.size()) > 0) {
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    void Esvazia() { ::unlink((m_caminho + "enchimento").c_str()); }

private:
    PastaTemporaria m_pasta;
    std::string m_caminho;
    std::string m_motivo;
};

} // namespace apoio
