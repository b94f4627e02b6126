#pragma once

#include <memory>

class QApplication;
class TdmDados;
class TfmMain;

// Brazilian Portuguese for what Qt itself shows: dates, numbers, month and day names and weeks from Sunday (the
// default locale, pt_BR), and Qt's own texts (qtbase_pt_BR.qm: "Sim", "Não", "Cancelar", the file and print
// dialogs). Call it before the first window is created. False when the translation file is missing; the locale is
// set even then.
bool CarregaTraducoes(QApplication& aplicacao);

// The sign-in: at most three LOGIN commands from one fLogin. On success returns the search window, shown, once the
// operator has been offered to resend the enrolments still pending; on a cancel or after the third refused attempt
// returns nothing, and the application is to end.
std::unique_ptr<TfmMain> Autentica(TdmDados& dmDados);
