#pragma once

#include "engine/files/IrPackFile.h"

#include <juce_core/juce_core.h>

class MNAudioProcessor;

namespace MN
{

/** Saves the matrix that plays as one sound file; made for one save.

    The IRs are copied from the playing filter in one go, with edits held off,
    so a filter swap during the save never mixes two matrices. The file is
    written beside the target and renamed when complete. */
class IrPackWriter
{
public:
    explicit IrPackWriter (MNAudioProcessor& source) : processor (&source) {}

    /** Message thread. True when the file was written completely; otherwise
        errorMessage says why and no file was left behind. */
    bool writeMulti() { return write (PackLayout::multi); }
    bool writeOneToOne() { return write (PackLayout::oneToOne); }

    MNAudioProcessor* processor = nullptr;
    /** The file to write; the extension is added unless the path contains it. */
    juce::String path;
    juce::String extension;
    juce::String errorMessage;
    /** libsndfile's code: container bits ORed with sample-type bits. */
    int format = 0;

private:
    bool write (PackLayout layout);
};

} // namespace MN
