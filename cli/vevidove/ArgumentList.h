#pragma once

#include <optional>
#include <string>
#include <vector>

namespace MN::Cli
{

/** The options and operands of one subcommand: "--name value", "--name=value"
    and flags; everything else, and everything after "--", is an operand. */
class ArgumentList
{
public:
    ArgumentList (std::vector<std::string> optionsWithValue, std::vector<std::string> flagOptions);

    /** False, with error() saying why, on an unknown, repeated or incomplete option. */
    bool parse (const std::vector<std::string>& arguments);
    const std::string& error() const noexcept { return errorText; }

    bool has (const std::string& name) const;
    std::optional<std::string> value (const std::string& name) const;
    const std::vector<std::string>& operands() const noexcept { return operandList; }

private:
    bool takesValue (const std::string& name) const;
    bool isFlag (const std::string& name) const;
    bool fail (std::string text);

    std::vector<std::string> withValue;
    std::vector<std::string> flags;
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<std::string> operandList;
    std::string errorText;
};

/** Whole-text numbers within [min, max]; false with `error` naming the option otherwise. */
bool parseInt (const std::string& option, const std::string& text, long min, long max, int& result, std::string& error);
bool parseDouble (const std::string& option, const std::string& text, double min, double max, double& result, std::string& error);

} // namespace MN::Cli
