#pragma once

#include <juce_core/juce_core.h>

namespace MN
{

/** "build " + (year - 2013) + "." + day of the year (from 0), local date. */
inline juce::String buildText (const juce::Time& when = juce::Time::getCurrentTime())
{
    return "build " + juce::String (when.getYear() - 2013) + "." + juce::String (when.getDayOfYear());
}

} // namespace MN
