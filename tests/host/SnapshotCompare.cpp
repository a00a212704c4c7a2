// Compares a picture of the editor written by `quillmere-host snapshot` with a
// committed reference picture.
//
//   quillmere_snapshot_compare ACTUAL.png REFERENCE.png
//
// The pictures match when they have the same size, the mean channel
// difference is below 1.0, at most 0.5 % of the pixels differ by more than 24
// in a channel (other FreeType releases move glyph edges a little), and no
// 32 x 32 tile has a mean channel difference above 12: a small thing moved or
// missing (a readout, an icon) is too few pixels for the whole-picture
// limits but stands out in its tile, while rasteriser differences are spread
// thinly over every text. On a
// mismatch it also writes ACTUAL.diff.png, the differing pixels in red over a
// dimmed copy of the reference, and exits 1. With QUILLMERE_UPDATE_REFERENCES=1
// the reference is replaced by the actual picture instead.

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace
{
bool writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream(image, stream);
}

int compare(const juce::File& actualFile, const juce::File& referenceFile)
{
    const auto actual = juce::ImageFileFormat::loadFrom(actualFile);
    if (!actual.isValid())
    {
        std::cerr << "compare: cannot read " << actualFile.getFullPathName() << "\n";
        return 2;
    }
    if (const char* update = std::getenv("QUILLMERE_UPDATE_REFERENCES"); update != nullptr && *update == '1')
    {
        if (!referenceFile.getParentDirectory().createDirectory() || !actualFile.copyFileTo(referenceFile))
        {
            std::cerr << "compare: cannot write " << referenceFile.getFullPathName() << "\n";
            return 2;
        }
        std::cout << "compare: reference rewritten: " << referenceFile.getFullPathName() << "\n";
        return 0;
    }
    const auto reference = juce::ImageFileFormat::loadFrom(referenceFile);
    if (!reference.isValid())
    {
        std::cerr << "compare: no reference picture " << referenceFile.getFullPathName() << "\n";
        return 1;
    }
    if (actual.getWidth() != reference.getWidth() || actual.getHeight() != reference.getHeight())
    {
        std::cerr << "compare: size " << actual.getWidth() << "x" << actual.getHeight() << ", reference "
                  << reference.getWidth() << "x" << reference.getHeight() << "\n";
        return 1;
    }

    constexpr int tile = 32;
    const int tilesX = (actual.getWidth() + tile - 1) / tile, tilesY = (actual.getHeight() + tile - 1) / tile;
    std::vector<double> tileSums(static_cast<size_t>(tilesX * tilesY), 0.0);
    juce::Image diff(juce::Image::RGB, actual.getWidth(), actual.getHeight(), false);
    double sum = 0.0;
    long far = 0;
    const long n = static_cast<long>(actual.getWidth()) * actual.getHeight();
    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
        {
            const auto a = actual.getPixelAt(x, y), b = reference.getPixelAt(x, y);
            const int d[3] = { std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                               std::abs(a.getBlue() - b.getBlue()) };
            sum += (d[0] + d[1] + d[2]) / 3.0;
            tileSums[static_cast<size_t>((y / tile) * tilesX + x / tile)] += (d[0] + d[1] + d[2]) / 3.0;
            const bool off = std::max({ d[0], d[1], d[2] }) > 24;
            far += off ? 1 : 0;
            diff.setPixelAt(x, y, off ? juce::Colours::red : b.darker(2.0f));
        }
    const double mean = sum / static_cast<double>(n);
    double worstTile = 0.0;
    juce::Point<int> worstAt;
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx)
        {
            const int w = juce::jmin(tile, actual.getWidth() - tx * tile);
            const int h = juce::jmin(tile, actual.getHeight() - ty * tile);
            const double tileMean = tileSums[static_cast<size_t>(ty * tilesX + tx)] / (w * h);
            if (tileMean > worstTile)
            {
                worstTile = tileMean;
                worstAt = { tx * tile, ty * tile };
            }
        }
    std::cout << "compare: mean difference " << mean << ", " << far << " of " << n
              << " pixels off by more than 24, worst 32 x 32 tile at " << worstAt.x << ", " << worstAt.y
              << " with mean difference " << worstTile << "\n";
    if (mean < 1.0 && far <= n / 200 && worstTile <= 12.0)
        return 0;
    const auto diffFile = actualFile.getSiblingFile(actualFile.getFileNameWithoutExtension() + ".diff.png");
    writePng(diff, diffFile);
    std::cerr << "compare: " << actualFile.getFullPathName() << " differs from " << referenceFile.getFullPathName()
              << " (differences: " << diffFile.getFullPathName() << ")\n";
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: quillmere_snapshot_compare ACTUAL.png REFERENCE.png\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI init;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return compare(cwd.getChildFile(argv[1]), cwd.getChildFile(argv[2]));
}
