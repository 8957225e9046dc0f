#pragma once

#include "engine/files/IrFileInfo.h"
#include "engine/files/MatrixLoadOptions.h"

#include <string>
#include <vector>

namespace MN::Cli
{

class ArgumentList;

/** How render, jack and pack read an IR matrix file beyond its layout:
    --resample, the SOFA selection --measurements LIST or --measurement K, or
    --directions LIST or --layout NAME (in sofa.directions), and --each. */
struct MatrixFileOptions
{
    bool resample = false;
    SofaSelection sofa;
    bool measurementListGiven = false;
    bool measurementGiven = false;
    bool directionsGiven() const noexcept { return ! sofa.directions.empty(); }
    /** --each: the file's one IR, or its channel c, takes input c to output c
        (a One-to-One matrix, whatever --mode would say). */
    bool each = false;
    /** --mode and --ins were given: a sound file's channel is split into IRs
        only when --ins asks for it or the pack tool recorded it in the file. */
    bool modeGiven = false;
    bool inputsGiven = false;

    /** The loader's options for a matrix that plays at targetRate. */
    MatrixLoadOptions forRate (int targetRate) const { return { targetRate, resample, sofa, each }; }
};

/** The value options of MatrixFileOptions, for an ArgumentList. */
const std::vector<std::string>& matrixFileValueOptions();

/** The flags of MatrixFileOptions, for an ArgumentList. */
const std::vector<std::string>& matrixFileFlagOptions();

/** Reads --resample, --measurements, --measurement, --directions, --layout
    and --each, and notes whether --mode and --ins were given; false with
    `error` saying why. */
bool parseMatrixFileOptions (const ArgumentList& args, MatrixFileOptions& options, std::string& error);

/** "1,5,9-12" (from 1) as 0-based measurements, at most 64 of them. */
bool parseMeasurementList (const std::string& text, std::vector<int>& measurements, std::string& error);

/** The header of an IR matrix file, or false with `error` ("cannot open IR file ..."). */
bool describeMatrixFile (const std::string& irPath, IrFileInfo& info, std::string& error);

/** Settles the layout (One-to-One for --each, or for a file the pack tool
    recorded as One-to-One when no --mode was given) and fills in the output
    count a matrix file implies (the file's channels, or the inputs for a mono
    One-to-One file) unless one was asked for, then checks that the file's
    channels and samples fit inputs x outputs in that layout; false with
    `error` naming the file otherwise. A layout that splits a channel into
    several IRs is refused unless --ins or the file's pack record says so: the
    line names the readings and the options that choose them. A SOFA file fits
    a Multi matrix of its measurements (or one measurement's emitters, or one
    measurement per direction asked for) x receivers; inputs <= 0 takes them
    from the file. */
bool fitMatrixToFile (const std::string& irPath, const IrFileInfo& ir, const MatrixFileOptions& file, int& mode, int& inputs,
                      int& outputs, std::string& error);

} // namespace MN::Cli
