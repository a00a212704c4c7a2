// The model selector: clicks on its three positions through the toggle's own
// mouse handling, the remembered variants, Secret Mode and model
// availability, and the Professional warning through a presenter that keeps
// the result callback instead of opening a window.

#include "EditorTestAccess.h"
#include "EventSupport.h"
#include "editor/EditorMouse.h"
#include "editor/ModelSelector.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Each test drives a real processor and editor: the fixture builds the processor with OpenGL off
// and installs a warning presenter that only queues result callbacks. On teardown it restores an
// empty presenter and clears the process-wide proWarningShown flag. open() writes modelMode before
// constructing the editor, so the remembered variants come from that mode, and it stops the
// editor's timer so tests call timerCallback themselves. Tests not about the warning set
// proWarningShown first, so switching to position 2 queues nothing.
const juce::ModifierKeys leftClick { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys rightClick { juce::ModifierKeys::rightButtonModifier };
// Control with the left button counts as a reverse click. With only HPMX loaded, a ctrl-click on
// mode 2 stays at 2, where a forward click would reach 3.
const juce::ModifierKeys ctrlClick { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };

// Which models loaded: H Hybrid (FiLM 16), P Hybrid+ (FiLM 24), M Hybrid-
// (FiLM 8), X Professional+ (LSTM 64), E Extreme (LSTM 96).
constexpr const char* all = "HPMXE";

struct SelectorFixture : ::testing::Test
{
    // The lambda turns OpenGL off on the processor before any editor is built from it.
    std::unique_ptr<QuillmereProcessor> processor = [] {
        auto p = std::make_unique<QuillmereProcessor>();
        p->useOpenGL.exchange(false);
        return p;
    }();
    std::unique_ptr<QuillmereEditor> editor;

    // Warnings presented: their result callbacks, not yet answered.
    std::vector<std::function<void(int)>> warnings;

    SelectorFixture()
    {
        modelselector::setWarningPresenterForTesting(
            [this](QuillmereEditor&, std::function<void(int)> onClosed) { warnings.push_back(std::move(onClosed)); });
    }
    ~SelectorFixture() override
    {
        // The editor goes first, while the presenter capturing this fixture is still installed.
        // Clearing the flag means the next test starts with the warning not yet shown.
        editor.reset();
        modelselector::setWarningPresenterForTesting({});
        proWarningShown.exchange(false);
    }

    // The editor opens with modelMode at `mode`, which sets its remembered
    // variants.
    QuillmereEditorTestAccess open(int mode)
    {
        editor.reset();
        setMode(mode);
        editor = std::make_unique<QuillmereEditor>(*processor);
        // Without the timer, the selector follows a later setMode only when a test calls
        // timerCallback.
        editor->stopTimer();
        return QuillmereEditorTestAccess { *editor };
    }
    void setMode(int mode)
    {
        auto* p = processor->getValueTreeState().getParameter("modelMode");
        // convertTo0to1 maps the integer mode into the parameter's normalised range. The host and
        // any listeners are notified of the write.
        p->setValueNotifyingHost(p->convertTo0to1(static_cast<float>(mode)));
    }
    int mode() const
    {
        // Adding 0.5 before truncating rounds the stored float to the nearest mode, so 5.9999
        // reads as 6.
        return static_cast<int>(processor->getValueTreeState().getRawParameterValue("modelMode")->load() + 0.5f);
    }
    void setAvailable(const juce::String& which)
    {
        auto& p = *processor;
        p.models.film16.tubeLoaded = p.models.film16.pairLoaded = which.containsChar('H');
        p.models.film24.tubeLoaded = p.models.film24.pairLoaded = which.containsChar('P');
        p.models.film8.tubeLoaded = p.models.film8.pairLoaded = which.containsChar('M');
        // Professional+ and Extreme each need a tube and a trans LSTM, so both flags change
        // together.
        p.models.tubeLstm64.loaded = p.models.transLstm64.loaded = which.containsChar('X');
        p.models.tubeLstm96.loaded = p.models.transLstm96.loaded = which.containsChar('E');
    }
    // A click in the middle of a position, through the toggle's mouse-down.
    void click(int position, juce::ModifierKeys mods = leftClick)
    {
        QuillmereEditorTestAccess access { *editor };
        auto& selector = access.modelSelector();
        // This is the centre of one of three equal thirds: for a width of 300, position 2 gives
        // 2.5 * 100 = 250.
        const float x = (static_cast<float>(position) + 0.5f) * static_cast<float>(selector.getWidth()) / 3.0f;
        selector.mouseDown(editortest::mouseDownAt(selector, x, selector.getHeight() / 2.0f, mods));
    }
};
} // namespace

