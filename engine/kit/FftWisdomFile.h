#pragma once

#include <filesystem>
#include <mutex>
#include <string>

namespace MN
{

/** The FFT library's measured plans kept between runs, in one file per user.

    Measuring the fastest way to transform a size costs seconds; wisdom turns the
    next process's plan of that size into a lookup. Every call here works on the
    FFT library's process-wide wisdom, so the caller holds the planner lock. A
    file that is missing, unreadable, damaged or written by another build of the
    library imports nothing and is replaced by the next save. Saves from several
    processes at once are serialised by a lock file and merged, and a reader
    only ever sees a whole file (each save is renamed into place). */
class FftWisdomFile
{
public:
    /** $XDG_CACHE_HOME/vevidove/fftwf-wisdom, else ~/.cache/vevidove/fftwf-wisdom;
        empty when neither folder can be named. */
    static std::filesystem::path defaultPath();

    explicit FftWisdomFile (std::filesystem::path file) : path (std::move (file)) {}

    const std::filesystem::path& getPath() const noexcept { return path; }

    /** Adds the file's wisdom to the library's. False when nothing was imported;
        the library's wisdom is then unchanged. The caller holds the planner lock. */
    bool load() const;

    /** Writes the library's wisdom merged with what the file holds now (another
        process may have saved since). Takes the planner lock only while it
        reads and writes the library's wisdom, after the file's lock, which it
        waits for a short while only: a process that holds it longer costs this
        save, never a load. False, with the reason in `problem`, when the file
        could not be written. */
    bool save (std::mutex& plannerLock, std::string& problem) const;

private:
    std::filesystem::path path;
};

} // namespace MN
