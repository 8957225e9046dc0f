/*
 * Plays a fixed signal through JACK output ports and records the input ports into buffers sized up
 * front, while counting xruns and the ports others register under a prefix. Every port and
 * callback is set up before activation, and any failure leaves client null. start only sets
 * atomics, from the test's thread. The process callback picks them up at its next period and from
 * then on advances playback and fills the recording, which the test thread polls through recorded.
 */
#include "JackTestClient.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace MN::Test
{

JackTestClient::JackTestClient (const std::string& name, Signal played, int numInputs, int recordFrames, std::string prefix)
    : watchedPrefix (std::move (prefix)), source (std::move (played)), recording (makeSilence (numInputs, recordFrames))
{
    jack_status_t status {};
    // JackNoStartServer makes the open fail instead of launching a server; no ports are made then,
    // so both port lists stay empty.
    client = jack_client_open (name.c_str(), JackNoStartServer, &status);
    if (client == nullptr)
        return;
    for (size_t c = 0; c < source.size(); ++c)
        outputs.push_back (jack_port_register (client, ("play_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    for (int c = 0; c < numInputs; ++c)
        inputs.push_back (jack_port_register (client, ("rec_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    // JACK accepts these callbacks only on an inactive client, so they come before jack_activate.
    jack_set_process_callback (client, processCallback, this);
    jack_set_xrun_callback (client, xrunCallback, this);
    jack_set_port_registration_callback (client, registrationCallback, this);
    // A failed activation closes and clears the client, so isOpen is false and the destructor
    // skips it.
    if (jack_activate (client) != 0)
    {
        jack_client_close (client);
        client = nullptr;
    }
}

JackTestClient::~JackTestClient()
{
    if (client != nullptr)
    {
        // Deactivating first ends the callbacks before the client is closed.
        jack_deactivate (client);
        jack_client_close (client);
    }
}

std::string JackTestClient::getPortName (bool input, int index) const
{
    const auto& ports = input ? inputs : outputs;
    return index >= 0 && index < static_cast<int> (ports.size()) ? jack_port_name (ports[static_cast<size_t> (index)]) : "";
}

bool JackTestClient::waitUntilRecorded (std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // wanted is recordFrames; with no recording channels it is 0 and the wait returns true at
    // once.
    const int64_t wanted = recording.empty() ? 0 : static_cast<int64_t> (recording[0].size());
    while (recorded.load() < wanted)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

bool JackTestClient::waitUntilConnected (std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        // With no ports at all, both all_of checks hold and this returns true at once.
        const bool all = std::all_of (outputs.begin(), outputs.end(), [] (jack_port_t* p) { return jack_port_connected (p) > 0; })
                      && std::all_of (inputs.begin(), inputs.end(), [] (jack_port_t* p) { return jack_port_connected (p) > 0; });
        if (all)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

int JackTestClient::processCallback (jack_nframes_t frames, void* self)
{
    auto& me = *static_cast<JackTestClient*> (self);
    const int n = static_cast<int> (frames);
    // running is only touched on this thread, so it needs no atomic; the first period that sees
    // armed becomes frame 0 of both playing and recording.
    if (! me.running && me.armed.load())
    {
        me.running = true;
        me.startFrame.store (jack_last_frame_time (me.client));
    }
    const bool looping = me.looping.load();
    for (size_t c = 0; c < me.outputs.size(); ++c)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (me.outputs[c], frames));
        const auto& channel = me.source[c];
        const auto size = static_cast<int64_t> (channel.size());
        for (int t = 0; t < n; ++t)
        {
            // With a 100-frame source, played at 96 and an 8-frame period, looping reads frames
            // 96..99 then 0..3; without looping the last four are silence, as is every frame
            // before start.
            const int64_t at = looping && size > 0 ? (me.played + t) % size : me.played + t;
            out[t] = me.running && at < size ? channel[static_cast<size_t> (at)] : 0.0f;
        }
    }
    if (me.running)
        me.played += n;

    const int64_t done = me.recorded.load (std::memory_order_relaxed);
    const int64_t capacity = me.recording.empty() ? 0 : static_cast<int64_t> (me.recording[0].size());
    if (me.running && done < capacity)
    {
        // The last period is clamped: capacity 1000, done 960 and a 64-frame period copy 40
        // frames.
        const int64_t count = std::min<int64_t> (n, capacity - done);
        for (size_t c = 0; c < me.inputs.size(); ++c)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (me.inputs[c], frames));
            std::memcpy (me.recording[c].data() + done, in, static_cast<size_t> (count) * sizeof (float));
        }
        // Stored with release ordering after the copies, so a reader of recorded sees the samples
        // it counts; only this thread writes recorded, hence the relaxed load above.
        me.recorded.store (done + count, std::memory_order_release);
    }
    return 0;
}

int JackTestClient::xrunCallback (void* self)
{
    static_cast<JackTestClient*> (self)->xruns.fetch_add (1);
    return 0;
}

void JackTestClient::registrationCallback (jack_port_id_t id, int registered, void* self)
{
    auto& me = *static_cast<JackTestClient*> (self);
    if (! registered || me.watchedPrefix.empty())
        return;
    jack_port_t* port = jack_port_by_id (me.client, id);
    // rfind at position 0 tests whether the full port name begins with the prefix.
    if (port != nullptr && std::string (jack_port_name (port)).rfind (me.watchedPrefix, 0) == 0)
        me.foreignRegistrations.fetch_add (1);
}

} // namespace MN::Test
