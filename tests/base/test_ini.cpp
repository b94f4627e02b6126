/*
 * Checks the reading and writing of INI settings at two levels: IniConteudo on a text in memory
 * and IniFile on a file on disk. The text cases compare whole strings, so a stray byte anywhere
 * fails them. The file cases each build a temporary folder, let IniFile act on SISTEMA.INI in it,
 * then look at the bytes, permissions and leftover files. Retrato takes a snapshot of a folder,
 * which the refused writes compare before and after. Cases that restrict the process must lift the
 * restriction before they check the outcome.
 */
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "Arquivos.h"
#include "IniFile.h"
#include "PastaTemporaria.h"
#include "UsuarioComum.h"

namespace fs = std::filesystem;

namespace {

// Every entry under the folder: its kind, its permission bits, and a file's size, start and digest or a link's
// target.
std::map<std::string, std::string> Retrato(const std::string& pasta)
{
    std::map<std::string, std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(pasta)) {
        // The link itself is examined, not its target, so a link to a missing file still gets an
        // entry as a link.
        const fs::file_status st = e.symlink_status();
        std::string& d = r[fs::relative(e.path(), pasta).generic_string()];
        d = std::to_string(static_cast<int>(st.type())) + " " + std::to_string(static_cast<int>(st.permissions())) +
            " ";
        if (fs::is_symlink(st)) {
            d += fs::read_symlink(e.path()).generic_string();
        } else if (fs::is_regular_file(st)) {
            // A file without read permission is opened up for a moment and gets its bits back from
            // st right after. The text in d already holds the original bits, so the detour does
            // not show in the snapshot.
            fs::permissions(e.path(), fs::perms::owner_read, fs::perm_options::add);
            std::string bytes;
            arquivos::LeTudo(e.path().string(), bytes);
            fs::permissions(e.path(), st.permissions());
            d += std::to_string(bytes.size()) + " " + bytes.substr(0, 60) + " " +
                 std::to_string(std::hash<std::string>{}(bytes));
        }
    }
    return r;
}

} // namespace

TEST(IniConteudo, ReadsWithDefaultsOnlyForWhatIsMissing)
{
    // The second section differs from the first only in letter case and is a repeat of it: its
    // DEBUG=2 must not win over 1, and its novo must stay unseen.
    const IniConteudo ini("[CONFIG]\r\nDEBUG=1\r\nvazio=\r\n  Espacos  =  a b  \r\n[WebSkrv]\r\nURL=http://x/y\r\n"
                          "[config]\r\nDEBUG=2\r\nnovo=3\r\n");
    const struct
    {
        const char* secao;
        const char* chave;
        const char* esperado;
    } casos[] = {
        {"CONFIG", "DEBUG", "1"},         {"config", "debug", "1"}, // any letter case
        {"CONFIG", "vazio", ""},                                    // present but empty: not the default
        {"CONFIG", "espacos", "a b"}, // blanks around names and values are not part of them
        {"WEBSKRV", "url", "http://x/y"}, {"CONFIG", "novo", "padrao"}, // only the first section of a name counts
        {"CONFIG", "falta", "padrao"},    {"FALTA", "DEBUG", "padrao"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ini.ReadString(c.secao, c.chave, "padrao"), c.esperado) << c.secao << "/" << c.chave;
    }
    EXPECT_EQ(IniConteudo("").ReadString("A", "b", "d"), "d");
    EXPECT_EQ(IniConteudo("[A]\nb=1").ReadString("A", "b", "d"), "1");
}

