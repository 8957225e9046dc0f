#pragma once

#include <string>

namespace MN
{

/** A double as the program's texts show it: up to six significant digits,
    fixed or scientific as the value needs, "." as the decimal point whatever
    the locale, and "nan" for any not-a-number. */
std::string numberText (double value);

} // namespace MN
