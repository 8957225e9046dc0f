#include "Wording.h"

namespace MN::Cli
{

const char* articleFor (long long n) noexcept
{
    if (n < 0)
        return "a";
    // The spoken form starts with the leading group of three digits: "eighteen thousand", "eight hundred".
    while (n >= 1000)
        n /= 1000;
    long long leading = n;
    while (leading >= 10)
        leading /= 10;
    return leading == 8 || n == 11 || n == 18 ? "an" : "a";
}

} // namespace MN::Cli
