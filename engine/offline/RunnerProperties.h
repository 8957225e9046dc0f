#pragma once

#include "engine/convolution/PropertiesBase.h"

namespace MN
{

/** The settings of an offline run: the processor's defaults (2 x 2, FFT 1024,
    Multi, no zero latency, 512 samples per block, 48000 Hz) in a plain set that
    belongs to no processor, so building one registers nothing anywhere. */
class RunnerProperties : public PropertiesBase
{
public:
    int getInputs() const override { return inputs; }
    int getOutputs() const override { return outputs; }
    int getFftSize() const override { return fftSize; }
    int getSamplesPerBlock() const override { return samplesPerBlock; }
    int getSampleRate() const override { return sampleRate; }
    int getMode() const override { return mode; }
    bool getZeroLatency() const override { return zeroLatency; }
    /** Takes the smallest offered size of at least n; false when n exceeds them all. */
    bool setFftSize (int n) override;

    static constexpr int fftSizes[] = { 1024, 2048, 4096, 8192 };

    int inputs = 2;
    int outputs = 2;
    int fftSize = 1024;
    int samplesPerBlock = 512;
    int sampleRate = 48000;
    int mode = multi;
    bool zeroLatency = false;
};

} // namespace MN
