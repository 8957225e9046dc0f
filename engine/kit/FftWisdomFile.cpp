/*
 * Keeps the FFT library's process-wide single-precision wisdom in a per-user file. load reads the
 * whole file, up to a size bound, and imports it. save takes an advisory lock on a sibling lock
 * file and re-imports the file's current text under the caller's planner lock, so wisdom saved
 * meanwhile by other processes is merged. It then exports the combined wisdom, writes it to a
 * per-process temporary file and renames that over the target. Every failing step of save leaves
 * its reason in `problem` and returns false.
 */
#include "engine/kit/FftWisdomFile.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fftw3.h>
#include <fstream>
#include <iterator>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace MN
{

namespace fs = std::filesystem;

namespace
{
// Wisdom for every size we plan is a few kilobytes; a larger file is not ours.
constexpr std::uintmax_t largestWisdomBytes = 1u << 20;

// Missing, empty or oversize files are refused before opening, so a stray large file is never read
// into memory.
bool readWhole (const fs::path& file, std::string& text)
{
    std::error_code error;
    const auto bytes = fs::file_size (file, error);
    if (error || bytes == 0 || bytes > largestWisdomBytes)
        return false;
    std::ifstream stream (file, std::ios::binary);
    text.assign (std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>());
    // Reading to the end through istreambuf_iterator sets eofbit, so good() alone would report a
    // whole read as failed.
    return stream.good() || stream.eof();
}

// An empty text is refused without calling the library, which returns nonzero only when an import
// succeeds.
bool importText (const std::string& text)
{
    // The library keeps its wisdom as it was when an import fails.
    return ! text.empty() && fftwf_import_wisdom_from_string (text.c_str()) != 0;
}

/** An exclusive advisory lock on a file beside the wisdom, held while alive. */
class SaveLock
{
public:
    // Opens or creates the lock file, then tries a non-blocking exclusive flock every 10 ms until
    // it is granted or patience runs out; a 2 s patience allows about 200 tries. Any error other
    // than would-block or interrupted gives up at once.
    SaveLock (const fs::path& file, std::chrono::milliseconds patience)
        : descriptor (::open (file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644))
    {
        if (descriptor < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
        {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            {
                ::close (descriptor);
                // -1 is what isHeld reports as not locked, and the destructor then has nothing to
                // close.
                descriptor = -1;
                return;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }
    ~SaveLock()
    {
        if (descriptor >= 0)
            ::close (descriptor);   // releases the lock
    }
    SaveLock (const SaveLock&) = delete;
    SaveLock& operator= (const SaveLock&) = delete;

    bool isHeld() const noexcept { return descriptor >= 0; }

private:
    int descriptor;
};
} // namespace

fs::path FftWisdomFile::defaultPath()
{
    // XDG says a relative XDG_CACHE_HOME is to be ignored.
    fs::path cache;
    // Example: a relative XDG_CACHE_HOME with HOME=/home/u falls through to /home/u/.cache; with
    // neither variable absolute the path is empty, which callers treat as nowhere.
    if (const char* xdg = std::getenv ("XDG_CACHE_HOME"); xdg != nullptr && fs::path (xdg).is_absolute())
        cache = xdg;
    else if (const char* home = std::getenv ("HOME"); home != nullptr && fs::path (home).is_absolute())
        cache = fs::path (home) / ".cache";
    else
        return {};
    return cache / "vevidove" / "fftwf-wisdom";
}

bool FftWisdomFile::load() const
{
    std::string text;
    // An empty path, unreadable file or rejected text returns false without changing the library's
    // wisdom.
    return ! path.empty() && readWhole (path, text) && importText (text);
}

bool FftWisdomFile::save (std::mutex& plannerLock, std::string& problem) const
{
    // The comma expression stores the reason and returns false in one statement; the later
    // failures use the same pattern.
    if (path.empty())
        return problem = "no cache folder", false;
    std::error_code error;
    fs::create_directories (path.parent_path(), error);
    if (error)
        return problem = "cannot create " + path.parent_path().string() + ": " + error.message(), false;

    // Another process saves in a moment; one that holds the lock longer is stuck.
    SaveLock lock (fs::path (path).concat (".lock"), std::chrono::seconds (2));
    if (! lock.isHeld())
        return problem = "cannot lock " + path.string() + ".lock (another process holds it)", false;

    std::string saved;
    // The file is read before the planner lock is taken, so file I/O never keeps planners waiting.
    const bool haveSaved = readWhole (path, saved);
    std::string text;
    {
        // The planner lock covers only the import and export, because those touch wisdom shared by
        // the whole process.
        const std::lock_guard<std::mutex> planner (plannerLock);
        // Keep what other processes saved since this one loaded.
        if (haveSaved)
            importText (saved);
        char* exported = fftwf_export_wisdom_to_string();
        if (exported == nullptr)
            return problem = "the FFT library exported no wisdom", false;
        text = exported;
        // The exported string was allocated by the library with malloc, so it is released with
        // free once copied.
        std::free (exported);
    }

    fs::path temporary = path;
    // The process id in the name keeps temporaries of different processes apart.
    temporary += ".part" + std::to_string (::getpid());
    {
        std::ofstream stream (temporary, std::ios::binary | std::ios::trunc);
        stream << text;
        stream.close();
        // Checking after close() also catches write errors that only surface when the stream
        // flushes.
        if (! stream)
        {
            fs::remove (temporary, error);
            return problem = "cannot write " + temporary.string(), false;
        }
    }
    // The rename replaces the target in one step within the same folder, so readers see either the
    // old or the new whole file.
    fs::rename (temporary, path, error);
    if (error)
    {
        problem = "cannot replace " + path.string() + ": " + error.message();
        fs::remove (temporary, error);
        return false;
    }
    return true;
}

} // namespace MN
