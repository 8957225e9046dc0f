#pragma once

#include "MatrixShape.h"

#include "engine/convolution/PropertiesBase.h"
#include "engine/files/FileWatcher.h"

#include <string>
#include <vector>

namespace MN::Cli
{

/** vevidove jack: runs the engine as a JACK client, M input and K output
    ports, until interrupted or the server goes away. Returns the exit code. */
int jackCommand (const std::vector<std::string>& arguments);

struct JackOptions
{
    static constexpr int defaultFftSize = 1024;
    /** JACK's own limit on client names, without the terminating zero. */
    static constexpr size_t maxNameLength = 63;

    std::string irPath;
    int mode = PropertiesBase::multi;
    int inputs = 0;  // 0: from the file
    int outputs = 0;
    int fftSize = defaultFftSize; // raised to twice JACK's period when that is longer than N/2
    bool zeroLatency = false;     // N = 2 x JACK's period
    double gainDb = 0.0;
    std::string clientName = "vevidove";
    std::string connectIn;  // regular expressions; empty: connect nothing
    std::string connectOut;
    bool autoreload = false;
    int reloadPeriodMs = FileWatcher::defaultPollPeriodMs;
    bool verbose = false;
    MatrixFileOptions matrixFile; // --resample to the server's rate, the SOFA selection
};

/** The options of jack, checked as far as they go without opening the file or
    the server; false with `error` saying why. */
bool parseJackOptions (const std::vector<std::string>& arguments, JackOptions& options, std::string& error);

} // namespace MN::Cli
