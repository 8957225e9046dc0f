#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace MN::test
{

/** Points HOME (and so the folder the log files go to) at a
    fresh temporary folder, and removes it again, so tests never write into the
    user's folders. Create it before anything asks JUCE for a special folder. */
class PrivateHome
{
public:
    PrivateHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("vevidove-test-home", "", false))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_STATE_HOME");
    }

    ~PrivateHome() { folder.deleteRecursively(); }

    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;
};

} // namespace MN::test
