#pragma once

#include <sndfile.h>
#include <string>

namespace MN::Cli
{

/** Fills in the output count a matrix file implies (the file's channels, or
    the inputs for a mono One-to-One file) unless one was asked for, then checks
    that the file's channels and samples fit inputs x outputs in its layout;
    false with `error` naming the file otherwise. */
bool fitMatrixToFile (const std::string& irPath, const SF_INFO& ir, int mode, int inputs, int& outputs, std::string& error);

} // namespace MN::Cli
