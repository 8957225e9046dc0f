#include "MatrixShape.h"

#include "engine/convolution/PropertiesBase.h"

namespace MN::Cli
{

bool fitMatrixToFile (const std::string& irPath, const SF_INFO& ir, int mode, int inputs, int& outputs, std::string& error)
{
    const bool multi = mode == PropertiesBase::multi;
    if (outputs <= 0)
        outputs = multi || ir.channels > 1 ? ir.channels : inputs;
    if (outputs > 64)
        return error = irPath + " has " + std::to_string (ir.channels) + " channels, at most 64 outputs are possible", false;
    const std::string shape = std::to_string (inputs) + " x " + std::to_string (outputs);
    if (multi && ir.channels != outputs)
        return error = irPath + " has " + std::to_string (ir.channels) + " channels, a Multi matrix of "
                     + shape + " needs one per output (" + std::to_string (outputs) + ")", false;
    if (! multi && ir.channels != outputs && ir.channels != 1)
        return error = irPath + " has " + std::to_string (ir.channels) + " channels, a One-to-One matrix of "
                     + shape + " needs " + std::to_string (outputs) + " or 1", false;
    // One IR per input after another in each channel (a mono One-to-One file likewise).
    const bool irsInRow = multi || ir.channels == 1;
    if (irsInRow && (ir.frames < inputs || ir.frames % inputs != 0))
        return error = irPath + " has " + std::to_string (ir.frames) + " samples per channel, which do not split into "
                     + std::to_string (inputs) + " IRs of equal length", false;
    return true;
}

} // namespace MN::Cli
