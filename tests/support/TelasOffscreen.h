#pragma once

// Screens for the offscreen platform, given before the application starts (call Configura() from the test class's
// static initMain()): a laptop's 1366 x 768 at 100, 125, 150 and 200 % and a 1024 x 768 one at 100 and 125 %, side
// by side, the first the primary. Windows scales by the screen's logical DPI, which the offscreen screens take too,
// so a window on one of them sees the room an operator's laptop leaves it.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

namespace telas {

struct Tela
{
    const char* nome;
    int largura;
    int altura;
    int dpi; // 96 is 100 %
};

inline const std::vector<Tela>& Todas()
{
    static const std::vector<Tela> todas{{"1366x768 a 100%", 1366, 768, 96},  {"1366x768 a 125%", 1366, 768, 120},
                                         {"1366x768 a 150%", 1366, 768, 144}, {"1366x768 a 200%", 1366, 768, 192},
                                         {"1024x768 a 100%", 1024, 768, 96},  {"1024x768 a 125%", 1024, 768, 120}};
    return todas;
}

inline std::string& Arquivo()
{
    static std::string arquivo;
    return arquivo;
}

// Only on the offscreen platform and where the run gave it no configuration of its own.
inline void Configura()
{
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen") {
        return;
    }
    std::string json = "{\"screens\": [";
    int x = 0;
    for (const Tela& t : Todas()) {
        json += std::string(x > 0 ? ", " : "") + "{\"name\": \"" + t.nome + "\", \"x\": " + std::to_string(x) +
                ", \"y\": 0, \"width\": " + std::to_string(t.largura) + ", \"height\": " + std::to_string(t.altura) +
                ", \"logicalDpi\": " + std::to_string(t.dpi) + ", \"logicalBaseDpi\": 96}";
        x += t.largura;
    }
    json += "]}";
    // Relative, in the folder the test runs in: the platform's options are split at ':', so no drive letter.
    const std::string nome = "krv-telas-" + std::to_string(QCoreApplication::applicationPid()) + ".json";
    std::ofstream arquivo(nome, std::ios::binary);
    if (!(arquivo << json) || !arquivo.flush()) {
        return;
    }
    Arquivo() = nome;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QByteArray::fromStdString(nome));
}

// Once the application has read it.
inline void Remove()
{
    if (!Arquivo().empty()) {
        std::error_code erro;
        std::filesystem::remove(Arquivo(), erro);
    }
}

// The screen of that name; null when the platform did not take the configuration.
inline QScreen* Chamada(const QString& nome)
{
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->name() == nome) {
            return s;
        }
    }
    return nullptr;
}

} // namespace telas
