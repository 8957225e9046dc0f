#include "engine/kit/NumberText.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace MN
{

std::string numberText (double value)
{
    // The sign of a NaN depends on how it was made; it means nothing to a reader.
    if (std::isnan (value))
        return "nan";
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text << value;
    return text.str();
}

} // namespace MN