TEST_F(SelectorFixture, ClickTable)
{
    struct Row
    {
        int openedWith; // sets the remembered variants
        int mode;       // the mode when clicked
        int position;
        juce::ModifierKeys mods;
        bool secretMode;
        const char* available;
        int expected;
    };
    // The traced hybrid cycle is 6 -> 1 -> 5 -> 6 forward and the reverse going backward, with 5
    // skipped without Secret Mode. The last hybrid row resolves as 5 reversed to 1, but H is
    // missing, so it lands on M's 6. In the Professional rows an unloaded target falls back to 2:
    // from 2 with "HPME" the 3 is missing, so the result is 2, not 4.
    const Row rows[] = {
        // The selected hybrid position again: the variants in turn.
        { 6, 6, 1, leftClick, false, all, 1 },
        { 6, 1, 1, leftClick, false, all, 6 },   // never Hybrid+ without Secret Mode
        { 6, 1, 1, leftClick, true, all, 5 },
        { 5, 5, 1, leftClick, true, all, 6 },
        { 6, 6, 1, leftClick, false, "PMXE", 6 }, // Hybrid not loaded
        { 6, 1, 1, leftClick, true, "HMXE", 6 }, // Hybrid+ not loaded
        { 6, 6, 1, rightClick, true, all, 5 },
        { 6, 6, 1, ctrlClick, false, all, 1 },
        { 6, 6, 1, rightClick, true, "HM", 1 },
        { 6, 6, 1, rightClick, true, "", 6 },
        { 6, 1, 1, rightClick, true, all, 6 },
        { 5, 5, 1, rightClick, true, all, 1 },
        { 5, 5, 1, rightClick, true, "PM", 6 },
        // The selected Professional position again: only with Secret Mode.
        { 2, 2, 2, leftClick, false, all, 2 },
        { 3, 3, 2, leftClick, false, all, 3 },
        { 2, 2, 2, leftClick, true, all, 3 },
        { 2, 2, 2, leftClick, true, "HPME", 2 },
        { 3, 3, 2, leftClick, true, all, 4 },
        { 3, 3, 2, leftClick, true, "HPMX", 2 },
        { 4, 4, 2, leftClick, true, all, 2 },
        { 2, 2, 2, rightClick, true, all, 4 },
        { 2, 2, 2, ctrlClick, true, "HPMX", 2 },
        { 3, 3, 2, rightClick, true, all, 2 },
        { 4, 4, 2, rightClick, true, all, 3 },
        { 4, 4, 2, rightClick, true, "HPME", 2 },
        // Standard again: nothing.
        { 0, 0, 0, leftClick, true, all, 0 },
        { 0, 0, 0, rightClick, true, all, 0 },
        // Another position: its remembered variant when loaded, else its base
        // mode, which is taken without looking at its models; Secret Mode and
        // the click's direction play no part.
        { 0, 0, 1, leftClick, false, all, 6 },
        { 0, 0, 1, rightClick, true, all, 6 },
        { 0, 0, 1, leftClick, false, "HPXE", 1 },
        { 0, 0, 1, leftClick, false, "", 1 },
        { 5, 0, 1, leftClick, false, all, 5 },
        { 5, 2, 1, leftClick, false, "HMXE", 1 },
        { 0, 1, 2, leftClick, false, all, 2 },
        { 4, 0, 2, leftClick, false, all, 4 },
        { 4, 6, 2, leftClick, false, "HPMX", 2 },
        { 3, 5, 2, rightClick, true, all, 3 },
        { 3, 0, 2, leftClick, true, "", 2 },
        { 5, 5, 0, leftClick, true, all, 0 },
        { 4, 4, 0, rightClick, false, all, 0 },
    };
    // The warning counts as already shown, so table rows switching to position 2 never queue one;
    // the check below relies on this.
    proWarningShown.exchange(true);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "opened with " << row.openedWith << ", mode " << row.mode << ", position "
                                        << row.position << (editormouse::isReverseClick(row.mods) ? " reverse" : "")
                                        << (row.secretMode ? " secret" : "") << ", loaded " << row.available);
        setAvailable(row.available);
        // The row's Secret Mode lands in the processor's proPlusEnabled flag.
        processor->proPlusEnabled.exchange(row.secretMode);
        auto access = open(row.openedWith);
        // The current mode is written after opening, so it can differ from the variant the editor
        // remembered.
        setMode(row.mode);
        editor->timerCallback(); // the selector follows the mode
        // Without this, rows with no film model could not reach the hybrid position. For example,
        // opening with 0 and nothing loaded still takes base mode 1.
        access.modelSelector().positionEnabled[1] = true; // the click table reaches every position
        click(row.position, row.mods);
        EXPECT_EQ(mode(), row.expected);
        // positionOf maps modes 1, 5 and 6 to position 1 and modes 2, 3 and 4 to position 2, as
        // the table's expectations show.
        EXPECT_EQ(access.modelSelector().getSelectedIndex(), modelselector::positionOf(row.expected));
        EXPECT_TRUE(warnings.empty());
    }
}

