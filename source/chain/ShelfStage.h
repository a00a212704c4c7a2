#pragma once

// The low and high shelves of the oversampled chain. Each sits before or
// after the transformer (or is off) for a whole block; at each place the low
// shelf runs before the high one, in double precision.

#include "chain/StageBlock.h"
#include "dsp/ShelvingFilter.h"
#include "chain/ChainParameters.h"

class ShelfStage
{
public:
    // Preparation, or a change of the oversampling factor on the audio thread
    // (nothing here allocates): both shelves flat at the new rate, their
    // states cleared and their next design forced.
    void prepare(double oversampledRate) noexcept;
    // Leaving the main bypass: the filter states start again.
    void reset() noexcept;

    // The block's places and, where a gain moved, the new designs.
    void setUpBlock(const ChainParameters& params, double oversampledRate) noexcept;

    // The shelves placed at `place`; a sample in between stays in double
    // precision and is stored as Sample once both ran.
    template <typename Sample>
    void process(ShelfPlace place, const StageBlock<Sample>& block) noexcept
    {
        const bool low = lowPlace == place;
        const bool high = highPlace == place;
        if (!low && !high)
            return;
        for (int i = 0; i < block.numSamples; ++i)
        {
            for (int c = 0; c < block.numChannels; ++c)
            {
                auto x = static_cast<double>(block.channels[c][i]);
                if (low)
                    x = lowShelf.process(c, x);
                if (high)
                    x = highShelf.process(c, x);
                block.channels[c][i] = static_cast<Sample>(x);
            }
            if (low)
                lowShelf.advance();
            if (high)
                highShelf.advance();
        }
    }

    ShelfPlace lowPlace = ShelfPlace::off;
    ShelfPlace highPlace = ShelfPlace::off;
    ShelvingFilter lowShelf { ShelfKind::low };
    ShelvingFilter highShelf { ShelfKind::high };
};