TEST(IniConteudo, WritesOnlyThatValueAndKeepsEveryOtherByte)
{
    const struct
    {
        const char* nome;
        const char* antes;
        const char* secao;
        const char* chave;
        const char* valor;
        // The whole text expected, so a change to any byte outside the value fails the row. In the
        // first row the name URL, the blanks around the equals sign and the one after the value
        // all stay, though the key is asked for as url.
        const char* depois;
    } casos[] = {
        {"replaces the value only", "; nota\r\n[WEBSDLT]\r\nURL = velho \r\nx=1\r\n", "websdlt", "url", "novo",
         "; nota\r\n[WEBSDLT]\r\nURL = novo \r\nx=1\r\n"},
        {"adds the key after the section's last line", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "url", "u",
         "[A]\r\nx=1\r\nurl=u\r\n\r\n[B]\r\ny=2\r\n"},
        {"adds the section at the end", "[A]\r\nx=1\r\n", "WEBSDLT", "url", "u",
         "[A]\r\nx=1\r\n\r\n[WEBSDLT]\r\nurl=u\r\n"},
        {"creates the text", "", "WEBSDLT", "url", "", "[WEBSDLT]\r\nurl=\r\n"},
        {"keeps LF line breaks", "[A]\nx=1\n", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"file without a final line break", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"empty value replaced", "[A]\r\nx=\r\n", "A", "x", "v", "[A]\r\nx=v\r\n"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(IniConteudo(c.antes).ComValor(c.secao, c.chave, c.valor), c.depois) << c.nome;
    }
}

TEST(IniFile, ReadsTheFileAtTheMomentOfUse)
{
    PastaTemporaria pasta;
    // One object serves all the reads below and is made before the file exists, so its answers
    // cannot come from a copy taken at construction.
    const IniFile ini(pasta.Arquivo("SISTEMA.INI"));
    EXPECT_EQ(ini.ReadString("WEBSKRV", "url", "padrao"), "padrao"); // no file: every read gives its default
    EXPECT_FALSE(pasta.Existe("SISTEMA.INI"));                       // and reading creates nothing
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=a\r\n");
    EXPECT_EQ(ini.ReadString("WEBSKRV", "url", "padrao"), "a");
    // The new text has the same length as the old one, so a change of size cannot give it away.
    pasta.Grava("SISTEMA.INI", "[WEBSKRV]\r\nurl=b\r\n");
    EXPECT_EQ(ini.ReadString("WEBSKRV", "url", "padrao"), "b");
}

TEST(IniFile, WriteCreatesTheFileAndRefusesAReadOnlyOne)
{
    PastaTemporaria pasta;
    const IniFile ini(pasta.Arquivo("SISTEMA.INI"));
    ini.WriteString("WEBSDLT", "url", "http://h:8086/x");
    EXPECT_EQ(pasta.Le("SISTEMA.INI"), "[WEBSDLT]\r\nurl=http://h:8086/x\r\n");
    ini.WriteString("WEBSDLT", "URL", "");
    EXPECT_EQ(pasta.Le("SISTEMA.INI"), "[WEBSDLT]\r\nurl=\r\n");
    EXPECT_FALSE(pasta.Existe("SISTEMA.INI.tmp"));

    // Root may write to a 0444 file, and replacing a file needs rights on the folder only, so the
    // system alone would not stop the write: the refusal has to come from the writer.
    ASSERT_EQ(chmod(pasta.Arquivo("SISTEMA.INI").c_str(), 0444), 0);
    try {
        ini.WriteString("WEBSDLT", "url", "outro");
        FAIL() << "a read-only file was written";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(pasta.Arquivo("SISTEMA.INI")), std::string::npos) << e.what();
    }
    EXPECT_EQ(pasta.Le("SISTEMA.INI"), "[WEBSDLT]\r\nurl=\r\n");
}

TEST(IniFile, AnUnwritableFolderIsReportedWithTheFileName)
{
    PastaTemporaria pasta;
    const IniFile ini(pasta.Arquivo("falta/SISTEMA.INI"));
    try {
        ini.WriteString("A", "b", "c");
        FAIL() << "wrote into a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("falta/SISTEMA.INI"), std::string::npos) << e.what();
    }
}

// A write that cannot be done whole is not done at all: the folder is as it was, no temporary file is left, and the
// error names the file. Before, an unreadable file was taken for an empty one and replaced by the one key.
TEST(IniFile, ARefusedWriteLeavesTheFolderAsItWas)
{
    enum class Como { Pasta, UsuarioComum, LinkPerdido, SemEspaco };
    const std::string valioso = "[WEBSKRV]\r\nurl=http://servidor/\r\n[PROTOCOLO]\r\nchave=segredo\r\n";
    const struct
    {
        const char* nome;
        Como como;
        const char* erro;
        std::size_t tamanho; // of the value written
    } casos[] = {
        {"a folder in the file's place", Como::Pasta, "Não foi possível ler", 4},
#ifdef __linux__
        {"a file its user cannot read", Como::UsuarioComum, "Não foi possível ler", 4},
#endif
#ifndef _WIN32
        {"a link to a missing file", Como::LinkPerdido, "Não foi possível gravar em", 4},
        {"no room for the new text", Como::SemEspaco, "Não foi possível gravar em", 256 * 1024},
#endif
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        PastaTemporaria pasta;
        const std::string arquivo = pasta.Arquivo("SISTEMA.INI");
        switch (c.como) {
        case Como::Pasta:
            fs::create_directory(arquivo);
            break;
        case Como::LinkPerdido:
            fs::create_symlink("falta/SISTEMA.INI", arquivo);
            break;
        case Como::UsuarioComum:
            pasta.Grava("SISTEMA.INI", valioso);
            // Root reads a file even without permission bits, hence the switch to an ordinary user
            // before the write.
            fs::permissions(arquivo, fs::perms::none);
            break;
        case Como::SemEspaco:
            pasta.Grava("SISTEMA.INI", valioso);
            break;
        }
        // Taken after the folder is prepared and before the process is restricted; the second
        // snapshot follows once the block below has ended.
        const auto antes = Retrato(pasta.Caminho());
        std::string erro;
        {
#ifdef __linux__
            std::unique_ptr<UsuarioComum> usuario;
            if (c.como == Como::UsuarioComum) {
                usuario = std::make_unique<UsuarioComum>(pasta.Caminho());
                ASSERT_TRUE(usuario->Ativo()) << "no switch to an ordinary user";
            }
#endif
#ifndef _WIN32
            // Past the limit a write fails with EFBIG instead of killing the process.
            rlimit limite{};
            getrlimit(RLIMIT_FSIZE, &limite);
            // Kept for the way back. Only the soft limit is lowered, which an ordinary process may
            // raise again up to the hard one.
            const rlimit original = limite;
            auto* sinal = std::signal(SIGXFSZ, SIG_IGN);
            if (c.como == Como::SemEspaco) {
                // The value has 262144 bytes and the limit is 65536, so the write breaks off
                // partway; the text already in the file is far below it.
                limite.rlim_cur = 64 * 1024;
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
            }
#endif
            try {
                IniFile(arquivo).WriteString("WEBSDLT", "url", std::string(c.tamanho, 'u'));
            } catch (const std::runtime_error& e) {
                // The message is only kept here and checked after the limit is lifted. With no
                // exception it stays empty, and the check of its start fails.
                erro = e.what();
            }
#ifndef _WIN32
            // Limit and signal belong to the whole process: left as they are, they would reach the
            // next cases. The limit goes first, while the signal is still ignored.
            setrlimit(RLIMIT_FSIZE, &original);
            std::signal(SIGXFSZ, sinal);
#endif
        }
        EXPECT_EQ(erro.rfind(c.erro, 0), 0u) << erro;
        EXPECT_NE(erro.find(arquivo), std::string::npos) << erro;
        // Equal maps mean no new name such as a temporary file, and no change of kind, bits, bytes
        // or link target.
        EXPECT_EQ(Retrato(pasta.Caminho()), antes);
    }
}

