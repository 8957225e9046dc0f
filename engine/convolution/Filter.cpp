#include "engine/convolution/Filter.h"

#include "engine/convolution/InputDataBuffer.h"

#include <algorithm>
#include <cstdio>

namespace MN
{

void Filter::create (const EngineSettings& settings, InputDataBuffer& sharedInputs, SharedLog log, int serialNumber)
{
    serial = serialNumber;
    logger = std::move (log);

    numInputs = settings.clampedInputs();
    numOutputs = settings.clampedOutputs();
    mode = settings.mode;
    const int block = settings.samplesPerBlock;
    blockSize.store (block > 0 ? block : EngineSettings::defaultBlockSize, std::memory_order_relaxed);
    fftSize = settings.filterFftSize();
    halfSize = fftSize / 2;

    std::printf ("MN::Filter::create: setting fftsize to %d (%d/%d/%d)\n", fftSize, numInputs, numOutputs, mode);

    invFftSize = 1.0f / static_cast<float> (fftSize);
    // A filter built again starts as a new one would.
    irLength = initialIrLength;
    status.store (0, std::memory_order_relaxed);
    busyCount.store (0, std::memory_order_relaxed);
    if (irLength < fftSize)
        irLength = halfSize;

    prepareBuffers();
    irMatrix.allocate (numOutputs, numInputs, irLength, fftSize);
    partitionCount = IrMatrix::partitionsFor (irLength, halfSize);
    sampleRate = settings.sampleRate;
    inputBuffer = &sharedInputs;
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
    irMatrix.transform (length, fft, gain, mode == PropertiesBase::oneToOne);

    const int newPartitions = IrMatrix::partitionsFor (length, halfSize);
    bool changed = false;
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

void Filter::startJobsFromEmptyRing() noexcept
{
    jobInputs.startFromEmpty = true;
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
    jobInputs.startFromEmpty = false;
}

} // namespace MN
