// The LSTM family compiled for the plug-in's baseline instruction set: the
// processor's built-in model copy runs this code.

#include "engine/LstmKernels.h"

QUILLMERE_LSTM_INSTANTIATE(32, 8)
QUILLMERE_LSTM_INSTANTIATE(64, 8)
QUILLMERE_LSTM_INSTANTIATE(96, 8)
template lanes::Batch<8> simdExp<8>(const lanes::Batch<8>&) noexcept;
template lanes::Batch<8> simdTanh<8>(const lanes::Batch<8>&) noexcept;
