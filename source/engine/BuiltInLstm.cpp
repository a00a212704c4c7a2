// The baseline side of the built-in copy's builds: its own entries, the choice
// and the AVX2 entries, which LstmModelAvx2.cpp defines as constant data.

#include "engine/BuiltInLstm.h"

#include "engine/LstmModelAvx2.h"
#include "engine/ModelEngine.h"

namespace
{
// Each wrapper casts the untyped model pointer back to LstmModel<H>, so the caller must pass a
// record of the hidden size the entries were taken for.
template <int H>
float runBaseline(void* model, const float* input8) noexcept
{
    return runLstmModel(*static_cast<LstmModel<H>*>(model), input8);
}

template <int H>
void runPairBaseline(void* first, void* second, const float* input0, const float* input1, float (&outputs)[2]) noexcept
{
    runLstmModelPair(*static_cast<LstmModel<H>*>(first), *static_cast<LstmModel<H>*>(second), input0, input1, outputs);
}

template <int H>
void warmUpBaseline(int steps, const float* input8, void* model) noexcept
{
    warmUpLstm(steps, input8, *static_cast<LstmModel<H>*>(model));
}

// Each hidden size gets its own set of function pointers built here, while the AVX2 sets come as
// ready-made constants.
template <int H>
BuiltInLstmEntries baselineEntries() noexcept
{
    BuiltInLstmEntries entries;
    entries.run = &runBaseline<H>;
    entries.runPair = &runPairBaseline<H>;
    entries.warmUp = &warmUpBaseline<H>;
    return entries;
}
} // namespace

BuiltInLstmBuild chooseBuiltInLstmBuild() noexcept
{
    // Prefers AVX2 whenever builtInLstmBuildRunsHere allows it and falls back to the baseline
    // otherwise.
    return builtInLstmBuildRunsHere(BuiltInLstmBuild::avx2) ? BuiltInLstmBuild::avx2 : BuiltInLstmBuild::baseline;
}

bool builtInLstmBuildRunsHere(BuiltInLstmBuild build) noexcept
{
    // The built-in copy's AVX2 build runs exactly when the engine's AVX2 build does, so the two
    // switch together.
    return build == BuiltInLstmBuild::baseline || engineBuildRunsHere(EngineBuild::avx2);
}

BuiltInLstmEntries builtInLstmEntries(BuiltInLstmBuild build, int hidden) noexcept
{
    // A hidden size other than 96 or 64 falls through to the size-32 entries, so for example
    // hidden 48 gets the 32 entries.
    if (build == BuiltInLstmBuild::avx2)
        return hidden == 96 ? builtInLstmAvx2Entries96 : hidden == 64 ? builtInLstmAvx2Entries64 : builtInLstmAvx2Entries32;
    return hidden == 96 ? baselineEntries<96>() : hidden == 64 ? baselineEntries<64>() : baselineEntries<32>();
}
