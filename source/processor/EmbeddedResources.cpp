#include "processor/EmbeddedResources.h"

#include "QuillmereBinaryData.h"

#include <cstring>

namespace quillmere
{

unsigned int embeddedResourceHash (const char* name) noexcept
{
    unsigned int hash = 0;

    if (name != nullptr)
        for (auto* p = name; *p != 0; ++p)
            hash = 31u * hash + static_cast<unsigned int> (static_cast<signed char> (*p));

    return hash;
}

const char* findEmbeddedResource (const char* name, int& size) noexcept
{
    size = 0;

    if (name == nullptr || *name == 0)
        return nullptr;

    // The generated table selects by hash alone (in unsigned arithmetic, like
    // embeddedResourceHash). A foreign name can share a table name's hash, so
    // the selected entry only counts when its own name is the one asked for.
    int bytes = 0;
    const char* data = QuillmereBinaryData::getNamedResource (name, bytes);

    if (data == nullptr)
        return nullptr;

    const auto hash = embeddedResourceHash (name);

    for (int i = 0; i < QuillmereBinaryData::namedResourceListSize; ++i)
    {
        const char* candidate = QuillmereBinaryData::namedResourceList[i];

        if (embeddedResourceHash (candidate) == hash)
        {
            if (std::strcmp (candidate, name) != 0)
                return nullptr;

            size = bytes;
            return data;
        }
    }

    return nullptr;
}

} // namespace quillmere
