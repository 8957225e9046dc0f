#pragma once

#include "engine/kit/ArrayOf.h"

#include <atomic>
#include <string>
#include <thread>

namespace MN
{

/** A debugging aid: writes one vector of floats, on a thread of its own named
    "MNDumper", as a script file that assigns the vector to a variable or as a
    mono 32-bit float WAV at 48000 Hz. Reports go to the standard output and
    error streams only.

    Usage: setVector, optionally setFilePath, then start. With no file path the
    file is `directory` / `variableName` + ".m" or ".wav", and `directory` is
    created if needed. Setters are refused while the thread runs. */
class VectorDumper
{
public:
    enum Format : int { scriptText = 0, soundFile = 1 };

    VectorDumper();
    /** Waits for a write in progress. */
    ~VectorDumper();
    VectorDumper (const VectorDumper&) = delete;
    VectorDumper& operator= (const VectorDumper&) = delete;

    /** The system's temporary folder / "dump". */
    static std::string defaultDirectory();

    /** Copies the samples, so the caller may reuse its buffer at once. */
    bool setVector (const float* samples, int count);
    bool setFilePath (const std::string& path);
    bool setFormat (int newFormat);
    bool setDirectory (const std::string& folder);
    bool setVariableName (const std::string& name);

    /** Starts the thread, which writes one file and ends. False while a write runs. */
    bool start();
    /** Waits until the thread has ended. */
    void waitForThreadToExit();
    bool isThreadRunning() const noexcept { return running.load(); }

    /** The thread's work: writes in the chosen format; other formats write nothing. */
    void run();
    /** Writes the script text; false when the file cannot be opened. */
    bool writeScript();
    /** Writes the WAV file; false when it cannot be created or written. */
    bool writeSoundFile();

    const std::string& getFilePath() const noexcept { return filePath; }
    /** Where the last write went (or tried to go). */
    const std::string& getLastPath() const noexcept { return lastPath; }
    int getFormat() const noexcept { return format; }
    const std::string& getDirectory() const noexcept { return directory; }
    const std::string& getVariableName() const noexcept { return variableName; }

private:
    std::string resolvedPath();

    ArrayOf<float> vector;
    std::string filePath;
    int format = soundFile;
    std::string directory;
    std::string variableName = "dumpedVector";
    std::string lastPath;
    std::atomic<bool> running { false };
    std::thread thread;
};

} // namespace MN
