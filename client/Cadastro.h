#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The pieces of one enrolment that do not depend on the windows: the template text, the R_DIG payload, the backup
// record and the extended finger list. Texts are Windows-1252.

// The first 384 bytes of a template as 768 upper-case hexadecimal digits, high digit first.
constexpr std::size_t kBytesDoTemplateEnviados = 384;
std::string TemplateHex(const unsigned char* modelo);

std::string MontaPayloadRDig(std::string_view templateHex, int dedo, std::string_view idPessoa, bool panico);

// What an R_DIG payload says, read back: only a payload exactly as MontaPayloadRDig builds it is read.
struct PayloadRDig
{
    std::string_view templateHex;
    int dedo = 0;
    std::string_view idPessoa;
    bool panico = false;
};
std::optional<PayloadRDig> LePayloadRDig(std::string_view payload);

// bkpdig/<id>_<finger>.dig in the executable's folder (which ends in a separator). Throws std::runtime_error for
// an id that is not a whole number, so that nothing from a reply can lead the file elsewhere.
std::string ArquivoBackup(const std::string& pastaExecutavel, std::string_view idPessoa, int dedo);

// The time stamp of a backup line written now: "dd/mm/yyyy hh:nn:ss,zzz" with the regional separators.
std::string CarimboBackupAgora();

// Appends "<carimbo> - <payload>" and CRLF, creating the folder and the file when missing. The line is on the disk
// when this returns; throws std::runtime_error naming the file when it cannot be written.
void GravaBackup(const std::string& pastaExecutavel, std::string_view idPessoa, int dedo, std::string_view payload,
                 std::string_view carimbo);
// The same with the time stamp of now, which is returned.
std::string GravaBackup(const std::string& pastaExecutavel, std::string_view idPessoa, int dedo,
                        std::string_view payload);

// The finger list after a successful send: ", " unless the list is blank, the finger, and "P" for panic.
std::string EstendeListaDedos(std::string_view lista, int dedo, bool panico);
