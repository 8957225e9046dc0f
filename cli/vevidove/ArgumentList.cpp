/*
 * Splits one subcommand's arguments into options and operands and turns option text into bounded
 * numbers. The constructor fixes which names take a value and which are flags. parse walks the
 * arguments once, in order: it records each option with its text in `given`, puts every other
 * argument in the operand list, and stops at the first error, whose text error() then returns. has
 * and value only read `given`, so they mean something only after parse. parseInt and parseDouble
 * stand apart and are called on the texts that value returns.
 */
#include "ArgumentList.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace MN::Cli
{

ArgumentList::ArgumentList (std::vector<std::string> optionsWithValue, std::vector<std::string> flagOptions)
    : withValue (std::move (optionsWithValue)), flags (std::move (flagOptions))
{
}

bool ArgumentList::takesValue (const std::string& name) const
{
    return std::find (withValue.begin(), withValue.end(), name) != withValue.end();
}

bool ArgumentList::isFlag (const std::string& name) const
{
    return std::find (flags.begin(), flags.end(), name) != flags.end();
}

bool ArgumentList::fail (std::string text)
{
    errorText = std::move (text);
    return false;
}

bool ArgumentList::parse (const std::vector<std::string>& arguments)
{
    bool optionsEnded = false;
    for (size_t k = 0; k < arguments.size(); ++k)
    {
        const std::string& argument = arguments[k];
        // A lone "-" and any argument not starting with '-' are operands, and so is every argument
        // after "--". Example: {"--ins", "4", "in.wav"} gives --ins = "4" and the operand
        // "in.wav".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-')
        {
            operandList.push_back (argument);
            continue;
        }
        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // With no '=' the find gives npos, and substr(0, npos) takes the whole argument. Example:
        // "--gain=-3" gives the name "--gain" and the value "-3".
        const size_t equals = argument.find ('=');
        const std::string name = argument.substr (0, equals);
        // The check runs on the name alone, so "--ins=4 --ins 5" fails on the second spelling as
        // well.
        if (has (name))
            return fail ("option " + name + " given twice");
        if (isFlag (name))
        {
            if (equals != std::string::npos)
                return fail ("option " + name + " takes no value");
            given.emplace_back (name, std::string());
        }
        else if (takesValue (name))
        {
            if (equals != std::string::npos)
                given.emplace_back (name, argument.substr (equals + 1));
            else if (k + 1 < arguments.size())
                given.emplace_back (name, arguments[++k]);
            else
                return fail ("option " + name + " needs a value");
        }
        else
        {
            // Also catches single-dash arguments such as "-x", which no option list names.
            return fail ("unknown option " + name);
        }
    }
    return true;
}

bool ArgumentList::has (const std::string& name) const
{
    return std::any_of (given.begin(), given.end(), [&] (const auto& g) { return g.first == name; });
}

std::optional<std::string> ArgumentList::value (const std::string& name) const
{
    // The first match wins, though parse never stores a name twice; a flag's text is empty.
    for (const auto& [option, text] : given)
        if (option == name)
            return text;
    return std::nullopt;
}

bool parseInt (const std::string& option, const std::string& text, long min, long max, int& result, std::string& error)
{
    errno = 0;
    char* end = nullptr;
    // Empty text, or text starting with whitespace (which strtol would otherwise skip), leaves end
    // null, so the check below rejects it.
    const long value = text.empty() || std::isspace (static_cast<unsigned char> (text[0])) ? 0 : std::strtol (text.c_str(), &end, 10);
    // errno was cleared above, so ERANGE can only come from this strtol. A non-null end not at
    // '\0' means trailing text, as in "12x".
    if (end == nullptr || *end != '\0' || errno == ERANGE)
    {
        error = option + " needs a whole number, not '" + text + "'";
        return false;
    }
    if (value < min || value > max)
    {
        error = option + " must be from " + std::to_string (min) + " to " + std::to_string (max) + ", not " + text;
        return false;
    }
    // The narrowing to int relies on the caller's [min, max] lying within int's range.
    result = static_cast<int> (value);
    return true;
}

bool parseDouble (const std::string& option, const std::string& text, double min, double max, double& result, std::string& error)
{
    // The classic locale, so "0.5" means the same everywhere.
    std::istringstream stream (text);
    stream.imbue (std::locale::classic());
    double value = 0.0;
    // With noskipws a leading space makes the read fail. The eof test rejects trailing text such
    // as "0.5x", and isfinite rejects any value that is not finite.
    stream >> std::noskipws >> value;
    if (text.empty() || stream.fail() || ! stream.eof() || ! std::isfinite (value))
    {
        error = option + " needs a number, not '" + text + "'";
        return false;
    }
    if (value < min || value > max)
    {
        std::ostringstream range;
        // The numbers in the error are printed in the classic locale too, so the bounds appear
        // with a '.' decimal point.
        range.imbue (std::locale::classic());
        range << option << " must be from " << min << " to " << max << ", not " << text;
        error = range.str();
        return false;
    }
    result = value;
    return true;
}

} // namespace MN::Cli
