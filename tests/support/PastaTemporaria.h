#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it when the object goes.
class PastaTemporaria
{
public:
    PastaTemporaria();
    ~PastaTemporaria();
    PastaTemporaria(const PastaTemporaria&) = delete;
    PastaTemporaria& operator=(const PastaTemporaria&) = delete;

    // The folder, ending in a separator.
    const std::string& Caminho() const noexcept { return m_caminho; }
    std::string Arquivo(const std::string& nome) const { return m_caminho + nome; }

    void Grava(const std::string& nome, const std::string& bytes) const;
    std::string Le(const std::string& nome) const;
    bool Existe(const std::string& nome) const;

private:
    std::string m_caminho;
};
