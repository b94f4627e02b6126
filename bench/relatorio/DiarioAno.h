#pragma once

#include <memory>

#include "PastaTemporaria.h"

// A year's journal of 100,000 attempts in the station folder returned (2026 in 28-day months: 01/01 to 28/12).
// 5,000 people, up to ten fingers each; about 300 attempts a day by two operators; one attempt in ten finds no
// server and is resent a minute later, one in a hundred is refused, and the last day's unanswered attempts stay
// pending (their backup lines written). `compacta`: most entries moved to the history file, as a station that sends
// every day leaves it; otherwise the journal as written before compaction existed.
constexpr int kTentativasDiarioAno = 100000;
std::unique_ptr<PastaTemporaria> MontaDiarioAno(bool compacta);
