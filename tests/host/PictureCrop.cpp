// Cuts a rectangle out of a picture written by `quillmere-host snapshot`, so
// that a reference can cover one part of the editor.
//
//   quillmere_picture_crop INPUT.png OUTPUT.png X Y WIDTH HEIGHT
//
// The rectangle must lie inside the picture; exits 1 when it does not, 2 when
// a file cannot be read or written.

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main(int argc, char* argv[])
{
    if (argc != 7)
    {
        std::cerr << "usage: quillmere_picture_crop INPUT.png OUTPUT.png X Y WIDTH HEIGHT\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File input(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const juce::File output(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    const juce::Rectangle<int> area(juce::String(argv[3]).getIntValue(), juce::String(argv[4]).getIntValue(),
                                    juce::String(argv[5]).getIntValue(), juce::String(argv[6]).getIntValue());

    const auto picture = juce::ImageFileFormat::loadFrom(input);
    if (!picture.isValid())
    {
        std::cerr << "crop: cannot read " << input.getFullPathName() << "\n";
        return 2;
    }
    if (area.isEmpty() || !picture.getBounds().contains(area))
    {
        std::cerr << "crop: " << area.toString() << " does not lie inside the " << picture.getWidth() << "x"
                  << picture.getHeight() << " picture\n";
        return 1;
    }
    // A copy, not a view: the PNG writer reads the whole bitmap it is given.
    const auto part = picture.getClippedImage(area).createCopy();
    output.deleteFile();
    juce::FileOutputStream stream(output);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(part, stream))
    {
        std::cerr << "crop: cannot write " << output.getFullPathName() << "\n";
        return 2;
    }
    std::cout << "crop: " << area.toString() << " written to " << output.getFullPathName() << "\n";
    return 0;
}
