// The IR info group: the figures it shows for a file's description lines,
// with and without resampling, and after a clear.

#include "editor/IrInfoPanel.h"

#include <gtest/gtest.h>

namespace
{

juce::String textOf (juce::Component& panel, const juce::String& id)
{
    auto* child = panel.findChildWithID (id);
    if (auto* label = dynamic_cast<juce::Label*> (child))
        return label->getText();
    if (auto* text = dynamic_cast<juce::TextEditor*> (child))
        return text->getText();
    return "<none>";
}

TEST (IrInfoPanel, ShowsAFilesFiguresAndTheRateItPlaysAt)
{
    // One file's five description lines (format, encoding, "samples: N", "Fs: R", channels) and
    // the text each row should then show, spaces included.
    struct Case
    {
        const char* what;
        juce::StringArray lines;
        int hostRate;
        bool resampling;
        const char* description;
        const char* rate;
        const char* channels;
    };
    // The description gains ", played at 48000 Hz" only when the file's rate differs from a known
    // host rate and resampling is on; an equal rate, resampling off, or a host rate of 0 leave it
    // as the first two lines.
    const Case cases[] = {
        { "at the host's rate", { "WAV (Microsoft)", "32 bit float", "samples: 1000", "Fs: 48000", "2 channels" }, 48000, true,
          "WAV (Microsoft)\n32 bit float", " 48000", "2 " },
        { "resampled", { "WAV (Microsoft)", "32 bit float", "samples: 1000", "Fs: 44100", "mono" }, 48000, true,
          "WAV (Microsoft)\n32 bit float, played at 48000 Hz", " 44100", "mono" },
        { "another rate, resampling off", { "WAV (Microsoft)", "32 bit float", "samples: 1000", "Fs: 44100", "mono" }, 48000, false,
          "WAV (Microsoft)\n32 bit float", " 44100", "mono" },
        { "no host rate yet", { "SOFA GeneralFIR", "2 inputs x 2 outputs", "samples: 256", "Fs: 44100", "2 channels" }, 0, true,
          "SOFA GeneralFIR\n2 inputs x 2 outputs", " 44100", "2 " },
    };
    for (const auto& c : cases)
    {
        MN::IrInfoPanel panel;
        panel.showFile (c.lines, c.hostRate, c.resampling);
        EXPECT_EQ (textOf (panel, "FileInfoLabel"), c.description) << c.what;
        // The size row shows what follows the last colon of the third line, with its leading
        // space: "samples: 1000" gives " 1000".
        EXPECT_EQ (textOf (panel, "FileSizeText"), c.lines[2].fromLastOccurrenceOf (":", false, false)) << c.what;
        EXPECT_EQ (textOf (panel, "FileFsText"), c.rate) << c.what;
        EXPECT_EQ (textOf (panel, "FileChnlsText"), c.channels) << c.what;

        // Fewer than five lines (a file that could not be read) leave it as it is; a clear zeroes it.
        panel.showFile ({ "WAV" }, c.hostRate, c.resampling);
        EXPECT_EQ (textOf (panel, "FileInfoLabel"), c.description) << c.what;
        panel.showIrLength (2048);
        EXPECT_EQ (textOf (panel, "UserIrSamples"), "2048");
        panel.clear();
        // A clear sets each of the four figures to "0" and the description to a single space.
        for (const char* id : { "FileSizeText", "FileFsText", "FileChnlsText", "UserIrSamples" })
            EXPECT_EQ (textOf (panel, id), "0") << id;
        EXPECT_EQ (textOf (panel, "FileInfoLabel"), " ");
    }
}

TEST (IrInfoPanel, ItsRowsFitTheHeightItAsksFor)
{
    MN::IrInfoPanel panel;
    // The width is arbitrary; the height is the one the panel asks for.
    panel.setSize (140, MN::IrInfoPanel::neededHeight());
    for (auto* child : panel.getChildren())
        EXPECT_TRUE (panel.getLocalBounds().contains (child->getBounds())) << child->getComponentID();
    // The last row, the IR length, ends 15 pixels above the panel's bottom edge.
    EXPECT_EQ (panel.findChildWithID ("UserIrSamples")->getBottom() + 15, panel.getHeight());
}

} // namespace
