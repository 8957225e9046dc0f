#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MNAudioProcessorEditor;

namespace MN
{

/** The credits: logo, build, the libraries with their versions read at run
    time, the credits and a disclaimer. "OK" closes it; "Benchmark" closes it
    and starts the editor's benchmark. Returns at once (no modal loop) with
    the window, which deletes itself when closed. */
juce::AlertWindow* showCredits (MNAudioProcessorEditor& editor);

} // namespace MN
