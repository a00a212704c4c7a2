#pragma once

namespace quillmere
{

/** Looks up one of the documents or fonts compiled into the library by its
    resource name (the source file name with every character that is not a
    letter or digit turned into an underscore, hyphens dropped, e.g.
    "default_model_json", "PlayRegular_ttf").

    Returns the resource's first byte and stores its size in bytes, or returns
    null and stores 0 for a null, empty or unknown name. The bytes are
    read-only and live as long as the library. No allocation, no state: safe on
    any thread.
*/
const char* findEmbeddedResource (const char* name, int& size) noexcept;

/** The hash the resource table is keyed by: h = h * 31 + c over the name's
    bytes, each byte taken as a signed 8-bit value. Computed in unsigned 32-bit
    arithmetic, which wraps with the same bits the signed form would give
    without its overflow being undefined. */
unsigned int embeddedResourceHash (const char* name) noexcept;

} // namespace quillmere
