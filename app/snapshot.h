#pragma once

#include "qapplication.h"

// The program's share of a save state, for a host that keeps them: the game record's plain members,
// the random generator and the sound switch. Empty (size 0) while the draws come from the C
// library's rand(), whose state cannot be saved.
QApplication::Snapshot gameSnapshot();