TEST_F(SelectorFixture, LeftClicksWalkTheFamiliesAndRememberTheVariant)
{
    proWarningShown.exchange(true);
    setAvailable(all);
    processor->proPlusEnabled.exchange(false);
    auto access = open(6);
    std::vector<int> walk;
    for (int i = 0; i < 4; ++i)
    {
        click(1);
        walk.push_back(mode());
    }
    // Starting at 6, the forward clicks give 1, 6, 1, 6, because Hybrid+ (5) is skipped without
    // Secret Mode.
    EXPECT_EQ(walk, (std::vector<int> { 1, 6, 1, 6 })) << "Hybrid- and Hybrid alternate without Secret Mode";

    processor->proPlusEnabled.exchange(true);
    walk.clear();
    for (int i = 0; i < 3; ++i)
    {
        click(1);
        walk.push_back(mode());
    }
    // With Secret Mode on, starting from 6, the forward clicks go to 1, then 5, then back to 6.
    EXPECT_EQ(walk, (std::vector<int> { 1, 5, 6 }));
    click(1); // Hybrid
    EXPECT_EQ(access.lastHybridVariant(), 1);

    // Away and back: the base variant is remembered as Hybrid.
    click(2);
    EXPECT_EQ(mode(), 2);
    click(2);
    click(2);
    // The first click takes the remembered 2, and the next two step forward through 3 to 4.
    EXPECT_EQ(mode(), 4);
    EXPECT_EQ(access.lastProfessionalVariant(), 4);
    click(1);
    EXPECT_EQ(mode(), 1);
    click(2);
    EXPECT_EQ(mode(), 4) << "the remembered Extreme";
    click(2, rightClick);
    // A reverse click on Extreme (4) steps back to 3.
    EXPECT_EQ(mode(), 3);
}

TEST_F(SelectorFixture, OpeningTheEditorRemembersTheModesVariant)
{
    auto hybridPlus = open(5);
    EXPECT_EQ(hybridPlus.modelSelector().getSelectedIndex(), 1);
    EXPECT_EQ(hybridPlus.lastHybridVariant(), 5);
    EXPECT_EQ(hybridPlus.lastProfessionalVariant(), 2);
    auto standard = open(0);
    EXPECT_EQ(standard.modelSelector().getSelectedIndex(), 0);
    // Opening with a non-hybrid mode leaves the defaults: 6 for the hybrid family and 2 for
    // Professional.
    EXPECT_EQ(standard.lastHybridVariant(), 6);
    EXPECT_EQ(standard.lastProfessionalVariant(), 2);
}

