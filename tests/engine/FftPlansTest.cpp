// Plans and wisdom as a user's processes meet them: a first run, the next run,
// a damaged wisdom file and two runs saving at once. Each case runs fresh
// processes of vevidove_fft_plans_probe, since FFTW's wisdom is process-wide.

#include "engine/kit/FftWisdomFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace fs = std::filesystem;

namespace
{
// Sets or unsets (when value is nullptr) an environment variable, and restores the earlier state
// on destruction.
struct ScopedEnvironment
{
    std::string name;
    std::string old;
    bool had;
    ScopedEnvironment (const char* variable, const char* value) : name (variable), had (std::getenv (variable) != nullptr)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (had)
            old = std::getenv (variable);
        if (value != nullptr)
            setenv (variable, value, 1);
        else
            unsetenv (variable);
    }
    ~ScopedEnvironment()
    {
        // If the variable did not exist before, it is removed rather than set to empty.
        if (had)
            setenv (name.c_str(), old.c_str(), 1);
        else
            unsetenv (name.c_str());
    }
};

class CacheFolder
{
public:
    CacheFolder()
    {
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
        std::string pattern = (fs::temp_directory_path() / "vevidove-plans-XXXXXX").string();
        root = mkdtemp (pattern.data());
    }
    ~CacheFolder()
    {
        std::error_code error;
        // The error_code overload keeps the destructor from throwing.
        fs::remove_all (root, error);
    }
    // The layout under the cache root that defaultPath is expected to produce.
    fs::path wisdom() const { return root / "vevidove" / "fftwf-wisdom"; }

    /** Runs the probe with this folder as XDG_CACHE_HOME; its whole output. */
    std::string probe (const std::string& arguments) const
    {
        // XDG_CACHE_HOME is set only for the child process, and 2>&1 captures stderr along with
        // stdout.
        const std::string command = "XDG_CACHE_HOME='" + root.string() + "' '" VEVIDOVE_FFT_PLANS_PROBE "' " + arguments + " 2>&1";
        std::string output;
        if (FILE* pipe = popen (command.c_str(), "r"))
        {
            char buffer[256];
            // Reads up to 255 characters at a time until end of file.
            while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
                output += buffer;
            pclose (pipe);
        }
        return output;
    }

private:
    fs::path root;
};

bool has (const std::string& text, const std::string& line)
{
    // Matches text that ends a line; the text may also be the tail of a longer line.
    return text.find (line + "\n") != std::string::npos;
}
} // namespace

TEST (FftWisdomFile, LivesInTheUsersCacheFolder)
{
    struct Case
    {
        const char* xdg;
        const char* home;
        fs::path expected;
    };
    // Cases, in order: an absolute XDG folder, XDG unset, XDG empty, XDG relative (ignored), and
    // neither variable set (empty path).
    const Case cases[] = {
        { "/x/cache", "/home/u", "/x/cache/vevidove/fftwf-wisdom" },
        { nullptr, "/home/u", "/home/u/.cache/vevidove/fftwf-wisdom" },
        { "", "/home/u", "/home/u/.cache/vevidove/fftwf-wisdom" },
        { "relative/cache", "/home/u", "/home/u/.cache/vevidove/fftwf-wisdom" },   // XDG: a relative one is ignored
        { nullptr, nullptr, {} },
    };
    for (const Case& c : cases)
    {
        ScopedEnvironment xdg ("XDG_CACHE_HOME", c.xdg);
        ScopedEnvironment home ("HOME", c.home);
        EXPECT_EQ (MN::FftWisdomFile::defaultPath(), c.expected) << (c.xdg != nullptr ? c.xdg : "(unset)");
    }
}

TEST (FftPlans, AFirstRunPlansAtOnceAndMeasuresForTheNextFilterAndTheNextRun)
{
    CacheFolder cache;
    const std::string first = cache.probe ("--measure 1024 4096");
    EXPECT_TRUE (has (first, "wisdom " + cache.wisdom().string())) << first;
    // Sizes are estimated at first so planning does not wait for measurement.
    EXPECT_TRUE (has (first, "1024 estimated")) << first;
    EXPECT_TRUE (has (first, "measured all yes")) << first;
    // The same process's next plans are the measured ones.
    EXPECT_TRUE (has (first, "1024 measured")) << first;
    EXPECT_TRUE (has (first, "4096 measured")) << first;
    EXPECT_TRUE (fs::exists (cache.wisdom()));

    // A new process reads the saved wisdom, so its plans are measured at once and none are queued.
    const std::string next = cache.probe ("1024 4096");
    EXPECT_TRUE (has (next, "1024 measured")) << next;
    EXPECT_TRUE (has (next, "4096 measured")) << next;
    EXPECT_TRUE (has (next, "pending 0")) << next;
}

