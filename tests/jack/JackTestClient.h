#pragma once

#include "tests/engine/TestSupport.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace MN::Test
{

/** A JACK client for the tests: plays a signal through its output ports
    play_1.. and records its input ports rec_1.., both from the first period
    after start. Everything it needs is allocated before activation. */
class JackTestClient
{
public:
    /** source: one channel per output port; recordFrames: what is kept of each
        input port; ports others register under watchedPrefix are counted. */
    JackTestClient (const std::string& name, Signal source, int inputs, int recordFrames, std::string watchedPrefix = {});
    ~JackTestClient();
    JackTestClient (const JackTestClient&) = delete;
    JackTestClient& operator= (const JackTestClient&) = delete;

    bool isOpen() const noexcept { return client != nullptr; }
    jack_client_t* getClient() const noexcept { return client; }
    std::string getPortName (bool input, int index) const;

    /** Plays and records from the next period on; a looping source starts again when it ends. */
    void start (bool loopSource = false) noexcept
    {
        looping.store (loopSource);
        armed.store (true);
    }
    /** Until recordFrames were recorded; false when that took longer than limit. */
    bool waitUntilRecorded (std::chrono::milliseconds limit) const;
    /** Until each port has a connection; false when that took longer than limit. */
    bool waitUntilConnected (std::chrono::milliseconds limit) const;

    /** The frame time of the first period played or recorded. */
    int64_t getStartFrame() const noexcept { return startFrame.load(); }
    int64_t getRecordedFrames() const noexcept { return recorded.load(); }
    /** What was recorded; call once waitUntilRecorded has returned true. */
    const Signal& getRecording() const noexcept { return recording; }
    int64_t getXruns() const noexcept { return xruns.load(); }
    /** Ports others registered whose full name begins with prefix, since this client opened. */
    int countForeignRegistrations() const noexcept { return foreignRegistrations.load(); }

private:
    static int processCallback (jack_nframes_t frames, void* self);
    static int xrunCallback (void* self);
    static void registrationCallback (jack_port_id_t port, int registered, void* self);

    const std::string watchedPrefix;
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> outputs;
    std::vector<jack_port_t*> inputs;
    const Signal source;
    Signal recording;
    std::atomic<bool> armed { false };
    std::atomic<bool> looping { false };
    bool running = false;
    int64_t played = 0;
    std::atomic<int64_t> recorded { 0 };
    std::atomic<int64_t> startFrame { -1 };
    std::atomic<int64_t> xruns { 0 };
    std::atomic<int> foreignRegistrations { 0 };
};

} // namespace MN::Test
