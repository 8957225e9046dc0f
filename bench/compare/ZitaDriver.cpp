// Offline driver for zita-convolver's Convproc, for comparison with
// vevidove-bench: same configurations, same noise, same IR shapes, the same
// minimum partition (N/2) and the synchronous process call. zita-convolver
// runs as a tuned user runs it: FFTW_MEASURE plans and vector mode, and its
// level threads started and warmed up before the clock starts. Prints
//   CONFIG <name> rtf=.. cpu_per_audio_s=.. p99_block_ms=.. max_block_ms=.. peak_rss_mb=..
//
//   zita-driver --config NAME [--seconds S]

#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <vector>

namespace
{

struct Config
{
    const char* name;
    int inputs, outputs, irLength, fftSize, block;
    bool oneToOne;
};

const Config configs[] = {
    { "S2", 2, 2, 96000, 2048, 1024, false },  { "S2L", 2, 2, 96000, 8192, 4096, false },
    { "M8", 8, 8, 16384, 2048, 1024, false },  { "M16", 16, 16, 4096, 2048, 512, false },
    { "J8", 8, 8, 16384, 2048, 256, false },
    { "D64", 64, 64, 48000, 2048, 1024, true }, { "F64", 64, 64, 2048, 2048, 1024, false },
    // Zero latency: the minimum partition is the period.
    { "Z2", 2, 2, 96000, 128, 64, false },     { "Z8", 8, 8, 24000, 256, 128, false },
};

double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + 1e-6 * static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The high-water mark of this process's own memory: ru_maxrss survives exec,
// so it would report the launching script's peak.
double peakRssMb()
{
    double kilobytes = 0.0;
    if (FILE* f = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets (line, sizeof line, f) != nullptr)
            if (std::sscanf (line, "VmHWM: %lf kB", &kilobytes) == 1)
                break;
        std::fclose (f);
    }
    return kilobytes / 1024.0;
}

} // namespace

int main (int argc, char** argv)
{
    std::string name;
    double seconds = 30.0;
    for (int a = 1; a < argc; ++a)
    {
        if (! std::strcmp (argv[a], "--config") && a + 1 < argc)
            name = argv[++a];
        else if (! std::strcmp (argv[a], "--seconds") && a + 1 < argc)
            seconds = std::atof (argv[++a]);
    }
    const Config* c = nullptr;
    for (const auto& candidate : configs)
        if (name == candidate.name)
            c = &candidate;
    if (c == nullptr)
    {
        std::fprintf (stderr, "usage: zita-driver --config S2|S2L|M8|M16|J8|D64|F64|Z2|Z8 [--seconds S]\n");
        return 2;
    }

    Convproc convolver;
    convolver.set_options (Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
    const float density = c->oneToOne ? 1.0f / static_cast<float> (c->inputs) : 1.0f;
    if (convolver.configure (static_cast<uint32_t> (c->inputs), static_cast<uint32_t> (c->outputs), static_cast<uint32_t> (c->irLength),
                             static_cast<uint32_t> (c->block), static_cast<uint32_t> (c->fftSize / 2), Convproc::MAXPART, density) != 0)
    {
        std::fprintf (stderr, "configure failed\n");
        return 1;
    }

    // The same IR shapes as vevidove-bench: decaying noise, seed 1234, row-major cells.
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> ir (static_cast<size_t> (c->irLength));
    for (int o = 0; o < c->outputs; ++o)
        for (int i = 0; i < c->inputs; ++i)
        {
            if (c->oneToOne && i != o)
                continue;
            for (int n = 0; n < c->irLength; ++n)
                ir[static_cast<size_t> (n)] = 0.1f * uniform (random) * std::exp (-5.0f * static_cast<float> (n) / static_cast<float> (c->irLength));
            convolver.impdata_create (static_cast<uint32_t> (i), static_cast<uint32_t> (o), 1, ir.data(), 0, c->irLength);
        }
    convolver.start_process (0, SCHED_OTHER);

    constexpr int noiseLength = 1 << 16;
    std::mt19937 noiseRandom (42);
    std::uniform_real_distribution<float> noiseUniform (-0.5f, 0.5f);
    std::vector<std::vector<float>> noise (static_cast<size_t> (c->inputs), std::vector<float> (noiseLength));
    for (auto& channel : noise)
        for (auto& x : channel)
            x = noiseUniform (noiseRandom);

    const double blockSeconds = static_cast<double> (c->block) / 48000.0;
    const long blocks = static_cast<long> (std::ceil (seconds / blockSeconds));
    std::vector<float> sink (static_cast<size_t> (c->block));
    std::vector<double> blockMs;
    blockMs.reserve (static_cast<size_t> (blocks));
    int position = 0;

    // A level whose thread has not started yet is computed inline: wait for the
    // threads, then run every level through a few of its own periods untimed.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const long warmUpBlocks = 4L * Convproc::MAXPART / c->block;

    using Clock = std::chrono::steady_clock;
    double cpuStart = cpuSeconds();
    auto start = Clock::now();
    for (long b = -warmUpBlocks; b < blocks; ++b)
    {
        if (b == 0)
        {
            blockMs.clear();
            cpuStart = cpuSeconds();
            start = Clock::now();
        }
        for (int i = 0; i < c->inputs; ++i)
        {
            float* in = convolver.inpdata (static_cast<uint32_t> (i));
            for (int n = 0; n < c->block; ++n)
                in[n] = noise[static_cast<size_t> (i)][static_cast<size_t> ((position + n) & (noiseLength - 1))];
        }
        position = (position + c->block) & (noiseLength - 1);
        const auto t0 = Clock::now();
        convolver.process (true);
        const auto t1 = Clock::now();
        for (int o = 0; o < c->outputs; ++o)
            std::memcpy (sink.data(), convolver.outdata (static_cast<uint32_t> (o)), sizeof (float) * static_cast<size_t> (c->block));
        blockMs.push_back (std::chrono::duration<double, std::milli> (t1 - t0).count());
    }
    const double wall = std::chrono::duration<double> (Clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    const double audio = static_cast<double> (blocks) * blockSeconds;
    convolver.stop_process();
    convolver.cleanup();

    std::sort (blockMs.begin(), blockMs.end());
    std::printf ("CONFIG %s rtf=%.2f cpu_per_audio_s=%.4f p99_block_ms=%.3f max_block_ms=%.3f peak_rss_mb=%.1f\n", c->name,
                 audio / wall, cpu / audio, blockMs[static_cast<size_t> (0.99 * static_cast<double> (blockMs.size() - 1))], blockMs.back(),
                 peakRssMb());
    return 0;
}
