/*
 * Passes preparation and reset to both shelves, and for each block takes each shelf's place from
 * its bypass and pre-transformer switches and sets both gains at the oversampled rate.
 */
#include "chain/ShelfStage.h"

void ShelfStage::prepare(double oversampledRate) noexcept
{
    lowShelf.prepare(oversampledRate);
    highShelf.prepare(oversampledRate);
}

void ShelfStage::reset() noexcept
{
    lowShelf.reset();
    highShelf.reset();
}

void ShelfStage::setUpBlock(const ChainParameters& params, double oversampledRate) noexcept
{
    lowPlace = shelfPlace(params.lowShelfBypass, params.lowShelfPreTrans);
    highPlace = shelfPlace(params.highShelfBypass, params.highShelfPreTrans);
    // The gains are set before the off checks below, so a shelf found off ends its glide after
    // this block's gain has been given.
    lowShelf.setGain(params.lowShelfGain, oversampledRate);
    highShelf.setGain(params.highShelfGain, oversampledRate);
    // A shelf that runs nowhere in this block ends its glide.
    if (lowPlace == ShelfPlace::off)
        lowShelf.finishGlide();
    if (highPlace == ShelfPlace::off)
        highShelf.finishGlide();
}
