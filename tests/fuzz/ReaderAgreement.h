#pragma once

// What the check before the framework's XML reader promises about the text
// it passes, held against what the reader made of that text. Shared by the
// fuzz targets; aborts on the first broken promise, which libFuzzer reports.

#include "processor/XmlShapeCheck.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace fuzzing
{
// Text the check passed is read as the check read it: the decoder gives back
// exactly its bytes (an overlong form would come back shorter), the reader
// makes a tree of it, and the tree is within every bound the check counted.
// The check counts a piece of text wherever the reader may keep one, so the
// reader's text elements, where the tree still has them, count as nodes.
// Walked without recursion, so that a tree past the depth bound is reported
// rather than overflowing the walk.
inline void checkReaderAgreesWithTheCheck(const CheckedXmlText& checked, const juce::XmlElement* tree)
{
    if ((checked.problem == nullptr) != (tree != nullptr))
        std::abort();
    if (tree == nullptr)
        return;

    const auto decoded = juce::String::fromUTF8(checked.text.data(), static_cast<int>(checked.text.size()));
    if (std::strlen(decoded.toRawUTF8()) != checked.text.size()
        || std::memcmp(decoded.toRawUTF8(), checked.text.data(), checked.text.size()) != 0)
        std::abort();

    std::set<juce::String> names;
    int nodes = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { tree, 1 } };
    while (!pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        if (++nodes > maximumXmlNodes)
            std::abort();
        if (element->isTextElement())
            continue;
        if (depth > maximumXmlNesting || element->getNumAttributes() > maximumXmlAttributesPerElement)
            std::abort();
        names.insert(element->getTagName());
        for (int i = 0; i < element->getNumAttributes(); ++i)
            names.insert(element->getAttributeName(i));
        if (static_cast<int>(names.size()) > maximumXmlDistinctNames)
            std::abort();
        for (const auto* child : element->getChildIterator())
            pending.emplace_back(child, depth + 1);
    }
}
} // namespace fuzzing
