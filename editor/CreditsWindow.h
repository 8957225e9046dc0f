#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace MN
{

/** The credits over parent: the logo, build, the libraries with their
    versions read at run time (libraries: "the X library 1.2 and Y"), the
    credits and a disclaimer. "OK" closes it;
    "Benchmark" closes it and calls startBenchmark (its caller makes sure that
    is still safe). Returns at once (no modal loop) with the window, which
    deletes itself when closed. */
juce::AlertWindow* showCredits (juce::Component& parent, const juce::Image& logo, const juce::String& libraries,
                                std::function<void()> startBenchmark);

} // namespace MN
