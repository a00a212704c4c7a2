#include "engine/CpuFeatures.h"
#include "engine/ModelEngineOps.h"

#include <gtest/gtest.h>

namespace
{
constexpr std::uint32_t osxsave = 1u << 27;
constexpr std::uint32_t avx512f = 1u << 16;
constexpr std::uint32_t avx512bw = 1u << 30;
constexpr std::uint64_t fullZmmState = 0xE7; // x87 + the five bits the build needs

struct Case
{
    const char* what;
    CpuFeatureRegisters regs;
    EngineBuild expected;
};

const Case cases[] = {
    { "everything present", { 0x16, osxsave, avx512f | avx512bw, fullZmmState }, EngineBuild::avx512 },
    { "exactly the required XCR0 bits", { 7, osxsave, avx512f | avx512bw, 0xE6 }, EngineBuild::avx512 },
    { "AVX-512F without BW", { 0x16, osxsave, avx512f, fullZmmState }, EngineBuild::avx2 },
    { "AVX-512BW without F", { 0x16, osxsave, avx512bw, fullZmmState }, EngineBuild::avx2 },
    { "OS does not save ZMM state", { 0x16, osxsave, avx512f | avx512bw, 0x07 }, EngineBuild::avx2 },
    { "OS saves ZMM0-15 but not ZMM16-31", { 0x16, osxsave, avx512f | avx512bw, 0x67 }, EngineBuild::avx2 },
    { "no opmask state", { 0x16, osxsave, avx512f | avx512bw, 0xE3 }, EngineBuild::avx2 },
    // Without OSXSAVE, XGETBV faults: the register value must not be trusted.
    { "no OSXSAVE, stale XCR0 bits", { 0x16, 0, avx512f | avx512bw, fullZmmState }, EngineBuild::avx2 },
    // Leaf 7 beyond the maximum leaf returns data of the highest leaf on Intel.
    { "leaf 7 not offered", { 6, osxsave, avx512f | avx512bw, fullZmmState }, EngineBuild::avx2 },
    { "all zero", {}, EngineBuild::avx2 },
};
} // namespace

TEST(CpuFeatures, EngineBuildDecisionTable)
{
    for (const auto& c : cases)
        EXPECT_EQ(chooseEngineBuild(c.regs), c.expected) << c.what;
}

TEST(CpuFeatures, ThisMachineIsConsistent)
{
    // Reading the real registers must not fault and must agree with the rules
    // the decision applies: no XCR0 without OSXSAVE, no leaf 7 below leaf 7.
    const auto regs = readCpuFeatureRegisters();
    if ((regs.leaf1Ecx & osxsave) == 0)
    {
        EXPECT_EQ(regs.xcr0, 0u);
    }
    if (regs.maxBasicLeaf < 7)
    {
        EXPECT_EQ(regs.leaf7Ebx, 0u);
    }
#if defined(__x86_64__)
    EXPECT_GE(regs.maxBasicLeaf, 1u);
    // Every x86-64 operating system enables SSE state when it enables XSAVE.
    if ((regs.leaf1Ecx & osxsave) != 0)
    {
        EXPECT_EQ(regs.xcr0 & 0x3u, 0x3u);
    }
#endif
}

TEST(ModelEngineOps, DefaultTableIsEmpty)
{
    ModelEngineOps ops;
    EXPECT_TRUE(isEmpty(ops));
    ops.warmUp = [](ModelEngine*, int) {};
    EXPECT_FALSE(isEmpty(ops));
}
