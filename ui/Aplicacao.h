#pragma once

#include <memory>

class QApplication;
class TdmDados;
class TfmMain;

// Loads Qt's own Portuguese texts for the standard buttons ("Sim", "Não", "Cancelar"); false when the
// translation file is missing.
bool CarregaTraducoes(QApplication& aplicacao);

// The sign-in: at most three LOGIN commands from one fLogin. On success returns the search window, shown, once the
// operator has been offered to resend the enrolments still pending; on a cancel or after the third refused attempt
// returns nothing, and the application is to end.
std::unique_ptr<TfmMain> Autentica(TdmDados& dmDados);