#ifndef _WIN32
// The new text takes the place of the old file with its owner and permission bits; through a link it replaces the
// file pointed to, and the link stays.
TEST(IniFile, AWriteKeepsTheFilesPermissionsOwnerAndLink)
{
    const struct
    {
        const char* nome;
        mode_t modo;
        bool outroDono;   // only root can hand a file to another user
        const char* link; // where SISTEMA.INI points to; nullptr: it is the file
    } casos[] = {
        {"kept private", 0600, false, nullptr},
        {"group may read", 0640, false, nullptr},
        {"everybody may write", 0666, false, nullptr},
        {"another user's file", 0600, true, nullptr},
        {"through a link", 0600, false, "real/SISTEMA.INI"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.outroDono && geteuid() != 0) {
            continue;
        }
        PastaTemporaria pasta;
        const std::string real = pasta.Arquivo(c.link != nullptr ? c.link : "SISTEMA.INI");
        if (c.link != nullptr) {
            fs::create_directory(pasta.Arquivo("real"));
            fs::create_symlink(c.link, pasta.Arquivo("SISTEMA.INI"));
        }
        pasta.Grava(c.link != nullptr ? c.link : "SISTEMA.INI", "[PROTOCOLO]\r\nchave=segredo\r\n");
        // Set by chmod rather than at creation, where the umask would cut bits: 0666 under umask
        // 022 would become 0644.
        ASSERT_EQ(chmod(real.c_str(), c.modo), 0);
        if (c.outroDono) {
            ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
        }
        struct stat antes
        {
        };
        ASSERT_EQ(stat(real.c_str(), &antes), 0);

        IniFile(pasta.Arquivo("SISTEMA.INI")).WriteString("WEBSDLT", "url", "http://novo/");

        struct stat depois
        {
        };
        ASSERT_EQ(stat(real.c_str(), &depois), 0);
        // The old file still exists while the new one is made, so the two cannot share an inode
        // number.
        EXPECT_NE(depois.st_ino, antes.st_ino) << "replaced, not rewritten in place";
        // The mask drops the file type: 0100600 & 07777 gives 0600.
        EXPECT_EQ(depois.st_mode & 07777, c.modo);
        EXPECT_EQ(depois.st_uid, antes.st_uid);
        EXPECT_EQ(depois.st_gid, antes.st_gid);
        std::string bytes;
        ASSERT_TRUE(arquivos::LeTudo(real, bytes));
        EXPECT_EQ(bytes, "[PROTOCOLO]\r\nchave=segredo\r\n\r\n[WEBSDLT]\r\nurl=http://novo/\r\n");
        if (c.link != nullptr) {
            // A replacement made under the link's name would have left a plain file here and the
            // target unchanged.
            EXPECT_TRUE(fs::is_symlink(pasta.Arquivo("SISTEMA.INI")));
            EXPECT_EQ(fs::read_symlink(pasta.Arquivo("SISTEMA.INI")).string(), c.link);
        }
        EXPECT_FALSE(pasta.Existe("SISTEMA.INI.tmp"));
        EXPECT_FALSE(pasta.Existe("real/SISTEMA.INI.tmp"));
    }
}
#endif
