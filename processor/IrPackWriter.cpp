/*
 * Saves the matrix that plays as one file. The playing filter's IRs are copied in one read and
 * given a sample rate. writeIrPack then writes that copy with the chosen layout and format. The
 * path and error fields are refreshed from the result, and the outcome is logged along with any
 * silent diagonal cells or clipped samples.
 */
#include "processor/IrPackWriter.h"

#include "processor/MNAudioProcessor.h"

namespace MN
{

bool IrPackWriter::write (PackLayout layout)
{
    auto& engine = processor->getFilterEngine();
    // Before the host gives a rate there is none to write; the filters' own stands in.
    int sampleRate = (int) processor->getSampleRate();
    PackMatrix matrix;
    engine.readPlayingFilter ([&] (const FilterMT& playing) {
        // The host rate wins when it is set; with host 0 and a filter at 44100, 44100 is written.
        matrix = PackMatrix::fromFilter (playing, sampleRate > 0 ? sampleRate : playing.getSampleRate());
    });
    // When neither the host nor the filter has a rate, 48000 is written.
    if (matrix.sampleRate <= 0)
        matrix.sampleRate = 48000;

    extension = PackFormat::extensionFor (format);
    const auto result = writeIrPack (matrix, layout, format, path.toStdString());
    // The path is replaced with the one the writer reports, so callers see the name actually used.
    path = juce::String (result.path);

    const auto& logger = processor->getLogger();
    auto log = [&logger] (const juce::String& line) {
        // Without a logger the lines are dropped; the result is unchanged.
        if (logger != nullptr)
            logger->logMessage (line);
    };
    if (! result.written)
    {
        errorMessage = juce::String (result.error);
        log ("IR pack not saved: " + path + ": " + errorMessage);
        return false;
    }
    // Cleared, so a message from an earlier failure does not linger after a success.
    errorMessage.clear();
    log ("IR pack saved: " + path + " (" + juce::String (layout == PackLayout::multi ? "Multi" : "One-to-One") + ", "
         + juce::String (matrix.outputs) + " x " + juce::String (matrix.inputs) + ", " + juce::String (matrix.irLength) + " samples)");
    if (result.missingDiagonalCells > 0)
        log ("IR pack: " + juce::String (result.missingDiagonalCells)
             + " diagonal cells past the matrix's inputs were written as silence.");
    if (result.clippedSamples > 0)
        log ("IR pack: " + juce::String (result.clippedSamples) + " samples clipped at full scale.");
    return true;
}

} // namespace MN
