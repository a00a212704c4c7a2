/*
 * Answers whether a TrueType or OpenType file maps one code point to a real glyph.
 * fontFileHasGlyph finds the cmap table through the table directory and picks the first Unicode
 * subtable of format 12, else the first of format 4. It then hands that subtable to the matching
 * lookup. Every read goes through Reader, which returns 0 for an offset past the end, so a bad
 * offset reads as zero instead of leaving the buffer.
 */
#include "editor/components/FontCoverage.h"

namespace
{
struct Reader
{
    const unsigned char* bytes;
    std::size_t size;

    // Checks the offset first so that size - offset cannot wrap: with size 10, has(8, 2) holds but
    // has(9, 2) does not.
    bool has(std::size_t offset, std::size_t count) const { return offset <= size && count <= size - offset; }
    // Numbers are read big-endian, as font files store them.
    std::uint32_t u16(std::size_t o) const { return has(o, 2) ? (std::uint32_t) (bytes[o] << 8 | bytes[o + 1]) : 0; }
    std::uint32_t u32(std::size_t o) const
    {
        return has(o, 4) ? ((std::uint32_t) bytes[o] << 24 | (std::uint32_t) bytes[o + 1] << 16 | (std::uint32_t) bytes[o + 2] << 8 | bytes[o + 3])
                         : 0;
    }
};

bool format4HasGlyph(const Reader& r, std::size_t table, std::uint32_t c)
{
    if (c > 0xffff || ! r.has(table, 14))
        return false;
    // The header stores twice the segment count. endCode starts at 14 and is followed by a 2-byte
    // pad, then by startCode, idDelta and idRangeOffset, each holding segCount entries.
    const std::size_t segCount = r.u16(table + 6) / 2;
    const std::size_t ends = table + 14, starts = ends + 2 * segCount + 2;
    const std::size_t deltas = starts + 2 * segCount, rangeOffsets = deltas + 2 * segCount;
    // Checking the last array also covers the three before it, which lie at lower offsets.
    if (! r.has(rangeOffsets, 2 * segCount))
        return false;
    for (std::size_t i = 0; i < segCount; ++i)
    {
        const std::uint32_t end = r.u16(ends + 2 * i), start = r.u16(starts + 2 * i);
        // Segments are sorted by end, so the first one ending at or after c decides; if c is below
        // that segment's start, no segment maps c.
        if (c > end)
            continue;
        if (c < start)
            return false;
        const std::uint32_t delta = r.u16(deltas + 2 * i), rangeOffset = r.u16(rangeOffsets + 2 * i);
        // Without a range offset the glyph is c + delta modulo 65536, and glyph 0 is the
        // missing-glyph box.
        if (rangeOffset == 0)
            return ((c + delta) & 0xffff) != 0;
        // A nonzero range offset counts from the address of its own entry into the glyph array
        // that follows the four arrays.
        const std::size_t at = rangeOffsets + 2 * i + rangeOffset + 2 * (c - start);
        if (! r.has(at, 2))
            return false;
        const std::uint32_t glyph = r.u16(at);
        return glyph != 0 && ((glyph + delta) & 0xffff) != 0;
    }
    return false;
}

bool format12HasGlyph(const Reader& r, std::size_t table, std::uint32_t c)
{
    // Groups of 12 bytes (start, end, first glyph) begin at offset 16, and the whole group array
    // is bounds-checked once before the loop.
    const std::uint32_t groups = r.u32(table + 12);
    if (! r.has(table + 16, (std::size_t) groups * 12))
        return false;
    for (std::uint32_t i = 0; i < groups; ++i)
    {
        const std::size_t g = table + 16 + (std::size_t) i * 12;
        const std::uint32_t start = r.u32(g), end = r.u32(g + 4), glyph = r.u32(g + 8);
        if (c >= start && c <= end)
            return glyph + (c - start) != 0;
    }
    return false;
}
} // namespace

bool fontFileHasGlyph(const void* data, std::size_t size, std::uint32_t codePoint)
{
    if (data == nullptr)
        return false;
    const Reader r { static_cast<const unsigned char*>(data), size };

    std::size_t cmap = 0;
    // numTables sits at offset 4, and 16-byte table records follow the 12-byte header, tag first
    // and offset at +8. A later cmap record overwrites an earlier one.
    const std::uint32_t numTables = r.u16(4);
    for (std::uint32_t i = 0; i < numTables; ++i)
    {
        const std::size_t record = 12 + (std::size_t) i * 16;
        if (r.u32(record) == 0x636d6170u) // 'cmap'
            cmap = r.u32(record + 8);
    }
    // An offset of 0 means no cmap record was found.
    if (cmap == 0)
        return false;

    // Prefer the full-repertoire map (format 12), else the BMP one (format 4).
    std::size_t best4 = 0, best12 = 0;
    const std::uint32_t encodings = r.u16(cmap + 2);
    for (std::uint32_t i = 0; i < encodings; ++i)
    {
        const std::size_t record = cmap + 4 + (std::size_t) i * 8;
        const std::uint32_t platformId = r.u16(record), encodingId = r.u16(record + 2);
        const std::size_t table = cmap + r.u32(record + 4);
        const bool unicode = platformId == 0 || (platformId == 3 && (encodingId == 1 || encodingId == 10));
        if (! unicode)
            continue;
        const std::uint32_t format = r.u16(table);
        // The first table of each format wins; an offset past the end reads as format 0 and is
        // skipped.
        if (format == 12 && best12 == 0)
            best12 = table;
        else if (format == 4 && best4 == 0)
            best4 = table;
    }
    if (best12 != 0)
        return format12HasGlyph(r, best12, codePoint);
    if (best4 != 0)
        return format4HasGlyph(r, best4, codePoint);
    return false;
}
