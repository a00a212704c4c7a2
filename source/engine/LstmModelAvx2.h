#pragma once

// The AVX2 build's entries for the built-in copy, per hidden size: constant
// data defined in LstmModelAvx2.cpp (compiled with -mavx2 -mfma), so taking
// them runs none of that file's code. Reached through BuiltInLstm.h.

#include "engine/BuiltInLstm.h"

extern const BuiltInLstmEntries builtInLstmAvx2Entries32;
extern const BuiltInLstmEntries builtInLstmAvx2Entries64;
extern const BuiltInLstmEntries builtInLstmAvx2Entries96;
