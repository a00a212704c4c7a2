/*
 * Reads the x86 CPUID leaves and XCR0 into a plain record, then decides from that record alone
 * whether the AVX-512 ModelEngine build may run. readCpuFeatureRegisters is the only part that
 * touches the hardware. chooseEngineBuild takes its result and falls back to AVX2 at the first
 * missing condition. On non-x86 targets the record stays all zero, which selects AVX2.
 */
#include "engine/CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
 #include <cpuid.h>
#endif

namespace
{
constexpr std::uint32_t osxsaveBit = 1u << 27;
constexpr std::uint32_t avx512FoundationBit = 1u << 16;
constexpr std::uint32_t avx512ByteWordBit = 1u << 30;
// 0xE6 sets bits 1, 2, 5, 6 and 7, and every one must be enabled. An OS that saves AVX state but
// not ZMM state therefore still gets AVX2.
constexpr std::uint64_t zmmStateMask = 0xE6; // SSE, AVX, opmask, ZMM0-15 upper halves, ZMM16-31

#if defined(__x86_64__) || defined(__i386__)
// XGETBV by its opcode bytes, so the translation unit needs no -mxsave.
std::uint64_t readXcr0() noexcept
{
    std::uint32_t eax = 0, edx = 0;
    // XGETBV with ECX 0 returns XCR0 split across EDX (high half) and EAX (low half), which the
    // next line joins.
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<std::uint64_t>(edx) << 32) | eax;
}
#endif
} // namespace

EngineBuild chooseEngineBuild(const CpuFeatureRegisters& regs) noexcept
{
    if (regs.maxBasicLeaf < 7)
        return EngineBuild::avx2;
    if ((regs.leaf1Ecx & osxsaveBit) == 0)
        return EngineBuild::avx2;
    if ((regs.leaf7Ebx & avx512FoundationBit) == 0 || (regs.leaf7Ebx & avx512ByteWordBit) == 0)
        return EngineBuild::avx2;
    if ((regs.xcr0 & zmmStateMask) != zmmStateMask)
        return EngineBuild::avx2;
    return EngineBuild::avx512;
}

CpuFeatureRegisters readCpuFeatureRegisters() noexcept
{
    CpuFeatureRegisters regs;
#if defined(__x86_64__) || defined(__i386__)
    regs.maxBasicLeaf = __get_cpuid_max(0, nullptr);

    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (regs.maxBasicLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx))
        regs.leaf1Ecx = ecx;

    if (regs.maxBasicLeaf >= 7 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        regs.leaf7Ebx = ebx;

    // XGETBV is only executed when OSXSAVE is set, since the instruction faults otherwise; without
    // it xcr0 stays zero.
    if ((regs.leaf1Ecx & osxsaveBit) != 0)
        regs.xcr0 = readXcr0();
#endif
    return regs;
}
