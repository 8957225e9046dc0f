/*
 * Keeps each input's sliding window of N samples and two spectrum sets. write fills the window
 * until it is full; beginTransforms flips the spectrum set and rewinds to the middle; the next
 * write first slides the newest half to the front.
 */
#include "engine/convolution/InputDataBuffer.h"

#include "engine/kit/RealFft.h"
#include "engine/kit/VectorOps.h"

namespace MN
{

void InputDataBuffer::resize (int newRows, int newCols)
{
    ArrayOfArrays<float>::resize (newRows, newCols);
    writePos = 0;
    full = false;
    for (auto& set : spectra)
        set.resize (rows, cols / 2);
    newest = 0;
    shiftPending = false;
}

void InputDataBuffer::clear() noexcept
{
    ArrayOfArrays<float>::clear();
    for (auto& set : spectra)
        set.zeroAll();
    writePos = 0;
    full = false;
    shiftPending = false;
}

void InputDataBuffer::write (const float* const* channels, int numChannels, int n) noexcept
{
    full = false;
    const int half = cols / 2;
    for (int r = 0; r < rows; ++r)
    {
        if (shiftPending)
            copyWithinRow (r, half, 0, half);
        const float* source = (r < numChannels && channels != nullptr) ? channels[r] : nullptr;
        if (source != nullptr)
            copyIntoRow (r, source, n, writePos);
        else
            Vec::zero (row (r) + writePos, n);
    }
    shiftPending = false;
    writePos += n;
    // Example: N = 8 and writePos = 4 after a transform. A write of 4 slides the back half
    // forward, fills 4 to 8, marks the window full and wraps to 0.
    if (writePos >= cols)
    {
        full = true;
        writePos = 0;
    }
}

void InputDataBuffer::transformWindows (const RealFft& fft) noexcept
{
    beginTransforms();
    for (int r = 0; r < rows; ++r)
        transformWindow (r, fft);
}

void InputDataBuffer::beginTransforms() noexcept
{
    // The other set stays readable as previousSpectrum.
    newest = 1 - newest;
    writePos = cols / 2;
    full = false;
    shiftPending = true;
}

} // namespace MN
