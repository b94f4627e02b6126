#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The pieces of one enrolment that do not depend on the windows: the template text, the R_DIG payload, the backup
// record and the extended finger list. Texts are Windows-1252.

// The first 384 bytes of a template as 768 upper-case hexadecimal digits, high digit first.
constexpr std::size_t kBytesDoTemplateEnviados = 384;
std::string TemplateHex(const unsigned char* modelo);

std::string MontaPayloadRDig(std::string_view templateHex, int dedo, std::string_view idPessoa, bool panico);

// bkpdig/<id>_<finger>.dig in the executable's folder (which ends in a separator). Throws std::runtime_error for
// an id that is not a whole number, so that nothing from a reply can lead the file elsewhere.
std::string ArquivoBackup(const std::string& pastaExecutavel, std::string_view idPessoa, int dedo);

// Appends "dd/mm/yyyy hh:nn:ss,zzz - <payload>" and CRLF, creating the folder and the file when missing, and returns
// the time stamp written. The line is on the disk when this returns; throws std::runtime_error naming the file when
// it cannot be written.
std::string GravaBackup(const std::string& pastaExecutavel, std::string_view idPessoa, int dedo,
                        std::string_view payload);

// The finger list after a successful send: ", " unless the list is blank, the finger, and "P" for panic.
std::string EstendeListaDedos(std::string_view lista, int dedo, bool panico);
