#pragma once

#include "engine/files/IrFileInfo.h"
#include "engine/files/MatrixLoadOptions.h"

#include <string>
#include <vector>

namespace MN::Cli
{

class ArgumentList;

/** How render, jack and pack read an IR matrix file beyond its layout:
    --resample, and the SOFA selection --measurements LIST or --measurement K,
    or --directions LIST or --layout NAME (in sofa.directions). */
struct MatrixFileOptions
{
    bool resample = false;
    SofaSelection sofa;
    bool measurementListGiven = false;
    bool measurementGiven = false;

    bool directionsGiven() const noexcept { return ! sofa.directions.empty(); }

    /** The loader's options for a matrix that plays at targetRate. */
    MatrixLoadOptions forRate (int targetRate) const { return { targetRate, resample, sofa }; }
};

/** The value options of MatrixFileOptions, for an ArgumentList. */
const std::vector<std::string>& matrixFileValueOptions();

/** Reads --resample, --measurements, --measurement, --directions and --layout; false with `error` saying why. */
bool parseMatrixFileOptions (const ArgumentList& args, MatrixFileOptions& options, std::string& error);

/** "1,5,9-12" (from 1) as 0-based measurements, at most 64 of them. */
bool parseMeasurementList (const std::string& text, std::vector<int>& measurements, std::string& error);

/** The header of an IR matrix file, or false with `error` ("cannot open IR file ..."). */
bool describeMatrixFile (const std::string& irPath, IrFileInfo& info, std::string& error);

/** Fills in the output count a matrix file implies (the file's channels, or
    the inputs for a mono One-to-One file) unless one was asked for, then checks
    that the file's channels and samples fit inputs x outputs in its layout;
    false with `error` naming the file otherwise. A SOFA file fits a Multi
    matrix of its measurements (or one measurement's emitters, or one
    measurement per direction asked for) x receivers; inputs <= 0 takes them
    from the file. */
bool fitMatrixToFile (const std::string& irPath, const IrFileInfo& ir, const MatrixFileOptions& file, int mode, int& inputs,
                      int& outputs, std::string& error);

} // namespace MN::Cli
