#pragma once

#include "MatrixShape.h"

#include "engine/offline/RunnerProperties.h"

#include <string>
#include <vector>

namespace MN::Cli
{

/** vevidove render: convolves a sound file with an IR matrix file through the
    engine and writes the result; the output appears only when complete.
    Returns the exit code. */
int renderCommand (const std::vector<std::string>& arguments);

struct RenderOptions
{
    std::string irPath;
    std::string inputPath;
    std::string outputPath;
    RunnerProperties settings;
    int blockSize = 0;
    int inputs = 0;  // 0: from the files
    int outputs = 0;
    double gainDb = 0.0;
    int container = 0; // --format; 0: from OUTPUT's extension
    bool asFloat = false;
    bool trimDelay = false;
    bool verbose = false;
    bool quiet = false; // nothing printed on success
    bool json = false;  // the summary as one JSON line
    MatrixFileOptions matrixFile; // --resample, the SOFA selection
};

/** The options and operands of render, checked as far as they go without
    opening a file; false with `error` saying why. */
bool parseRenderOptions (const std::vector<std::string>& arguments, RenderOptions& options, std::string& error);

} // namespace MN::Cli
