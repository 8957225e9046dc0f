#pragma once

namespace MN::Cli
{

/** "an" before a number whose spoken form starts with a vowel (8, 11, 18,
    80..89, 800.., 8000..), "a" otherwise: "an 8 x 2 matrix". */
const char* articleFor (long long n) noexcept;

} // namespace MN::Cli
