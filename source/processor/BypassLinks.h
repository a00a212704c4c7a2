#pragma once

#include "params/ParameterIds.h"

// The sections that the master switch "bypassLinked" can hold bypassed, as
// (link, bypass) pairs in the order the link logic walks them. The hysteresis
// stage has a link parameter too but forms no pair: nothing reads it.
struct LinkedSectionIds
{
    const char* link;
    const char* bypass;
};

inline constexpr int linkedSectionCount = 8;

inline constexpr LinkedSectionIds linkedSectionIds[linkedSectionCount] = {
    { ParamIds::tubeLink, ParamIds::tubeBypass },
    { ParamIds::transLink, ParamIds::transBypass },
    { ParamIds::expansionLink, ParamIds::expansionBypass },
    { ParamIds::clipLink, ParamIds::clipBypass },
    { ParamIds::filterLink, ParamIds::hpfBypass },
    { ParamIds::lpfLink, ParamIds::lpfBypass },
    { ParamIds::lowShelfLink, ParamIds::lowShelfBypass },
    { ParamIds::highShelfLink, ParamIds::highShelfBypass },
};

// The parameters the processor listens to, in registration order; the
// destructor removes them in the same order.
inline constexpr int linkListenerCount = 17;

inline constexpr const char* linkListenerIds[linkListenerCount] = {
    ParamIds::bypassLinked,   ParamIds::tubeLink,       ParamIds::transLink,       ParamIds::expansionLink,
    ParamIds::filterLink,     ParamIds::clipLink,       ParamIds::lpfLink,         ParamIds::lowShelfLink,
    ParamIds::lowShelfBypass, ParamIds::highShelfLink,  ParamIds::highShelfBypass, ParamIds::hpfBypass,
    ParamIds::lpfBypass,      ParamIds::tubeBypass,     ParamIds::transBypass,     ParamIds::expansionBypass,
    ParamIds::clipBypass,
};
