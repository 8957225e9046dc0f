/*
 * Builds and lays out the IR info group: a two-line description over four rows of a label and a
 * figure, filled from a file's description lines or from an IR length. The figures are read-only
 * text editors. neededHeight and resized use the same layout constants, so the height reported is
 * the height resized fills.
 */
#include "editor/IrInfoPanel.h"

#include "editor/EditorLayout.h"

namespace MN
{

namespace
{
using L = EditorLayout;

// Sets id, name and text without a change notification, then adds the label to the panel, visible.
void setUpLabel (juce::Component& panel, juce::Label& label, const juce::String& id, const juce::String& name, const juce::String& text)
{
    label.setComponentID (id);
    label.setName (name);
    label.setText (text, juce::dontSendNotification);
    panel.addAndMakeVisible (label);
}

// Figures are read-only and right-aligned, so their numbers line up on the right.
void setUpFigure (juce::Component& panel, juce::TextEditor& text, const juce::String& id, const juce::String& name)
{
    text.setComponentID (id);
    text.setName (name);
    text.setReadOnly (true);
    text.setJustification (juce::Justification::right);
    panel.addAndMakeVisible (text);
}
} // namespace

IrInfoPanel::IrInfoPanel() : juce::GroupComponent ("IrInfo", "IR info")
{
    setComponentID ("IrInfoGroup");
    setUpLabel (*this, descriptionLabel, "FileInfoLabel", "IR properties", "No IR loaded...");
    descriptionLabel.setJustificationType (juce::Justification::topLeft);
    setUpLabel (*this, samplesLabel, "FileSizeLabel", "FileSizeL", "Samples:");
    setUpLabel (*this, rateLabel, "FileFsLabel", "FileFsL", "Fs [Hz]:");
    setUpLabel (*this, channelsLabel, "FileChnlsLabel", "FileChnlsL", "Channels:");
    setUpFigure (*this, samplesText, "FileSizeText", "FileSizeT");
    setUpFigure (*this, rateText, "FileFsText", "FileFsT");
    setUpFigure (*this, channelsText, "FileChnlsText", "FileChnlsT");
    setUpLabel (*this, irLengthLabel, "IrSizeLabel", "IrLenL", "IR size:");
    setUpFigure (*this, irLengthText, "UserIrSamples", "IrLenT");
    // Accepts only digits, at most 10 of them.
    irLengthText.setInputRestrictions (10, "0123456789");
}

// Mirrors resized: the two description rows, the drop before the figures, three steps between the
// four figure rows, and the last row's own height.
int IrInfoPanel::neededHeight() noexcept
{
    return L::groupFirstRow + 2 * L::infoRowHeight + L::infoFiguresDrop + 3 * L::infoRowStep + L::infoRowHeight
         + L::groupBottomMargin;
}

void IrInfoPanel::resized()
{
    // Rows start below the title; the description takes two.
    const int left = L::infoRowInset;
    int y = L::groupFirstRow;
    descriptionLabel.setBounds (left, y, getWidth() - 2 * left, 2 * L::infoRowHeight);
    y += 2 * L::infoRowHeight + L::infoFiguresDrop;
    // Each pair shares a row: the label sits at the inset and the figure infoValueOffset further
    // right, both the same width.
    for (auto [label, figure] : { std::pair { &samplesLabel, &samplesText }, std::pair { &rateLabel, &rateText },
                                  std::pair { &channelsLabel, &channelsText }, std::pair { &irLengthLabel, &irLengthText } })
    {
        label->setBounds (left, y, L::infoCellWidth, L::infoRowHeight);
        figure->setBounds (left + L::infoValueOffset, y, L::infoCellWidth, L::infoRowHeight);
        y += L::infoRowStep;
    }
}

void IrInfoPanel::showFile (const juce::StringArray& lines, int hostRate, bool resampling)
{
    // With fewer than five lines, everything stays as shown.
    if (lines.size() < 5)
        return;
    const auto fileRate = lines[3].fromLastOccurrenceOf (":", false, false);
    // A file at another rate plays resampled: both rates show.
    const bool resampled = hostRate > 0 && fileRate.getIntValue() != hostRate && resampling;
    descriptionLabel.setText (lines[0] + "\n" + lines[1] + (resampled ? ", played at " + juce::String (hostRate) + " Hz" : juce::String()),
                              juce::dontSendNotification);
    samplesText.setText (lines[2].fromLastOccurrenceOf (":", false, false), false);
    rateText.setText (fileRate, false);
    // The count is the text before the first 'c': "2 channels" gives "2 ", and a line without any
    // 'c' is shown whole.
    const int c = lines[4].indexOfChar ('c');
    channelsText.setText (c >= 0 ? lines[4].substring (0, c) : lines[4], false);
}

void IrInfoPanel::clear()
{
    descriptionLabel.setText (" ", juce::dontSendNotification);
    for (auto* text : { &samplesText, &rateText, &channelsText, &irLengthText })
        text->setText ("0", false);
}

void IrInfoPanel::showIrLength (int samples)
{
    // Passing true sends the text editor's change message to its listeners, which the other
    // figures' updates do not.
    irLengthText.setText (juce::String (samples), true);
}

void IrInfoPanel::setIrLengthPlaceholder (int samples)
{
    // Shown only while the field is empty, in white.
    irLengthText.setTextToShowWhenEmpty (juce::String (samples), juce::Colours::white);
}

} // namespace MN
