// Prints the editor's component tree as text, one line per component: its
// path of sibling positions, type, name, bounds, visibility, enabled state,
// alpha, mouse and painting flags, its text where it shows one, and every
// property (colours included, which the framework keeps as properties).
// Two builds that print the same text lay out and style the same children.
//
//   quillmere_editor_tree_dump [--scale PERCENT] [--row2 open|closed] [--ticks N]
//                              [--set ID=PLAIN]... [--png FILE]
//
// --png also writes the whole editor painted at once in software (the
// window's picture without the partial repaints a window receives).
// The editor is built in this process with the software renderer and its
// timer stopped; --ticks runs that many of its update ticks first (default 3).

#include "editor/QuillmereEditor.h"
#include "processor/PluginProcessor.h"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <typeinfo>

namespace
{
juce::String typeName(const juce::Component& c)
{
    int status = 0;
    const char* mangled = typeid(c).name();
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                    std::free);
    return status == 0 && demangled != nullptr ? juce::String(demangled.get()) : juce::String(mangled);
}

juce::String shownText(const juce::Component& c)
{
    if (auto* button = dynamic_cast<const juce::Button*>(&c))
        return button->getButtonText() + (button->getToggleState() ? " [on]" : "");
    if (auto* label = dynamic_cast<const juce::Label*>(&c))
        return label->getText() + " font=" + label->getFont().toString();
    if (auto* box = dynamic_cast<const juce::ComboBox*>(&c))
        return box->getText() + " id=" + juce::String(box->getSelectedId());
    if (auto* slider = dynamic_cast<const juce::Slider*>(&c))
        return juce::String(slider->getValue(), 6);
    return {};
}

juce::String tooltipOf(const juce::Component& c)
{
    auto* client = dynamic_cast<juce::SettableTooltipClient*>(const_cast<juce::Component*>(&c));
    return client != nullptr ? client->getTooltip() : juce::String();
}

void dump(const juce::Component& c, const juce::String& path, const juce::Component* parent)
{
    const auto b = c.getBounds();
    bool childClicks = false, selfClicks = false;
    c.getInterceptsMouseClicks(selfClicks, childClicks);
    std::cout << path << " " << typeName(c) << " name=\"" << c.getName() << "\" id=\"" << c.getComponentID()
              << "\" parent=" << (parent != nullptr ? typeName(*parent) : juce::String("none")) << " bounds=" << b.getX()
              << "," << b.getY() << "," << b.getWidth() << "," << b.getHeight()
              << " visible=" << c.isVisible() << " enabled=" << c.isEnabled() << " alpha=" << c.getAlpha()
              << " clicks=" << selfClicks << childClicks << " opaque=" << c.isOpaque()
              << " unclipped=" << c.isPaintingUnclipped() << " focus=" << c.getWantsKeyboardFocus()
              << " tooltip=\"" << tooltipOf(c)
              << "\" text=\"" << shownText(c) << "\"\n";
    const auto& properties = c.getProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        const auto name = properties.getName(i);
        std::cout << path << "   " << name.toString() << "=" << properties.getValueAt(i).toString() << "\n";
    }
    for (int i = 0; i < c.getNumChildComponents(); ++i)
        dump(*c.getChildComponent(i), path + "." + juce::String(i), &c);
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    int scale = 100, ticks = 3;
    bool row2 = false;
    juce::String pngFile;
    std::vector<std::pair<juce::String, float>> settings;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option(argv[i]), value(argv[i + 1]);
        if (option == "--scale")
            scale = value.getIntValue();
        else if (option == "--row2")
            row2 = value == "open";
        else if (option == "--png")
            pngFile = value;
        else if (option == "--ticks")
            ticks = value.getIntValue();
        else if (option == "--set")
            settings.emplace_back(value.upToFirstOccurrenceOf("=", false, false),
                                  value.fromFirstOccurrenceOf("=", false, false).getFloatValue());
        else
        {
            std::cerr << "unknown option " << option << "\n";
            return 2;
        }
    }

    auto processor = std::make_unique<QuillmereProcessor>();
    processor->useOpenGL.exchange(false);
    processor->editorScale.exchange(scale);
    processor->row2Expanded.exchange(row2);
    for (const auto& [id, plain] : settings)
        if (auto* parameter = processor->getValueTreeState().getParameter(id))
            parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
        else
        {
            std::cerr << "unknown parameter " << id << "\n";
            return 2;
        }
    {
        auto editor = std::make_unique<QuillmereEditor>(*processor);
        editor->stopTimer();
        for (int i = 0; i < ticks; ++i)
            editor->timerCallback();
        dump(*editor, "0", nullptr);
        if (pngFile.isNotEmpty())
        {
            juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
            {
                juce::Graphics g(image);
                editor->paintEntireComponent(g, true);
            }
            const juce::File file(pngFile);
            file.deleteFile();
            juce::FileOutputStream stream(file);
            juce::PNGImageFormat png;
            if (!stream.openedOk() || !png.writeImageToStream(image, stream))
            {
                std::cerr << "cannot write " << pngFile << "\n";
                return 1;
            }
        }
    }
    processor.reset();
    return 0;
}
