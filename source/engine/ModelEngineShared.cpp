// The baseline side of the ModelEngine builds: the checks and copies of the
// weight records, the table fillers and the processor test. Compiled at the
// plug-in's baseline instruction set like the rest of the library.

#include "engine/ModelEngine.h"
#include "engine/ModelEngineShared.h"

#include "engine/LstmKernels.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace model_engine_shared
{
namespace
{
bool rowsOfLength(const FloatRows& rows, std::size_t length) noexcept
{
    return std::all_of(rows.begin(), rows.end(), [length](const auto& row) { return row.size() == length; });
}

bool denseLeftOut(const DenseWeights& d) noexcept
{
    return d.W.empty() || d.b.empty();
}

template <int H, int L>
bool copyInto(void* target, std::size_t bytes, const LstmWeights& w, const DenseWeights& d) noexcept
{
    using Model = LstmModel<H, L>;
    static_assert(std::is_trivially_copyable_v<Model>, "the model is plain data");
    if (bytes != sizeof(Model) || !lstmWeightsFit(w, d, H))
        return false;

    // The vector build's model has this very layout (one template, one
    // compiler); the copy goes through a baseline object of the type.
    std::unique_ptr<Model> model;
    try
    {
        model = std::make_unique<Model>();
    }
    catch (...)
    {
        return false;
    }
    std::memcpy(static_cast<void*>(model.get()), target, bytes);
    setLstmInputWeights(model->layer, w.W);
    setLstmRecurrentWeights(model->layer, w.U);
    setLstmBias(model->layer, w.b);
    if (!denseLeftOut(d))
    {
        std::copy(d.W[0].begin(), d.W[0].end(), model->denseWeights);
        model->denseBias = d.b[0];
    }
    std::memcpy(target, static_cast<const void*>(model.get()), bytes);
    return true;
}

template <int L>
bool copyForLanes(void* target, std::size_t bytes, int hidden, const LstmWeights& w, const DenseWeights& d) noexcept
{
    switch (hidden)
    {
        case 32: return copyInto<32, L>(target, bytes, w, d);
        case 64: return copyInto<64, L>(target, bytes, w, d);
        case 96: return copyInto<96, L>(target, bytes, w, d);
        default: return false;
    }
}
} // namespace

bool lstmWeightsFit(const LstmWeights& w, const DenseWeights& d, int hidden) noexcept
{
    const auto H = static_cast<std::size_t>(hidden);
    const bool layerFits = !w.W.empty() && w.W.size() <= 2 && rowsOfLength(w.W, 4 * H) && w.U.size() == H
                           && rowsOfLength(w.U, 4 * H) && w.b.size() == 4 * H;
    return layerFits && (denseLeftOut(d) || d.W[0].size() == H);
}

bool copyLstmWeights(void* model, std::size_t modelBytes, int hidden, int lanes, const LstmWeights& w,
                     const DenseWeights& d) noexcept
{
    if (lanes == 8)
        return copyForLanes<8>(model, modelBytes, hidden, w, d);
    if (lanes == 16)
        return copyForLanes<16>(model, modelBytes, hidden, w, d);
    return false;
}
} // namespace model_engine_shared

//==============================================================================
ModelEngineOps& fillModelEngineOpsAvx2(ModelEngineOps& ops) noexcept
{
    ops = model_engine_shared::avx2BuildEntries;
    model_engine_shared::fillFilmEntries(ops);
    return ops;
}

ModelEngineOps& fillModelEngineOpsAvx512(ModelEngineOps& ops) noexcept
{
    ops = model_engine_shared::avx512BuildEntries;
    model_engine_shared::fillFilmEntries(ops);
    return ops;
}

ModelEngineOps& fillModelEngineOps(EngineBuild build, ModelEngineOps& ops) noexcept
{
    return build == EngineBuild::avx512 ? fillModelEngineOpsAvx512(ops) : fillModelEngineOpsAvx2(ops);
}

bool engineBuildRunsHere(EngineBuild build) noexcept
{
    if (build == EngineBuild::avx512)
        return chooseEngineBuild(readCpuFeatureRegisters()) == EngineBuild::avx512;
    // The compiler's test includes the operating system's 256-bit state.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
