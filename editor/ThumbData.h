#pragma once

#include "engine/kit/ArrayOf.h"

namespace MN
{

/** A waveform thumbnail: one point per pixel of a cell's width. */
class ThumbData : public ArrayOf<float>
{
public:
    /** Reallocates when n differs, zeroes the points; they are no longer ready. */
    void resize (int n) override;
    void clear() noexcept;

    /** Reduces numSamples samples to the points, each scaled by scale. With no
        more samples than points, one sample per point (the rest stay zero);
        otherwise point i is the larger-magnitude extreme of the block
        [i*f, i*f + f), f = numSamples / points, a tie giving the minimum. A
        block is used only while it ends before the last sample. */
    void build (const float* samples, int numSamples, float scale) noexcept;

    bool ready = false;
};

} // namespace MN