TEST (FftPlans, ADamagedOrForeignWisdomFileIsIgnoredAndReplaced)
{
    // A valid file to cut short, from a run of its own.
    std::string valid;
    {
        // The donor's folder is removed at the end of this scope, after its file has been read.
        CacheFolder donor;
        donor.probe ("--measure 512");
        std::ifstream in (donor.wisdom());
        valid.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        ASSERT_GT (valid.size(), 40u);
    }
    // The explicit length keeps the leading zero byte, which a C string would end at.
    const std::string contents[] = {
        std::string ("\x00\xff\x13garbage", 10),
        valid.substr (0, valid.size() / 2),
        "(fftw-3.3.10 fftw_wisdom #x3c273e6e #x8ab5fea0 #x0e2b8f5c #x1b6f1b28\n)\n",   // double precision's
        "(fftw-2.1.5 fftwf_wisdom #x0 #x0 #x0 #x0\n  (\"rdft-rank0-tiled\" 0 #x0 #x0 #x0 #x0 #x0 #x0 #x0)\n)\n",
    };
    for (const std::string& content : contents)
    {
        CacheFolder cache;
        fs::create_directories (cache.wisdom().parent_path());
        std::ofstream (cache.wisdom(), std::ios::binary) << content;

        // A bad file is neither used nor reported; the size starts estimated, and the next run
        // finding it measured shows the file was rewritten.
        const std::string run = cache.probe ("--measure 512");
        EXPECT_TRUE (has (run, "512 estimated")) << run;
        EXPECT_TRUE (has (run, "512 measured")) << run;
        EXPECT_EQ (run.find ("problem"), std::string::npos) << run;
        const std::string next = cache.probe ("512");
        EXPECT_TRUE (has (next, "512 measured")) << "replaced file not usable after " << content.size() << " bytes of damage:\n" << next;
    }
}

TEST (FftPlans, TwoProcessesSavingAtOnceKeepEachOthersPlans)
{
    for (int round = 0; round < 3; ++round)
    {
        CacheFolder cache;
        // Two processes with disjoint sizes measure and save into the same cache at once; a third
        // run must find all eight sizes, so neither save dropped the other's plans.
        auto first = std::async (std::launch::async, [&] { return cache.probe ("--measure 64 256 1024 2048"); });
        auto second = std::async (std::launch::async, [&] { return cache.probe ("--measure 128 512 768 1536"); });
        const std::string a = first.get(), b = second.get();
        ASSERT_TRUE (has (a, "measured all yes")) << a;
        ASSERT_TRUE (has (b, "measured all yes")) << b;
        const std::string next = cache.probe ("64 128 256 512 768 1024 1536 2048");
        for (const char* size : { "64", "128", "256", "512", "768", "1024", "1536", "2048" })
            EXPECT_TRUE (has (next, std::string (size) + " measured")) << "round " << round << ":\n" << next;
    }
}

TEST (FftPlans, AWisdomLockHeldElsewhereCostsOnlyTheSaving)
{
    CacheFolder cache;
    fs::create_directories (cache.wisdom().parent_path());
    // Another process that keeps the lock (a stopped one, say).
    const int held = ::open ((cache.wisdom().string() + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE (held, 0);
    ASSERT_EQ (::flock (held, LOCK_EX), 0);

    const auto start = std::chrono::steady_clock::now();
    const std::string run = cache.probe ("--measure 1024");
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    ::close (held);
    EXPECT_TRUE (has (run, "1024 measured")) << run;
    // Planning still ends measured in the process; only saving fails, and it says so.
    EXPECT_NE (run.find ("problem cannot lock"), std::string::npos) << run;
    // Bounds the run's time so a wait on the lock shows up.
    EXPECT_LT (seconds, 30.0) << "the run waited for the lock";
}

TEST (FftPlans, AFolderThatCannotBeWrittenCostsOnlyTheSaving)
{
    CacheFolder cache;
    // A file where the folder should be.
    fs::create_directories (cache.wisdom().parent_path().parent_path());
    // A regular file sits where the vevidove folder should be created.
    std::ofstream (cache.wisdom().parent_path()) << "not a folder";
    const std::string run = cache.probe ("--measure 1024");
    EXPECT_TRUE (has (run, "1024 measured")) << run;
    EXPECT_NE (run.find ("problem cannot create"), std::string::npos) << run;
}
