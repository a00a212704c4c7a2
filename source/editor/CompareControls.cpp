// The compare (A/B) switch, the copy button and the preset file icons: each
// hands its click to the processor's slot or preset operation and shows the
// result on the compare controls.

#include "editor/QuillmereEditor.h"
#include "processor/PluginProcessor.h"

void QuillmereEditor::installCompareHandlers()
{
    // A click anywhere on the switch selects the slot that is not active:
    // the active slot keeps the live state, the other one's state comes back.
    abToggle.onClick = [this] {
        processorRef.selectAbSlot(!processorRef.abSlotBActive.load());
        updateAbControls();
    };
    // The active slot is copied into the other; the button flashes.
    copyButton.onClick = [this] {
        if (processorRef.abSlotBActive.load())
            processorRef.copySlotBToA();
        else
            processorRef.copySlotAToB();
        copyFlashTicks = editortimer::flashTicks;
        updateAbControls();
    };
    savePresetButton.onClick = [this] { processorRef.showSavePresetDialog(); };
    loadPresetButton.onClick = [this] { processorRef.showLoadPresetDialog(); };
}
