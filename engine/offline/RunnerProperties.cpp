/*
 * Rounds a requested FFT size up to the nearest of the offered sizes.
 */
#include "engine/offline/RunnerProperties.h"

namespace MN
{

bool RunnerProperties::setFftSize (int n)
{
    // The list ascends, so the first fit is the smallest: 1500 takes 2048.
    for (int size : fftSizes)
        if (size >= n)
        {
            fftSize = size;
            return true;
        }
    return false;
}

} // namespace MN
