/*
 * Reports whether a ModelEngineOps table has no entry set, by comparing its bytes with a default
 * table.
 */
#include "engine/ModelEngineOps.h"

#include <cstring>

bool isEmpty(const ModelEngineOps& ops) noexcept
{
    static const ModelEngineOps empty{};
    // The header's static_assert leaves no padding, so only the pointers are compared.
    return std::memcmp(&ops, &empty, sizeof(ModelEngineOps)) == 0;
}
