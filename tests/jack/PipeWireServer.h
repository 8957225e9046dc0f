#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace MN::Test
{

/** A headless PipeWire of one test's own: pipewire and wireplumber under
    dbus-run-session, in a private runtime folder (its socket, config and
    state), driven by PipeWire's dummy driver as there is no sound card.
    start points this process's environment at it (until the object ends), so the programs it starts
    under pw-jack reach it. Everything it started ends with the object. */
class PipeWireServer
{
public:
    PipeWireServer();
    ~PipeWireServer();
    PipeWireServer (const PipeWireServer&) = delete;
    PipeWireServer& operator= (const PipeWireServer&) = delete;

    /** False with the reason when this machine cannot run one (a program
        missing, or no socket within a few seconds: its log then). */
    bool start (std::string& whyNot);
    /** To the pipewire process itself (SIGTERM, SIGKILL, SIGSTOP). */
    void sendSignal (int signal) const;
    /** pw-jack, which runs a program with PipeWire's libjack. */
    const std::string& getLauncher() const noexcept { return launcher; }

private:
    void stop();
    pid_t pipeWirePid() const;

    void setEnvironment (const char* name, const char* value);

    std::filesystem::path folder;
    std::string launcher;
    std::vector<std::pair<std::string, std::optional<std::string>>> previousEnvironment;
    pid_t session = -1; // dbus-run-session, leader of the group of everything started
};

} // namespace MN::Test
