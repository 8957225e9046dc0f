#pragma once

#include "processor/EditorModel.h"

class MNAudioProcessor;

namespace MN
{

/** The editor model of one processor, over its filter engine. */
class ProcessorEditorModel final : public EditorModel
{
public:
    explicit ProcessorEditorModel (MNAudioProcessor& owner) noexcept : processor (owner) {}

    bool readMatrix (int serial, const std::function<void (const MatrixReading&)>& reader) override;
    int getHeardSerial() override;
    bool summarize (int serial, FilterSummary& summary) override;
    int getPlayingStatus() const noexcept override;
    bool acceptsCellEdits() override;
    CellEdit loadCell (const juce::String& path, int row, int col) override;
    CellEdit copyCell (int sourceRow, int sourceCol, int row, int col) override;
    bool isMonoSoundFile (const juce::String& path) const override;
    double getHostSampleRate() const override;
    EditorNotifier& getNotifier() noexcept override;

private:
    MNAudioProcessor& processor;
};

} // namespace MN
