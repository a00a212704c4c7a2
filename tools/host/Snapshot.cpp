/*
 * Reads and edits the settings a plug-in keeps as root attributes of its own XML state, which it
 * reaches inside a VST3 host state, and captures the plug-in's editor as an image.
 * readComponentState parses the host's binary XML and base64-decodes the IComponent text.
 * pluginXml then reads the plug-in's binary XML at the head of that blob and reports where the
 * trailing bytes begin. This lets withPluginSettings rewrite only the XML and re-append the rest
 * unchanged. snapshotEditor opens the editor in an EditorWindow and pumps messages, optionally
 * feeding a sine. It then performs the gestures and grabs the screen, and tears down the window
 * before the editor and the editor before releaseResources.
 */
#include "Snapshot.h"

#include "HostedPlugin.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace host
{
namespace
{
// Compared with the first 32 bits of the decoded component blob. readState in main.cpp checks the
// same value at the start of a whole host state.
constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!", the framework's binary XML wrapper

// The plug-in's part of a VST3 host state: base64 text of the IComponent
// element, which holds the plug-in's own blob followed by the wrapper's
// private data.
struct ComponentState
{
    // Owns the whole parsed host-state tree. component points into it, so it stays valid only
    // while head lives; moving the struct out of readComponentState keeps the element where it is
    // on the heap.
    std::unique_ptr<juce::XmlElement> head;
    juce::XmlElement* component = nullptr;
    juce::MemoryBlock bytes;
};

ComponentState readComponentState(const juce::MemoryBlock& hostState)
{
    ComponentState state;
    // getXmlFromBinary gives null for anything that is not the framework's binary XML, so the same
    // throw covers unparsable input and a wrong root tag.
    state.head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (state.head == nullptr || !state.head->hasTagName("VST3PluginState"))
        throw std::runtime_error("not a VST3 host state");
    state.component = state.head->getChildByName("IComponent");
    // getAllSubText joins the element's text children, and trim drops surrounding whitespace
    // before decoding. A missing element or text that is not valid base64 both end here.
    if (state.component == nullptr || !state.bytes.fromBase64Encoding(state.component->getAllSubText().trim()))
        throw std::runtime_error("the host state has no plug-in state");
    return state;
}

// The plug-in's XML and the offset of whatever follows it.
std::unique_ptr<juce::XmlElement> pluginXml(const juce::MemoryBlock& bytes, size_t& end)
{
    // The size check makes sure the 32-bit length word after the magic exists before it is read.
    // For example, an 8-byte header with length 100 gives end = 108, and any bytes after 108 are
    // the wrapper's private data.
    if (bytes.getSize() < 8 || static_cast<juce::uint32>(bytes.getBitRange(0, 32)) != stateMagic)
        throw std::runtime_error("the plug-in state is not in the framework's XML form");
    const auto length = static_cast<size_t>(bytes.getBitRange(32, 32));
    if (8 + length > bytes.getSize())
        throw std::runtime_error("the plug-in state is truncated");
    end = 8 + length;
    // Only the first end bytes are passed, so the trailing private data is not fed to the XML
    // reader.
    auto xml = juce::AudioProcessor::getXmlFromBinary(bytes.getData(), static_cast<int>(end));
    if (xml == nullptr)
        throw std::runtime_error("the plug-in state holds no XML");
    return xml;
}

// A plain top-level window around the editor, as a host's plug-in window.
class EditorWindow : public juce::Component
{
public:
    // Holds the editor by reference and does not own it. The caller must detach the editor
    // (removeAllChildren) before the editor is destroyed, and must destroy the window first.
    explicit EditorWindow(juce::AudioProcessorEditor& editorToShow) : editor(editorToShow)
    {
        setOpaque(true);
        addAndMakeVisible(editor);
        setSize(editor.getWidth(), editor.getHeight());
        // Style flags 0 ask for a bare desktop window with no native title bar or border, so the
        // grabbed area is the editor's own pixels.
        addToDesktop(0);
        setVisible(true);
    }

    // Keeps the window the editor's size when the editor resizes itself after it opens, for
    // example on a scale change.
    void childBoundsChanged(juce::Component* child) override
    {
        if (child == &editor)
            setSize(editor.getWidth(), editor.getHeight());
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

private:
    juce::AudioProcessorEditor& editor;
};

} // namespace

// Attributes not named in settings keep their values; setAttribute overwrites a named one or adds
// it when absent.
juce::MemoryBlock withPluginSettings(const juce::MemoryBlock& hostState,
                                     const std::map<juce::String, juce::String>& settings)
{
    auto state = readComponentState(hostState);
    size_t end = 0;
    auto xml = pluginXml(state.bytes, end);
    for (const auto& [name, value] : settings)
        xml->setAttribute(name, value);

    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary(*xml, bytes);
    // Re-appends the wrapper's private data that followed the old XML. Without this step the
    // rewritten state would lose it.
    bytes.append(static_cast<const char*>(state.bytes.getData()) + end, state.bytes.getSize() - end);
    // Replaces the old base64 text rather than adding a second text child beside it.
    state.component->deleteAllTextElements();
    state.component->addTextElement(bytes.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*state.head, result);
    return result;
}

// getStringAttribute returns an empty string for a missing attribute. A host state that fails the
// checks in readComponentState or pluginXml throws instead.
juce::String pluginSetting(const juce::MemoryBlock& hostState, const juce::String& name)
{
    const auto state = readComponentState(hostState);
    size_t end = 0;
    return pluginXml(state.bytes, end)->getStringAttribute(name);
}

juce::Image snapshotEditor(juce::AudioPluginInstance& plugin, const SnapshotOptions& options)
{
    // Without a primary display the window below could not be shown or grabbed, so the call fails
    // early with a hint.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        throw std::runtime_error("no display: run under an X server (xvfb-run)");

    // The audio fed meanwhile uses a fixed 48 kHz stereo format with 512-sample blocks, the same
    // as printInfo prepares with.
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    juce::AudioBuffer<double> input(2, block), output(2, block);
    RenderSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = block;
    // Prepared only when audio will be fed; the matching releaseResources at the end is guarded by
    // the same flag.
    if (options.feedAudio)
        prepare(plugin, 2, 2, rate, block, false);

    // The editor is owned here and reset explicitly after the window scope, so it outlives the
    // window that references it.
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    if (editor == nullptr)
        throw std::runtime_error("the plug-in opened no editor");
    juce::Image image;
    {
        EditorWindow window(*editor);
        if (options.pointer.has_value())
        {
            // The brief message pump before the pointer move lets the mapped window exist on
            // screen, so the pointer position lands inside it.
            pumpMessages(50); // the window is mapped before the pointer moves into it
            juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(
                editor->localPointToGlobal(*options.pointer).toFloat());
        }
        // With waitMs 0 the deadline has already passed and the loop below runs no times.
        const auto until = juce::Time::getMillisecondCounterHiRes() + options.waitMs;
        double phase = 0.0;
        // One 1 kHz cycle at 48 kHz spans 48 samples, so step = 2π·1000/48000 ≈ 0.131 rad. The
        // amplitude 10^(-12/20) ≈ 0.251 is the -12 dBFS peak.
        const double step = juce::MathConstants<double>::twoPi * 1000.0 / rate;
        const double amplitude = std::pow(10.0, -12.0 / 20.0);
        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
            if (options.feedAudio)
            {
                // phase keeps growing across blocks, so the sine runs on without a jump between
                // blocks; both channels get the same sample.
                for (int i = 0; i < block; ++i, phase += step)
                    for (int ch = 0; ch < 2; ++ch)
                        input.setSample(ch, i, amplitude * std::sin(phase));
                processPrepared(plugin, input, output, settings);
            }
            pumpMessages(10);
        }
        for (const auto& gesture : options.gestures)
        {
            performGesture(window, *editor, gesture);
            pumpMessages(options.pauseMs);
        }
        // The editor and window are still alive here, so the grabbed area shows them as the
        // gestures left them.
        image = grabScreenArea(screenAreaOfWindows());
        // Detaches the editor before the window's destructor runs, because the window only refers
        // to an editor it does not own.
        window.removeAllChildren();
    }
    editor.reset();
    if (options.feedAudio)
        plugin.releaseResources();
    return image;
}
} // namespace host
