#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace MN::Cli
{

/** A status line redrawn in place on stdout, shown only when stdout is a
    terminal. Lines printed through it go above the status, so a message from
    another thread never lands in the middle of it. Any thread but the audio
    thread. */
class StatusLine
{
public:
    StatusLine();
    /** Ends the status line as end does. */
    ~StatusLine();
    StatusLine (const StatusLine&) = delete;
    StatusLine& operator= (const StatusLine&) = delete;

    bool isEnabled() const noexcept { return enabled; }
    void show (const std::string& text);
    /** One whole line on stream (stdout or stderr), above the status. */
    void print (std::FILE* stream, const std::string& line);
    /** Leaves the last status on screen as an ordinary line; later lines go below it. */
    void end();

private:
    void clear();

    std::mutex mutex;
    const bool enabled;
    std::string current;
};

} // namespace MN::Cli
