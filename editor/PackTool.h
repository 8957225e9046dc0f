#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MNAudioProcessor;

namespace MN
{

/** Asks where to save, then calls back with the chosen file (a default
    file when cancelled). */
using PackFileChooser = std::function<void (std::function<void (const juce::File&)> chosen)>;

/** Message thread, returns at once: the pack tool's dialog (layout, container,
    sample format), then the file chooser, then the save and its result box,
    each without a nested modal loop. `finished` gets true only when a file was
    written. `chooser` replaces the system's save dialog (tests). */
void runPackTool (juce::Component& editor, MNAudioProcessor& processor,
                  std::function<void (bool written)> finished = {}, PackFileChooser chooser = {});

} // namespace MN
