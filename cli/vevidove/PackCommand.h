#pragma once

#include "MatrixShape.h"

#include "engine/files/IrPackFile.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace MN::Cli
{

/** vevidove pack: builds one IR matrix file from mono IR files, one per
    input/output pair, or from a SOFA file's matrix. Returns the exit code. */
int packCommand (const std::vector<std::string>& arguments);

/** A cell and the file holding its IR; outputs and inputs count from 1. */
struct PackCell
{
    int output = 0;
    int input = 0;
    std::string path;
};

/** A --cells pattern: a folder and a file name holding {out} and {in} once
    each, which stand for runs of digits (leading zeros allowed). Neither may
    be followed by a digit or the other, so a name splits in one way only. */
class CellPattern
{
public:
    /** False with `error` saying why when text is not such a pattern. */
    bool parse (const std::string& text, std::string& error);
    bool empty() const noexcept { return text.empty(); }
    const std::string& getText() const noexcept { return text; }
    /** "" when the pattern names no folder: the current one. */
    const std::string& getFolder() const noexcept { return folder; }

    /** (out, in) when fileName fits the pattern; numbers past a million read as a million. */
    std::optional<std::pair<int, int>> match (const std::string& fileName) const;

private:
    std::string text;
    std::string folder;
    std::string pieces[3]; // the literal text around the two placeholders
    bool outFirst = true;
};

struct PackOptions
{
    std::string outputPath;
    std::vector<PackCell> cells; // from --cell, in the order given
    CellPattern pattern;
    PackLayout layout = PackLayout::multi;
    PackFormat format;
    int inputs = 0; // 0: the largest input given
    int outputs = 0;
    std::string sofaPath;         // --sofa: the whole matrix from a SOFA file instead of cells
    std::string eachPath;         // --each: a One-to-One matrix of one file's IR (or channel c) on every input c
    int sampleRate = 0;           // --rate; 0: the first file's
    MatrixFileOptions matrixFile; // --resample, the SOFA selection
};

/** The options and operand of pack, and the --cell cells checked against
    each other and the size, as far as they go without reading the file
    system; false with `error` saying why. */
bool parsePackOptions (const std::vector<std::string>& arguments, PackOptions& options, std::string& error);

} // namespace MN::Cli
