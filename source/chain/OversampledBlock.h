#pragma once

// What the oversampled chain decided for one block before its first sample:
// the effective model mode, which form each neural stage takes, the mid/side
// decision and the alignment of the band-limited stages. Fixed for the block;
// the stages only read it (the colouring stages keep their own decisions).

#include "chain/NeuralStages.h"

struct OversampledBlock
{
    int numChannels = 0;
    // At 1x no stage is band-limited, so no stage needs an aligning delay and
    // the curves run without anti-aliasing.
    bool aligned = false;
    int stageDelay = 0; // oversampled samples of a band-limited stage's dry term

    int mode = 0;
    bool standard = false; // the curve tables instead of networks
    double refGain = 1.0;
    float refGainFloat = 1.0f;

    // Tube. Active: its mix is above 0.001 now or at the block's target.
    float tubeDrive = 0.0f;
    bool tubeActive = false;
    bool tubeNeural = false;
    bool tubeFilmRuns = false;
    LstmStage tubeLstm;
    FilmStage tubeFilm;
    FilmStage tubeFilmSpare; // the spare history's pass during a domain crossfade
    // Mid/side coding around the tube stage. With a tube FiLM pass the block
    // is coded as a whole or not at all (the pass sees the whole block before
    // the stage), decided from the expansion amount before the block; in every
    // other mode each sample is coded while its smoothed expansion amount
    // asks for the term.
    bool blockEncoded = false;
    bool midSidePerSample = false;
    int expansionChannel = 0; // -1: none (mid/side in a mono block)
    double expansionNorm = 1.0;

    // Transformer.
    float transDrive = 0.0f;
    bool patternB = false;
    bool transActive = false;
    bool transNeural = false;
    bool transFilmRuns = false;
    float transNormaliser = 1.0f; // scales the neural outputs; the curves are not
    LstmStage transLstm;
    FilmStage transFilm;

    bool highPassOn = false; // the oversampled high-pass
};
