#pragma once

// The forward passes of the processor's built-in model copy (LstmModel<H>, the
// 8-lane layout), in two builds of the same kernels: the x86-64 baseline, and
// AVX2 with FMA for processors that have them. Both compute the same bits (the
// kernels fix every rounding), and the AVX2 one is the very code the AVX2
// ModelEngine runs, so the copy agrees bit for bit with that engine too. The
// processor picks a build once (chooseBuiltInLstmBuild) and reaches it through
// the entries below; the models stay baseline records either way.

#include "engine/LstmModel.h"

enum class BuiltInLstmBuild
{
    baseline,
    avx2
};

// The model arguments are LstmModel<hidden> records of the hidden size the
// entries were taken for.
struct BuiltInLstmEntries
{
    // runLstmModel: one forward pass of one channel.
    float (*run)(void* model, const float* input8) noexcept = nullptr;
    // runLstmModelPair: both channels of a model (same weights) in one step.
    void (*runPair)(void* first, void* second, const float* input0, const float* input1,
                    float (&outputs)[2]) noexcept = nullptr;
    // warmUpLstm: steps forward passes on one input, keeping state.
    void (*warmUp)(int steps, const float* input8, void* model) noexcept = nullptr;
};

// AVX2 when this processor (and its operating system) can run it, else the
// baseline.
BuiltInLstmBuild chooseBuiltInLstmBuild() noexcept;

// True when this processor can run the build (the baseline always).
bool builtInLstmBuildRunsHere(BuiltInLstmBuild build) noexcept;

// The entries of a build for hidden size 96, 64 or (any other value) 32.
// Only a processor that can run the build may call them; taking them is
// always safe.
BuiltInLstmEntries builtInLstmEntries(BuiltInLstmBuild build, int hidden) noexcept;
