#pragma once

#include <sqlite3.h>
#include <string>

// What the server's database holds for one finger, read with SQLite itself rather than through the repository under
// test: the rows of the current state with their template and panic flag, and the history rows.
struct EstadoDigital
{
    int atuais = -1;
    std::string modeloHexa; // upper case, of the current row
    int panico = -1;
    int historico = -1;
};

inline EstadoDigital LeEstadoDigital(const std::string& banco, const std::string& pessoa, int dedo)
{
    EstadoDigital e;
    sqlite3* con = nullptr;
    if (sqlite3_open_v2(banco.c_str(), &con, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(con);
        return e;
    }
    const auto consulta = [&](const char* sql, auto&& le) {
        sqlite3_stmt* c = nullptr;
        if (sqlite3_prepare_v2(con, sql, -1, &c, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(c, 1, pessoa.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(c, 2, dedo);
            if (sqlite3_step(c) == SQLITE_ROW) {
                le(c);
            }
        }
        sqlite3_finalize(c);
    };
    consulta("SELECT count(*), max(hex(modelo)), max(panico) FROM digital WHERE pessoa_id = CAST(?1 AS INTEGER) "
             "AND dedo = ?2",
             [&](sqlite3_stmt* c) {
                 e.atuais = sqlite3_column_int(c, 0);
                 const unsigned char* m = sqlite3_column_text(c, 1);
                 e.modeloHexa = m != nullptr ? reinterpret_cast<const char*>(m) : "";
                 e.panico = sqlite3_column_type(c, 2) == SQLITE_NULL ? -1 : sqlite3_column_int(c, 2);
             });
    consulta("SELECT count(*) FROM digital_historico WHERE pessoa_id = CAST(?1 AS INTEGER) AND dedo = ?2",
             [&](sqlite3_stmt* c) { e.historico = sqlite3_column_int(c, 0); });
    sqlite3_close(con);
    return e;
}
