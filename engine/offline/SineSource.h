#pragma once

namespace MN
{

/** A sine test signal, the same on every channel, that carries its phase from
    block to block. Computed in single precision; the phase is never wrapped,
    so very long runs drift as the float phase loses resolution. */
class SineSource
{
public:
    static constexpr float twoPi = 6.2831855f;

    void setFrequency (float hz) noexcept { frequency = hz; }
    float getFrequency() const noexcept { return frequency; }
    float getPhase() const noexcept { return phase; }
    void resetPhase() noexcept { phase = 0.0f; }

    /** Writes blockSize samples into each of numChannels channels and advances
        the phase by one block. */
    void fill (float* const* channels, int numChannels, int blockSize, int sampleRate) noexcept;

private:
    float frequency = 1000.0f;
    float phase = 0.0f;
};

} // namespace MN
