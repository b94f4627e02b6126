/*
 * Claims a new folder in the constructor and deletes its whole tree in the destructor. In between,
 * the methods write, read and look up files by appending a name to m_caminho, which works by plain
 * concatenation because the stored path ends in a separator.
 */
#include "PastaTemporaria.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

PastaTemporaria::PastaTemporaria()
{
    static std::atomic<unsigned> contador{0};
    std::random_device rd;
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        const fs::path p =
            fs::temp_directory_path() / ("krvtest-" + std::to_string(rd()) + "-" + std::to_string(contador++));
        std::error_code e;
        // create_directory gives false for a folder that is already there, so a name clash leads
        // to another attempt instead of two objects sharing a folder.
        if (fs::create_directory(p, e)) {
            m_caminho = p.string() + static_cast<char>(fs::path::preferred_separator);
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

PastaTemporaria::~PastaTemporaria()
{
    // Failures land in e, because an exception leaving a destructor would end the program.
    std::error_code e;
    // Tests may leave read-only files and folders behind; give the rights back so that everything goes.
    for (auto it = fs::recursive_directory_iterator(m_caminho, e); !e && it != fs::recursive_directory_iterator();
         it.increment(e)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, e);
    }
    fs::permissions(m_caminho, fs::perms::owner_all, fs::perm_options::add, e);
    fs::remove_all(m_caminho, e);
}

void PastaTemporaria::Grava(const std::string& nome, const std::string& bytes) const
{
    std::ofstream f(Arquivo(nome), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        throw std::runtime_error("cannot write " + Arquivo(nome));
    }
}

std::string PastaTemporaria::Le(const std::string& nome) const
{
    // A file that cannot be opened reads as an empty string; ask Existe to tell the two apart.
    std::ifstream f(Arquivo(nome), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool PastaTemporaria::Existe(const std::string& nome) const
{
    return fs::exists(Arquivo(nome));
}
