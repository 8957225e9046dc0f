/*
 * Draws an elapsed-time line for a load from a background thread, which starts only when drawing
 * is asked for. run waits out the quiet period and then redraws every 250 ms. The destructor sets
 * stopping under the mutex and wakes the thread, then joins it before blanking the widest line
 * that was drawn.
 */
#include "LoadTicker.h"

#include <algorithm>
#include <unistd.h>

namespace MN::Cli
{

namespace
{
constexpr auto redrawEvery = std::chrono::milliseconds (250);
}

LoadTicker::LoadTicker (std::string whatIsLoading)
    : LoadTicker (std::move (whatIsLoading), stderr, isatty (STDERR_FILENO) != 0, std::chrono::seconds (1))
{
}

LoadTicker::LoadTicker (std::string whatIsLoading, std::FILE* output, bool draw, std::chrono::milliseconds quietFor)
    : what (std::move (whatIsLoading)), stream (output), quiet (quietFor)
{
    if (draw)
        thread = std::thread ([this] { run(); });
}

LoadTicker::~LoadTicker()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    stopped.notify_all();
    if (thread.joinable())
        thread.join();
    if (drawnWidth > 0)
    {
        std::fprintf (stream, "\r%*s\r", drawnWidth, "");
        std::fflush (stream);
    }
}

void LoadTicker::run()
{
    std::unique_lock<std::mutex> lock (mutex);
    if (stopped.wait_for (lock, quiet, [this] { return stopping; }))
        return;
    do
    {
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        // fprintf counts the leading carriage return, so one less is the visible width that the
        // destructor later blanks.
        const int width = std::fprintf (stream, "\r%s... %.1f s", what.c_str(), seconds) - 1;
        std::fflush (stream);
        drawnWidth = std::max (drawnWidth, width);
    } while (! stopped.wait_for (lock, redrawEvery, [this] { return stopping; }));
}

} // namespace MN::Cli
