#pragma once

// Which ModelEngine build a processor can run. The decision is a pure function
// of the raw feature registers so that every branch can be tested on any machine;
// reading the registers is the only part that touches the hardware.

#include <cstdint>

struct CpuFeatureRegisters
{
    std::uint32_t maxBasicLeaf = 0; // CPUID leaf 0, EAX
    std::uint32_t leaf1Ecx = 0;     // CPUID leaf 1, ECX (OSXSAVE is bit 27)
    std::uint32_t leaf7Ebx = 0;     // CPUID leaf 7 sub-leaf 0, EBX (AVX-512F bit 16, AVX-512BW bit 30)
    std::uint64_t xcr0 = 0;         // XGETBV(0); only meaningful when OSXSAVE is set
};

enum class EngineBuild
{
    avx2,
    avx512
};

// AVX-512 only when leaf 7 exists, the OS exposes XGETBV (OSXSAVE), AVX-512F and
// AVX-512BW are present and XCR0 enables SSE, AVX, opmask and both ZMM halves
// (mask 0xE6). On any doubt: the AVX2 build.
EngineBuild chooseEngineBuild(const CpuFeatureRegisters& regs) noexcept;

// Reads the registers of the processor this runs on. Leaf 7 and XCR0 stay zero
// when the processor or the operating system does not offer them.
CpuFeatureRegisters readCpuFeatureRegisters() noexcept;
