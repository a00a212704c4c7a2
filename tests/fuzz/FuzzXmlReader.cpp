// The check and the framework's XML reader alone, without the processor: many
// thousand inputs a second where the whole-plug-in target manages about a
// hundred under the sanitizers. Text the check passes goes to the reader as
// the plug-in hands it over (text elements kept), and the tree must keep
// every promise of the check. The first byte is skipped, so that the other
// target's corpus seeds this one too.

#include "ReaderAgreement.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

// The replay driver ends with this; nothing here outlives an input.
extern "C" void QuillmereFuzzTearDown() {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto checked = checkUntrustedXml(reinterpret_cast<const char*>(data + 1), size - 1);
    if (checked.problem != nullptr)
        return 0;
    const auto tree =
        juce::parseXML(juce::String::fromUTF8(checked.text.data(), static_cast<int>(checked.text.size())));
    fuzzing::checkReaderAgreesWithTheCheck(checked, tree.get());
    return 0;
}
