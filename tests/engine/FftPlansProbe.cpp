// A fresh process for the FFT plan tests: the library's wisdom is process-wide,
// so each case starts one of these with its own cache folder.
//
//   vevidove_fft_plans_probe [--measure] SIZE...
// plans each size, prints "SIZE measured|estimated"; with --measure it then
// measures what was queued, plans the sizes again and prints them once more.

#include "engine/kit/FftPlans.h"
#include "engine/kit/RealFft.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void planAndPrint (const std::vector<int>& sizes)
{
    for (const int size : sizes)
    {
        MN::RealFft fft;
        if (! fft.init (size))
            std::printf ("%d failed\n", size);
        else
            std::printf ("%d %s\n", size, fft.isMeasured() ? "measured" : "estimated");
    }
}
} // namespace

int main (int argc, char** argv)
{
    bool measure = false;
    std::vector<int> sizes;
    for (int a = 1; a < argc; ++a)
    {
        const std::string argument = argv[a];
        if (argument == "--measure")
            measure = true;
        else
            sizes.push_back (std::atoi (argument.c_str()));
    }
    auto& plans = MN::FftPlans::shared();
    std::printf ("wisdom %s\n", plans.wisdomPath().c_str());
    planAndPrint (sizes);
    if (measure)
    {
        const bool done = plans.measureQueuedNow (std::chrono::seconds (120));
        std::printf ("measured all %s\n", done ? "yes" : "no");
        planAndPrint (sizes);
    }
    std::printf ("pending %d\n", plans.pendingMeasurements());
    if (const std::string problem = plans.saveProblem(); ! problem.empty())
        std::printf ("problem %s\n", problem.c_str());
    return 0;
}
