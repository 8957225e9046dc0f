#pragma once

#include <cstddef>
#include <vector>

namespace MN
{

/** A whole matrix of IRs of one length at one rate, decoded from a file
    before it goes into the cells: cell (o, i) is IR from input i to output o. */
struct MatrixSamples
{
    int outputs = 0;
    int inputs = 0;
    int irLength = 0;
    int sampleRate = 0;
    std::vector<float> samples; // [(o * inputs + i) * irLength + n]

    float* cell (int o, int i) noexcept { return samples.data() + offset (o, i); }
    const float* cell (int o, int i) const noexcept { return samples.data() + offset (o, i); }

private:
    size_t offset (int o, int i) const noexcept
    {
        return (static_cast<size_t> (o) * static_cast<size_t> (inputs) + static_cast<size_t> (i)) * static_cast<size_t> (irLength);
    }
};

} // namespace MN
