#pragma once

namespace MN
{

/** The settings the engine reads when it builds filters.

    The plug-in implements this on top of its parameters and saved state; the
    offline runner and the tests use plain implementations. Any thread may read;
    the engine only reads while the owner keeps the audio thread out of a rebuild.
*/
class PropertiesBase
{
public:
    enum Mode : int { mono = 0, multi = 1, oneToOne = 2 };

    virtual ~PropertiesBase() = default;

    virtual int getInputs() const = 0;
    virtual int getOutputs() const = 0;
    virtual int getFftSize() const = 0;
    virtual int getNumOutputs() const { return getOutputs(); }
    virtual int getSamplesPerBlock() const = 0;
    virtual int getSampleRate() const = 0;
    virtual int getMode() const = 0;
    virtual bool getZeroLatency() const = 0;

    /** Selects the FFT size n (or the nearest larger choice); false when n is too small. */
    virtual bool setFftSize (int n) = 0;
};

} // namespace MN