TEST_F(SelectorFixture, WithoutAnyFilmModelTheHybridPositionTakesNoClick)
{
    proWarningShown.exchange(true);
    setAvailable("XE");
    open(0);
    // After timerCallback the selector sees the new availability. With only LSTM models the hybrid
    // position ignores the click; with M loaded, the click takes the remembered 6.
    editor->timerCallback();
    click(1);
    EXPECT_EQ(mode(), 0);
    setAvailable("M");
    editor->timerCallback();
    click(1);
    EXPECT_EQ(mode(), 6);
}

//==============================================================================
TEST_F(SelectorFixture, FirstSwitchToProfessionalAsksFirstAndOkSwitches)
{
    setAvailable(all);
    auto access = open(0);
    click(2);
    ASSERT_EQ(warnings.size(), 1u);
    // The flag is already true while the callback is still pending.
    EXPECT_TRUE(proWarningShown.load()) << "set before the window opens";
    EXPECT_EQ(mode(), 0) << "the mode waits for the answer";
    EXPECT_EQ(access.modelSelector().getSelectedIndex(), 0);

    // A result of 1 accepts and 0 cancels. Only an accept writes the mode and moves the selector.
    warnings[0](1);
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(access.modelSelector().getSelectedIndex(), 2);

    // Asked once per process.
    click(0);
    click(2);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(mode(), 2);
}

TEST_F(SelectorFixture, OkSwitchesToTheRememberedVariantWhenItsModelsLoaded)
{
    struct Row
    {
        int openedWith;
        const char* available;
        int expected;
    };
    // Opening with 3 or 4 makes that the remembered Professional variant. On OK it is taken only
    // if its LSTM pair is loaded, otherwise 2.
    for (const auto& row : { Row { 4, all, 4 }, Row { 4, "HPMX", 2 }, Row { 3, all, 3 }, Row { 3, "HPME", 2 } })
    {
        // The flag and queue are reset per row, so each row is asked again.
        proWarningShown.exchange(false);
        warnings.clear();
        setAvailable(row.available);
        open(row.openedWith);
        setMode(0);
        click(2);
        ASSERT_EQ(warnings.size(), 1u);
        warnings[0](1);
        EXPECT_EQ(mode(), row.expected) << "opened with " << row.openedWith << ", loaded " << row.available;
    }
}

TEST_F(SelectorFixture, CancelKeepsTheModeAndTheNextClickSwitchesDirectly)
{
    setAvailable(all);
    auto access = open(5);
    click(2);
    ASSERT_EQ(warnings.size(), 1u);
    // While the answer is pending, the selector stays at mode 5's position.
    EXPECT_EQ(access.modelSelector().getSelectedIndex(), 1) << "the current mode's position while asking";
    warnings[0](0);
    EXPECT_EQ(mode(), 5);
    EXPECT_EQ(access.modelSelector().getSelectedIndex(), 1);
    click(2);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(mode(), 2);
}

TEST_F(SelectorFixture, AnAnswerAfterTheEditorClosedChangesNothing)
{
    setAvailable(all);
    open(0);
    click(2);
    ASSERT_EQ(warnings.size(), 1u);
    // With the editor destroyed before the answer arrives, accepting must leave mode 0 untouched.
    editor.reset();
    warnings[0](1);
    EXPECT_EQ(mode(), 0);
    EXPECT_TRUE(proWarningShown.load());
}

// From 0 the clicks go to 6, then 1, then 2, which is three value changes. None of them begins or
// ends a host gesture.
TEST_F(SelectorFixture, ModeWritesAreNotifiedToTheHostWithoutAGesture)
{
    struct Watch : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override { ++changes; }
        void parameterGestureChanged(int, bool) override { ++gestures; }
        int changes = 0, gestures = 0;
    } watch;
    proWarningShown.exchange(true);
    setAvailable(all);
    open(0);
    auto* parameter = processor->getValueTreeState().getParameter("modelMode");
    parameter->addListener(&watch);
    click(1);
    click(1);
    click(2);
    parameter->removeListener(&watch);
    EXPECT_EQ(watch.changes, 3);
    EXPECT_EQ(watch.gestures, 0);
}
