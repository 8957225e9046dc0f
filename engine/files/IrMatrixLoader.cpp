#include "engine/files/IrMatrixLoader.h"

#include "engine/convolution/FilterEngine.h"
#include "engine/convolution/IrMatrix.h"
#include "engine/kit/SoundFile.h"

#include <algorithm>
#include <climits>

namespace MN
{
namespace
{
    /** Copies frames [first, first + length) of one channel of an interleaved buffer into a cell. */
    void fillCell (IrMatrixCell& cell, const SoundFile& file, int channel, int first, int length, const std::string& path)
    {
        const int channels = file.info.channels;
        const float* interleaved = file.getBuffer().data;

        if (cell.samples.size != length)
            cell.samples.resize (length);
        for (int i = 0; i < length; ++i)
            cell.samples.data[i] = interleaved[(size_t) (first + i) * (size_t) channels + (size_t) channel];

        cell.name = path;
        cell.loaded = true;
    }

    std::string describeShortfall (const char* what, int has, int needs)
    {
        return std::string ("the file has ") + std::to_string (has) + " " + what + ", the layout needs "
             + std::to_string (needs);
    }
}

LoadResult loadMatrixFromFile (IrMatrix& matrix, const std::string& path, bool multiLayout, int inputs, int outputs)
{
    const auto refuse = [&path] (const std::string& why) { return LoadResult::refused (path + ": " + why); };

    if (inputs < 0)
        inputs = matrix.getCols();
    if (outputs < 0)
        outputs = matrix.getRows();
    if (inputs == 0 || outputs == 0 || inputs > matrix.getCols() || outputs > matrix.getRows())
        return refuse ("the matrix holds " + std::to_string (matrix.getRows()) + " x " + std::to_string (matrix.getCols())
                       + " cells, not " + std::to_string (outputs) + " x " + std::to_string (inputs));

    SoundFile file;
    if (file.open (path, SFM_READ) == nullptr)
        return refuse ("cannot open the file");

    const int channels = file.info.channels;
    if (file.info.frames <= 0)
        return refuse ("the file holds no samples");
    if (file.info.frames > INT_MAX / std::max (1, channels))
        return refuse ("the file is too long");

    const int frames = (int) file.info.frames;
    const bool diagonalFromChannels = ! multiLayout && channels > 1;
    const int channelsNeeded = diagonalFromChannels || multiLayout ? outputs : 1;
    if (channels < channelsNeeded)
        return refuse (describeShortfall ("channels", channels, channelsNeeded));

    const int irsPerChannel = diagonalFromChannels ? 1 : inputs;
    const int irLength = frames / irsPerChannel;
    if (irLength < 1)
        return refuse (describeShortfall ("frames", frames, irsPerChannel));

    if (file.readAll() < frames)
        return refuse ("cannot read the file");

    if (multiLayout)
    {
        for (int o = 0; o < outputs; ++o)
            for (int i = 0; i < inputs; ++i)
                fillCell (*matrix.cell (o, i), file, o, i * irLength, irLength, path);
    }
    else
    {
        // Outputs past the inputs have no diagonal cell: they stay silent.
        const int diagonal = std::min (outputs, inputs);
        for (int k = 0; k < diagonal; ++k)
            fillCell (*matrix.cell (k, k), file, diagonalFromChannels ? k : 0, diagonalFromChannels ? 0 : k * irLength,
                      irLength, path);
    }

    matrix.updateRange();
    return LoadResult::loaded (0, irLength);
}

LoadResult loadNewMatrix (FilterEngine& engine, const std::string& path, int inputs, int outputs)
{
    const auto log = [&engine] (const std::string& line) {
        if (const auto& logger = engine.getLogger())
            logger->logMessage (line);
    };

    const int64_t samplesAtStart = engine.getTotalSamples();
    LoadResult result = engine.editStandby ([&] (FilterMT& standby) {
        auto load = loadMatrixFromFile (standby.getIrMatrix(), path, standby.getMode() == PropertiesBase::multi, inputs, outputs);
        if (load.isLoaded())
            standby.fileName = path;
        return load;
    });

    if (result.isBusy())
    {
        log ("Cannot load new matrix. Filter change in progress.");
        result.reason = path + ": not loaded, " + result.reason;
    }
    else if (! result.isLoaded())
    {
        log ("Matrix file not loaded: " + result.reason + ".");
    }
    else
    {
        log ("matrix loaded in " + std::to_string (engine.getTotalSamples() - samplesAtStart) + "/1024 blocks from "
             + std::to_string (samplesAtStart) + " sample");
    }
    return result;
}

} // namespace MN
