// The warm states every engine instance of the process shares: one record per
// build, hidden size and set of weights, computed by the first instance that
// needs it and never changed afterwards. Compiled at the plug-in's baseline;
// the builds reach it only through sharedWarmState.

#include "engine/LstmModel.h"
#include "engine/ModelEngineShared.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace model_engine_shared
{
namespace
{
// Records beyond this many are computed for the caller and not kept: the
// shipped models need nine per build, the rest only ever comes from tests or
// loaders that replace a model.
constexpr std::size_t maximumRecords = 64;
constexpr std::align_val_t recordAlignment { 64 };

struct AlignedDelete
{
    void operator()(void* memory) const noexcept { ::operator delete(memory, recordAlignment); }
};
using AlignedBytes = std::unique_ptr<void, AlignedDelete>;

AlignedBytes allocate(std::size_t bytes)
{
    return AlignedBytes(::operator new(bytes, recordAlignment));
}

template <typename Array>
bool sameBits(const Array& a, const Array& b) noexcept
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Weights, biases and the dense layer: everything a warm-up from zero states
// on silence reads besides the states it writes.
template <int H, int L>
bool sameWeights(const void* first, const void* second) noexcept
{
    const auto& a = *static_cast<const LstmModel<H, L>*>(first);
    const auto& b = *static_cast<const LstmModel<H, L>*>(second);
    const auto& x = a.layer;
    const auto& y = b.layer;
    return sameBits(x.Wf, y.Wf) && sameBits(x.Wi, y.Wi) && sameBits(x.Wo, y.Wo) && sameBits(x.Wc, y.Wc)
           && sameBits(x.Uf, y.Uf) && sameBits(x.Ui, y.Ui) && sameBits(x.Uo, y.Uo) && sameBits(x.Uc, y.Uc)
           && sameBits(x.bf, y.bf) && sameBits(x.bi, y.bi) && sameBits(x.bo, y.bo) && sameBits(x.bc, y.bc)
           && sameBits(a.denseWeights, b.denseWeights) && sameBits(a.denseBias, b.denseBias);
}

template <int L>
bool sameWeightsForLanes(int hidden, const void* a, const void* b) noexcept
{
    switch (hidden)
    {
        case 32: return sameWeights<32, L>(a, b);
        case 64: return sameWeights<64, L>(a, b);
        case 96: return sameWeights<96, L>(a, b);
        default: return false;
    }
}

bool sameWeights(int hidden, int lanes, const void* a, const void* b) noexcept
{
    if (lanes == 8)
        return sameWeightsForLanes<8>(hidden, a, b);
    if (lanes == 16)
        return sameWeightsForLanes<16>(hidden, a, b);
    return false;
}

struct WarmRecord
{
    ComputeWarmState compute; // names the build and the hidden size
    int hidden;
    int lanes;
    std::size_t modelBytes;
    std::size_t warmBytes;
    AlignedBytes model; // the weights the state was computed with
    AlignedBytes warm;
};

struct WarmStore
{
    std::mutex lock;
    std::vector<WarmRecord> records;
};

WarmStore& warmStore()
{
    static WarmStore store;
    return store;
}

std::atomic<std::uint64_t> computedCount { 0 };

bool matches(const WarmRecord& record, ComputeWarmState compute, int hidden, int lanes, const void* model,
             std::size_t modelBytes, std::size_t warmBytes) noexcept
{
    return record.compute == compute && record.hidden == hidden && record.lanes == lanes
           && record.modelBytes == modelBytes && record.warmBytes == warmBytes
           && sameWeights(hidden, lanes, record.model.get(), model);
}

// The warm-up runs on a copy of the model, so the caller's states stay as
// they are.
WarmRecord computeRecord(ComputeWarmState compute, int hidden, int lanes, const void* model, std::size_t modelBytes,
                         std::size_t warmBytes)
{
    WarmRecord record { compute, hidden, lanes, modelBytes, warmBytes, allocate(modelBytes), allocate(warmBytes) };
    auto scratch = allocate(modelBytes);
    std::memcpy(record.model.get(), model, modelBytes);
    std::memcpy(scratch.get(), model, modelBytes);
    std::memset(record.warm.get(), 0, warmBytes);
    compute(scratch.get(), record.warm.get());
    return record;
}
} // namespace

bool sharedWarmState(int hidden, int lanes, const void* model, std::size_t modelBytes, void* warm,
                     std::size_t warmBytes, ComputeWarmState compute) noexcept
{
    if (model == nullptr || warm == nullptr || compute == nullptr)
        return false;
    try
    {
        auto& store = warmStore();
        const std::lock_guard<std::mutex> hold(store.lock);
        for (const auto& record : store.records)
            if (matches(record, compute, hidden, lanes, model, modelBytes, warmBytes))
            {
                std::memcpy(warm, record.warm.get(), warmBytes);
                return true;
            }

        auto record = computeRecord(compute, hidden, lanes, model, modelBytes, warmBytes);
        std::memcpy(warm, record.warm.get(), warmBytes);
        if (store.records.size() < maximumRecords)
            store.records.push_back(std::move(record));
        return true;
    }
    catch (...)
    {
        return false; // out of memory: the caller computes the state itself
    }
}

void noteWarmStateComputed() noexcept
{
    computedCount.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t warmStatesComputed() noexcept
{
    return computedCount.load(std::memory_order_relaxed);
}
} // namespace model_engine_shared
