#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace MN::Test
{

/** A JACK server of one test's own: jackd with the dummy backend under a
    unique name, so a test never meets another server. start points
    JACK_DEFAULT_SERVER at it, for this process's clients and the programs it
    starts. Stopped with the object. */
class JackServer
{
public:
    JackServer (int sampleRate, int period);
    ~JackServer();
    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

    /** Starts jackd and waits until a client can connect; false with jackd's output otherwise. */
    bool start (std::string& problem);
    /** Ends the server (SIGTERM, then SIGKILL) and removes what it left in /dev/shm. */
    void stop();
    bool isRunning() const noexcept { return pid > 0; }
    /** SIGSTOP freezes it, as a hung server would be; SIGCONT lets it go on. */
    void sendSignal (int signal) const;
    const std::string& getName() const noexcept { return name; }

    /** A name no other server on this machine has. */
    static std::string uniqueName (const std::string& purpose);

private:
    std::string readLog() const;

    const int sampleRate;
    const int period;
    const std::string name;
    std::filesystem::path logPath;
    pid_t pid = -1;
};

} // namespace MN::Test
