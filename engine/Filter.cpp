/*
 * Builds one convolution filter from the properties. It holds the channel counts, the FFT size N,
 * the IR matrix transformed into partitions, and an output ring of N/2-sample blocks. The filter's
 * jobs read from the engine's shared input buffer. create and updateIR both end by refreshing the
 * job-input record, which is the only view the jobs get of the matrix, input, output and partition
 * count, so it has to follow any change to those.
 */
#include "engine/Filter.h"

#include "engine/FilterEngine.h"
#include "engine/InputDataBuffer.h"

#include <algorithm>
#include <cstdio>

namespace MN
{

void Filter::create (FilterEngine& owner, const PropertiesBase& properties, int serialNumber)
{
    engine = &owner;
    serial = serialNumber;
    logger = owner.getLogger();

    // Each count is clamped to 1 .. maxChannels. hasSameConfiguration later compares the
    // properties as given against these clamped values.
    numInputs = std::clamp (properties.getInputs(), 1, FilterEngine::maxChannels);
    numOutputs = std::clamp (properties.getOutputs(), 1, FilterEngine::maxChannels);
    mode = properties.getMode();
    const int block = properties.getSamplesPerBlock();
    // If the host has not given a block size, 512 is used instead.
    blockSize.store (block > 0 ? block : 512, std::memory_order_relaxed);
    fftSize = FilterEngine::fftSizeFor (properties);
    halfSize = fftSize / 2;

    std::printf ("MN::Filter::create: setting fftsize to %d (%d/%d/%d)\n", fftSize, numInputs, numOutputs, mode);

    invFftSize = 1.0f / static_cast<float> (fftSize);
    // An IR shorter than N is raised to N/2 samples, so a fresh filter has at least one partition.
    if (irLength < fftSize)
        irLength = halfSize;

    // The FFT and the scratch space must exist before the matrix is allocated with fftSize and the
    // output ring is sized from the partition count.
    prepareBuffers();
    irMatrix.allocate (numOutputs, numInputs, irLength, fftSize);
    partitionCount = IrMatrix::partitionsFor (irLength, halfSize);
    sampleRate = properties.getSampleRate();
    inputBuffer = &owner.getInputBuffer();
    outputBuffer.setup (numOutputs, partitionCount, halfSize);
    refreshJobInputs();
}

void Filter::prepareBuffers()
{
    fft.init (fftSize);
    callerScratch.configure (fftSize, numInputs);
}

bool Filter::updateIR (float gain)
{
    const int length = irMatrix.equaliseLengths();
    irLength = length;
    if (! irMatrix.hasCells())
        irMatrix.allocate (numOutputs, numInputs, length, fftSize);
    // The last argument makes the transform diagonal-only in one-to-one mode.
    irMatrix.transform (length, fft, gain, mode == PropertiesBase::oneToOne);

    const int newPartitions = IrMatrix::partitionsFor (length, halfSize);
    bool changed = false;
    // When the partition count is unchanged and the partner filter has the same IR length, the
    // output ring keeps its layout. Only the job inputs are refreshed, and false is returned.
    if (newPartitions == partitionCount)
    {
        if (partner != nullptr && partner->irLength == length)
        {
            refreshJobInputs();
            return false;
        }
    }
    else
    {
        partitionCount = newPartitions;
        changed = true;
    }
    // Otherwise the ring is rebuilt. The result is true only when the partition count changed,
    // which is what tells FilterMT to restart its workers.
    outputBuffer.setup (numOutputs, partitionCount, halfSize);
    refreshJobInputs();
    return changed;
}

void Filter::release()
{
    outputBuffer.release();
    callerScratch.release();
    fft.release();
}

bool Filter::hasSameConfiguration (const PropertiesBase& properties) const
{
    return properties.getSamplesPerBlock() == getBlockSize()
        && properties.getInputs() == numInputs
        && properties.getOutputs() == numOutputs
        && properties.getFftSize() == fftSize;
}

void Filter::startJobsFromEmptyRing() noexcept
{
    jobInputs.startFromEmpty = true;
    // refreshJobInputs clears this flag again, so it holds only for the jobs of the dispatch that
    // follows.
    startJobs();
}

void Filter::transformInputs (InputDataBuffer& inputs) noexcept
{
    inputs.transformWindows (fft);
}

void Filter::readBlock (float* const* outputs, int numOutputsGiven, int n, float gain) noexcept
{
    outputBuffer.readBlock (outputs, numOutputsGiven, n, gain);
}

void Filter::readCrossfade (float* const* outputs, int numOutputsGiven, int n, const Filter& outgoing,
                            int fadePosition, int fadeLength, float gain) noexcept
{
    // The outgoing filter's own ring supplies the other side of the fade.
    outputBuffer.readCrossfade (outputs, numOutputsGiven, n, outgoing.outputBuffer, fadePosition, fadeLength, gain);
}

void Filter::refreshJobInputs() noexcept
{
    jobInputs.matrix = &irMatrix;
    jobInputs.input = inputBuffer;
    jobInputs.output = &outputBuffer;
    jobInputs.numInputs = numInputs;
    jobInputs.partitions = partitionCount;
    jobInputs.oneToOne = mode == PropertiesBase::oneToOne;
    jobInputs.scale = invFftSize;
    // Every job-input refresh starts in the normal, non-empty state.
    jobInputs.startFromEmpty = false;
}

} // namespace MN
