#pragma once

#include "engine/convolution/FilterEngine.h"
#include "engine/kit/LogSink.h"
#include "engine/convolution/PropertiesBase.h"
#include "engine/offline/RunnerProperties.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MN::Test
{

/** The offline run's settings with the engine tests' defaults (FFT 2048, blocks
    of 1024); any FFT size may be set. */
struct TestProperties : RunnerProperties
{
    TestProperties()
    {
        fftSize = 2048;
        samplesPerBlock = 1024;
    }

    bool setFftSize (int n) override
    {
        fftSize = n;
        return true;
    }
};

class CollectingLog : public LogSink
{
public:
    void logMessage (const std::string& line) override;
    std::vector<std::string> getLines();

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

using Signal = std::vector<std::vector<float>>;        // [channel][sample]
using IrSet = std::vector<std::vector<std::vector<float>>>; // [output][input][sample]; empty = unloaded

Signal makeNoise (int channels, int samples, uint32_t seed);
Signal makeSilence (int channels, int samples);
/** Noise with an exponential decay, like a room. */
std::vector<float> makeIr (int length, uint32_t seed);
/** Every cell of a K x M matrix gets its own IR; cells where (o + i) % skipEvery
    == skipEvery - 1 stay unloaded when skipEvery > 0. */
IrSet makeIrSet (int outputs, int inputs, int length, uint32_t seed, int skipEvery = 0);

/** Writes the matrix into the standby and publishes it. */
bool loadMatrix (FilterEngine& engine, const IrSet& irs);
/** Runs silent blocks until a published change has been taken over and its crossfade heard. */
void settleChange (FilterEngine& engine, int inputs, int outputs, int block);

/** Processes the signal in blocks whose lengths cycle through pattern. */
Signal runEngine (FilterEngine& engine, const Signal& input, int outputs, const std::vector<int>& pattern, bool inPlace = false);

/** Double-precision direct convolution: out[o][t] = sum_i sum_j h[o][i][j] * in[i][t - delay - j],
    computed for t >= from (earlier samples are 0). */
Signal referenceConvolution (const Signal& input, const IrSet& irs, int outputs, int delay, bool oneToOne, int from = 0);

/** max |actual - expected| over t >= from, divided by the peak of expected. */
double relativeError (const Signal& actual, const Signal& expected, int from = 0);
float peak (const Signal& signal, int from = 0, int to = -1);

/** Names of this process's threads (from /proc). */
std::vector<std::string> threadNames();
int countThreadsNamed (const std::string& prefix);
/** Polls (up to two seconds) until countThreadsNamed (prefix) == expected, since
    a joined thread may linger briefly in /proc; returns the last count. */
int waitForThreadCount (const std::string& prefix, int expected);

} // namespace MN::Test

namespace MN::Test
{

/** While alive, the process's FFT plans are measured on a thread of their own
    whenever a size waits, as beside a load on a machine with no wisdom yet, so
    loads meanwhile swap estimated plans for measured ones. Make it before
    anything plans an FFT: the process then starts from an empty cache folder. */
class MeasuringPlansBeside
{
public:
    MeasuringPlansBeside();
    ~MeasuringPlansBeside();
    MeasuringPlansBeside (const MeasuringPlansBeside&) = delete;
    MeasuringPlansBeside& operator= (const MeasuringPlansBeside&) = delete;

private:
    std::string cacheFolder;
    std::atomic<bool> stop { false };
    std::thread thread;
};

/** An engine built for one configuration, with helpers to load and run it. */
struct EngineRig
{
    EngineRig (int inputs, int outputs, int fftSize, int block, int mode = PropertiesBase::multi)
    {
        properties.inputs = inputs;
        properties.outputs = outputs;
        properties.fftSize = fftSize;
        properties.samplesPerBlock = block;
        properties.mode = mode;
        engine.rebuild (EngineSettings::from (properties), MatrixOnRebuild::drop);
    }

    /** Loads and waits (with silent blocks) until the matrix is the only one heard. */
    void load (const IrSet& irs)
    {
        loadMatrix (engine, irs);
        settleChange (engine, properties.inputs, properties.outputs, properties.fftSize / 2);
    }

    Signal run (const Signal& input, const std::vector<int>& pattern, bool inPlace = false)
    {
        return runEngine (engine, input, properties.outputs, pattern, inPlace);
    }

    TestProperties properties;
    FilterEngine engine;
};

} // namespace MN::Test
