#include "processor/ProcessorEditorModel.h"

#include "engine/kit/SoundFile.h"
#include "processor/MNAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace MN
{

namespace
{
class FilterMatrixReading final : public MatrixReading
{
public:
    explicit FilterMatrixReading (const FilterMT& readFilter) noexcept : filter (readFilter), matrix (readFilter.getIrMatrix()) {}

    int getRows() const noexcept override { return matrix.getRows(); }
    int getCols() const noexcept override { return matrix.getCols(); }
    float getPeak() const noexcept override { return std::max (std::abs (matrix.maxSample), std::abs (matrix.minSample)); }
    int getSerial() const noexcept override { return filter.getSerial(); }

    const float* getSamples (int row, int col, int& numSamples) const noexcept override
    {
        const IrMatrixCell* cell = matrix.cell (row, col);
        numSamples = cell != nullptr ? cell->samples.size : 0;
        return numSamples > 0 ? cell->samples.data : nullptr;
    }

    juce::String getSourcePath (int row, int col) const override
    {
        const IrMatrixCell* cell = matrix.cell (row, col);
        return cell != nullptr ? juce::String::fromUTF8 (cell->name.c_str()) : juce::String();
    }

private:
    const FilterMT& filter;
    const IrMatrix& matrix;
};
} // namespace

bool ProcessorEditorModel::readMatrix (int serial, const std::function<void (const MatrixReading&)>& reader)
{
    bool read = false;
    processor.getFilterEngine().readFilter (serial, [&] (const FilterMT& filter) {
        if (! filter.getIrMatrix().hasCells())
            return;
        reader (FilterMatrixReading (filter));
        read = true;
    });
    return read;
}

int ProcessorEditorModel::getHeardSerial()
{
    auto& engine = processor.getFilterEngine();
    int serial = 0;
    engine.readPlayingFilter ([&] (const FilterMT& active) {
        serial = engine.getNewFilterReady() != 0 ? engine.standbyFilter()->getSerial() : active.getSerial();
    });
    return serial;
}

bool ProcessorEditorModel::summarize (int serial, FilterSummary& summary)
{
    return processor.getFilterEngine().readFilter (serial, [&] (const FilterMT& filter) {
        summary = { filter.getIrLength(), filter.getMode(), juce::String::fromUTF8 (filter.fileName.c_str()) };
    });
}

int ProcessorEditorModel::getPlayingStatus() const noexcept
{
    return processor.getFilterEngine().getActiveStatus();
}

bool ProcessorEditorModel::acceptsCellEdits()
{
    bool mono = false;
    processor.getFilterEngine().readPlayingFilter ([&] (const FilterMT& filter) { mono = filter.getMode() == PropertiesBase::mono; });
    return mono;
}

CellEdit ProcessorEditorModel::loadCell (const juce::String& path, int row, int col)
{
    if (const IrMatrixCell* loaded = processor.getFilterEngine().loadCell (path.toStdString(), row, col))
        return { true, loaded->samples.size };
    return {};
}

CellEdit ProcessorEditorModel::copyCell (int sourceRow, int sourceCol, int row, int col)
{
    if (const IrMatrixCell* copied = processor.getFilterEngine().copyCell (sourceRow, sourceCol, row, col))
        return { true, copied->samples.size };
    return {};
}

bool ProcessorEditorModel::isMonoSoundFile (const juce::String& path) const
{
    SoundFile file;
    if (file.open (path.toStdString(), SFM_READ) == nullptr)
        return false;
    const bool mono = file.isMono();
    file.close();
    return mono;
}

double ProcessorEditorModel::getHostSampleRate() const
{
    return processor.getSampleRate();
}

EditorNotifier& ProcessorEditorModel::getNotifier() noexcept
{
    return processor.getEditorNotifier();
}

} // namespace MN
