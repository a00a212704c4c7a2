#pragma once

#include "chain/ChainParameters.h"

class QuillmereProcessor;

// Reads the snapshot through the processor's cached parameter values and
// settings and derives the rest; the loaded flags say which neural stages can
// run at all.
ChainParameters readChainParameters(const QuillmereProcessor& processor, bool tubeModelLoaded,
                                    bool transModelLoaded) noexcept;
