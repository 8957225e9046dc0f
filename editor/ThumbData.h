#pragma once

#include <cstddef>
#include <vector>

namespace MN
{

/** A waveform thumbnail: one point per pixel of a cell's width. */
class ThumbData
{
public:
    /** Zeroed points, n of them; they are no longer ready. */
    void resize (int n);
    void clear() noexcept;

    /** Reduces numSamples samples to the points, each scaled by scale. With no
        more samples than points, one sample per point (the rest stay zero);
        otherwise point i is the larger-magnitude extreme of the block
        [i*f, i*f + f), f = numSamples / points, a tie giving the minimum. A
        block is used only while it ends before the last sample. */
    void build (const float* samples, int numSamples, float scale) noexcept;

    int size() const noexcept { return static_cast<int> (points.size()); }
    float operator[] (int i) const noexcept { return points[static_cast<std::size_t> (i)]; }

    bool ready = false;
    /** The extremes of the points after a build. */
    float minSample = 0.0f;
    float maxSample = 0.0f;

private:
    std::vector<float> points;
};

} // namespace MN
