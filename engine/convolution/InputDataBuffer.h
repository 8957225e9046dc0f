#pragma once

#include "engine/kit/ArrayOfArrays.h"
#include "engine/kit/RealFft.h"
#include "engine/kit/Spectrum.h"

namespace MN
{

/** The sliding input windows shared by both filters of a pair, and their spectra.

    Row i holds the last N samples of input i: the previous half period in the
    first half, the current period in the second. The engine writes host samples
    at writePos; a period is complete when writePos reaches N. */
class InputDataBuffer : public ArrayOfArrays<float>
{
public:
    /** Loading or message thread; allocates. rows = inputs, cols = N. */
    void resize (int newRows, int newCols) override;
    /** Zeroes the windows and rewinds to the start of a window. */
    void clear() noexcept override;

    /** Audio thread, wait-free. Writes n samples of every row; rows beyond
        numChannels, or with a null pointer, get silence. n must not cross the
        end of the window (see samplesToWindowEnd). The first write after a
        transform moves the newest half to the front, so the transforms may
        run on other threads until then. */
    void write (const float* const* channels, int numChannels, int n) noexcept;

    /** Audio thread, wait-free: transforms every window into its spectrum
        (beginTransforms, then transformWindow for every row). */
    void transformWindows (const RealFft& fft) noexcept;
    /** Audio thread, wait-free: a complete window's spectra are written next. */
    void beginTransforms() noexcept;
    /** Any thread, wait-free, between beginTransforms and the next write: row
        r's window into its spectrum. Rows are independent of each other. */
    void transformWindow (int r, const RealFft& fft) noexcept { fft.forward (row (r), spectra[newest].item (r)); }
    /** The last complete period of input `r` (T samples), between a transform
        and the next write. */
    const float* newestPeriod (int r) const noexcept { return shiftPending ? row (r) + cols / 2 : row (r); }

    int samplesToWindowEnd() const noexcept { return cols - writePos; }
    void setWritePosition (int position) noexcept { writePos = position; }
    int getWritePosition() const noexcept { return writePos; }
    bool isFull() const noexcept { return full; }

    /** The newest period's spectrum of input `row`. */
    const float* spectrum (int row) const noexcept { return spectra[newest].item (row); }
    /** The period before's: its products with the later partitions are added
        during the following period, so it is kept until the next transform. */
    const float* previousSpectrum (int row) const noexcept { return spectra[1 - newest].item (row); }
    SpectrumLayout getLayout() const noexcept { return spectra[0].getLayout(); }
    size_t dataBytes() const noexcept { return ArrayOfArrays<float>::dataBytes() + spectra[0].dataBytes() + spectra[1].dataBytes(); }

private:
    int writePos = 0;
    bool full = false;
    SpectrumArray spectra[2];
    int newest = 0;
    bool shiftPending = false; // the newest half still waits at the back of every row
};

} // namespace MN
