#pragma once

#include "engine/convolution/ConvolutionLevel.h"
#include "engine/convolution/EngineSettings.h"
#include "engine/convolution/IrMatrix.h"
#include "engine/kit/LogSink.h"
#include "engine/convolution/OutputDataBuffer.h"
#include "engine/convolution/OutputJob.h"
#include "engine/convolution/PeriodSchedule.h"
#include "engine/convolution/PropertiesBase.h"
#include "engine/kit/RealFft.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace MN
{

class InputDataBuffer;

/** A partitioned overlap-save convolution of M inputs by a K x M matrix of
    IRs, with a delay of N/2 samples.

    Every period of T = N/2 samples the head's K output jobs multiply the
    input spectra by the first partitions of T; a longer IR may be cut by a
    non-uniform plan whose slower levels of larger partitions do their work in
    units spread over the periods they have, as further jobs of each period.

    The filter holds the data and the period's steps; where the output jobs run
    is left to a subclass (FilterMT runs them on worker threads).

    Threading: create, updateIR, prepareBuffers and release run on the message
    or loading thread, and only on a filter the audio thread does not run. The
    "audio thread" functions are wait-free and never allocate. Output jobs run
    on any thread and touch only their own output's row. */
class Filter
{
public:
    enum StatusBits : int
    {
        statusBusy = 1,       // a call arrived while another was running
        statusLongBlock = 2,  // a block longer than N/2 arrived
    };

    /** Samples per IR of a new filter's empty matrix (at least N/2). */
    static constexpr int initialIrLength = 1024;

    Filter() = default;
    virtual ~Filter() = default;
    Filter (const Filter&) = delete;
    Filter& operator= (const Filter&) = delete;

    /** Off the audio thread, allocates: configures for the settings (M, K, mode,
        B, N) and drops the IRs. sharedInputs is the pair's input buffer, already
        sized for the settings; it must outlive the filter's use of it. */
    virtual void create (const EngineSettings& settings, InputDataBuffer& sharedInputs, SharedLog log, int serialNumber);
    /** Loading thread, allocates: equalises and transforms the matrix. True when
        the partition count P changed. */
    virtual bool updateIR (float gain);
    virtual void prepareBuffers();
    virtual int getNumThreads() const noexcept { return 1; }
    virtual void release();

    using Deadline = std::chrono::steady_clock::time_point;
    /** No bound on a wait for jobs: every caller but a real-time audio thread. */
    static constexpr Deadline noDeadline = Deadline::max();

    /** Audio thread: returns true when every started output job of this
        filter has finished; may run jobs itself meanwhile; never sleeps or
        locks. It spins on jobs a worker holds until the deadline at most and
        returns false if they still run then. */
    virtual bool waitForJobs (Deadline deadline) noexcept = 0;
    /** Audio thread, wait-free: starts the period's jobs (see beginPeriod). */
    virtual void startJobs() noexcept = 0;
    /** Audio thread, wait-free: as startJobs, but the jobs first empty their
        rings, so the filter starts as if it had heard only silence. */
    void startJobsFromEmptyRing() noexcept;

    /** Audio thread, wait-free: the period's input spectra, on this thread. */
    void transformInputs (InputDataBuffer& inputs) noexcept;
    /** Audio thread, wait-free, at the end of a period, before a dispatch:
        lists one job per input that transforms its window (beginPeriod's
        jobs need them all done first). Returns how many. */
    int beginInputTransforms() noexcept;
    /** Audio thread, wait-free. */
    void readBlock (float* const* outputs, int numOutputs, int n, float gain) noexcept;
    /** Audio thread, wait-free: this filter fades in, partner fades out. */
    void readCrossfade (float* const* outputs, int numOutputs, int n, const Filter& outgoing,
                        int fadePosition, int fadeLength, float gain) noexcept;
    /** Audio thread, wait-free: turns the ring at the end of a period. */
    void advance() noexcept { outputBuffer.advance(); }
    /** Audio thread, wait-free: reads restart at the start of a period. */
    void rewindRead() noexcept { outputBuffer.rewindRead(); }

    /** Any thread, wait-free: job j of the current dispatch: input j's
        transform after beginInputTransforms; otherwise output job j for
        j < K, then the levels' units. */
    void runJob (int j, JobScratch& scratch) noexcept;
    /** Audio thread, wait-free, before a dispatch: hands the newest period to
        the levels and lists the period's jobs; returns how many (K + units). */
    int beginPeriod() noexcept;
    /** Audio thread, wait-free, before a dispatch in the middle of a period,
        `periodFraction` of it heard: lists jobs that do that share of the
        period's work still owed (the deferred level units, then the previous
        period's products with the later partitions), so the block that
        completes the period does not carry it all. lastBeforeCompletion: the
        next block completes the period, so every deferred unit is listed.
        Returns how many jobs (K output jobs, then the units), or 0. */
    int beginTailSlice (double periodFraction, bool lastBeforeCompletion) noexcept;
    /** Audio thread, wait-free: starts the jobs beginTailSlice lists. */
    virtual void startTailSlice (double periodFraction, bool lastBeforeCompletion) noexcept = 0;
    /** Audio thread, wait-free: lists the deferred level units a slice has not
        run (a block completed the period sooner than foreseen). */
    int beginDeferredUnits() noexcept;
    /** Audio thread: runs what beginDeferredUnits lists and waits for it, as
        waitForJobs does; true when nothing is left. */
    virtual bool finishDeferredUnits (Deadline deadline) noexcept = 0;
    bool hasDeferredUnits() const noexcept { return schedule.owesUnits(); }
    /** Audio thread: whether the host's blocks are shorter than the period, so
        a period's level units can wait for the next period's blocks. Set per
        block by the engine. */
    void setSpreadOverBlocks (bool spread) noexcept { spreadOverBlocks = spread; }
    /** Audio thread, between periods: moves the period counter on by the whole
        cycles of every level that fit in `periods`, as a filter that has run
        that long would stand; for tests of installations that run for weeks. */
    void fastForwardPeriods (int64_t periods) noexcept;
    /** Audio thread: the estimated work of the jobs beginPeriod or
        beginTailSlice listed, in PartitionPlan's cost units. */
    double getPeriodWork() const noexcept { return schedule.dispatchWork; }
    /** Audio thread: periods with less work than this (cost units) run on the
        audio thread alone; set per block by the engine. */
    void setInlineWorkLimit (double work) noexcept { inlineWorkLimit = work; }
    double getInlineWorkLimit() const noexcept { return inlineWorkLimit; }
    /** The calling thread's job scratch for the audio thread's share of the jobs. */
    JobScratch& getCallerScratch() noexcept { return callerScratch; }
    /** Audio thread: after the period's jobs are done. */
    void jobsFinished() noexcept { jobInputs.startFromEmpty = false; }

    void setStatusBit (int bit) noexcept { status.fetch_or (bit, std::memory_order_relaxed); }
    void countBusyCall() noexcept { busyCount.fetch_add (1, std::memory_order_relaxed); }
    int getStatus() const noexcept { return status.load (std::memory_order_relaxed); }
    int getBusyCount() const noexcept { return busyCount.load (std::memory_order_relaxed); }
    void setBlockSize (int n) noexcept { blockSize.store (n, std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return blockSize.load (std::memory_order_relaxed); }

    IrMatrix& getIrMatrix() noexcept { return irMatrix; }
    const IrMatrix& getIrMatrix() const noexcept { return irMatrix; }
    int getSerial() const noexcept { return serial; }
    int getNumInputs() const noexcept { return numInputs; }
    int getNumOutputs() const noexcept { return numOutputs; }
    int getFftSize() const noexcept { return fftSize; }
    int getHalfSize() const noexcept { return halfSize; }
    int getMode() const noexcept { return mode; }
    int getIrLength() const noexcept { return irLength; }
    /** P = ceil(L / (N/2)), whatever plan cuts the IRs. */
    int getPartitionCount() const noexcept { return partitionCount; }
    const PartitionPlan& getPlan() const noexcept { return plan; }
    int getSampleRate() const noexcept { return sampleRate; }
    bool isReady() const noexcept { return fft.getSize() == fftSize && fftSize > 0; }
    /** Any thread: some cell the mode uses holds an IR, so the output is not
        silent by construction. */
    bool hasAudibleIrs() const noexcept { return audibleIrs.load (std::memory_order_acquire); }
    const OutputDataBuffer& getOutputBuffer() const noexcept { return outputBuffer; }
    /** Bytes of the filter's data: its matrix, output buffers, levels and job scratch. */
    virtual size_t dataBytes() const noexcept;

    void setPartner (Filter* other) noexcept { partner = other; }
    Filter* getPartner() const noexcept { return partner; }

    /** The file of the last whole-matrix load, empty when it failed. */
    std::string fileName;

protected:
    int serial = 1;
    int numInputs = 1;
    int numOutputs = 1;
    int irLength = initialIrLength;
    int fftSize = 2048;
    int halfSize = 1024;
    std::atomic<int> blockSize { 512 };
    int mode = PropertiesBase::multi;
    int sampleRate = 48000;
    float invFftSize = 1.0f / 2048.0f;
    IrMatrix irMatrix;
    RealFft fft;
    InputDataBuffer* inputBuffer = nullptr;
    OutputDataBuffer outputBuffer;
    int partitionCount = 1;
    Filter* partner = nullptr;
    SharedLog logger;
    std::atomic<int> busyCount { 0 };
    std::atomic<int> status { 0 };
    OutputJobInputs jobInputs;
    JobScratch callerScratch;
    PartitionPlan plan;
    bool uniformOnly = false;
    std::atomic<bool> audibleIrs { false };

    /** Audio thread: the inputs are transformed and the period's jobs are
        still to start (a deadline passed in between). */
    bool periodJobsPending() const noexcept { return schedule.periodJobsPending; }
    void setPeriodJobsPending (bool pending) noexcept { schedule.periodJobsPending = pending; }

private:
    void refreshJobInputs() noexcept;
    /** Off the audio thread: levels for the plan, with their buffers, and a
        new schedule for them. */
    void setupLevels();
    PartitionPlan::Shape shapeFor (int length) const noexcept;
    /** The estimated work of the period's level units [from, to). */
    double unitsWork (int from, int to) const noexcept;

    std::vector<std::unique_ptr<ConvolutionLevel>> levels;
    std::vector<ConvolutionLevel*> levelPointers;
    PeriodSchedule schedule;
    double productWork = 0.0;             // one partition's products for all K outputs
    double transformWork = 0.0;           // the K inverse transforms of a period
    double forwardWork = 0.0;             // the inputs' transforms of a period
    bool spreadOverBlocks = false;
    double cellsPerOutput = 1.0;
    double inlineWorkLimit = 0.0;
};

} // namespace MN
