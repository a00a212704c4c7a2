// Writes every factory preset as a preset file, the way a user saves one after
// choosing it in the menu, so that the test host can run each of them end to
// end: quillmere_write_factory_presets FOLDER writes FOLDER/factory-01.qvps ...

#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "processor/UserPresets.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: quillmere_write_factory_presets FOLDER\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    if (!folder.createDirectory().wasOk())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    QuillmereProcessor processor;
    const auto presets = getFactoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        processor.applyPresetValues(presets[i].values);
        const auto file = folder.getChildFile(juce::String::formatted("factory-%02d.qvps", static_cast<int>(i + 1)));
        const auto xml = processor.createPresetXml();
        const auto result = xml != nullptr ? writePresetFile(*xml, file) : juce::Result::fail("no XML");
        if (result.failed())
        {
            std::cerr << file.getFullPathName() << ": " << result.getErrorMessage() << "\n";
            return 1;
        }
        std::cout << file.getFileName() << ": " << presets[i].name << "\n";
    }
    return 0;
}
