#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace MN
{

/** One worker thread for the slow requests of an editor (file reads, matrix
    loads): jobs run in the order they were posted, and each one's completion
    is told on the message thread, so that a window keeps painting meanwhile.

    Threading: post, stop and the destructor on the message thread. stop (or
    destruction) waits for the job that runs, drops those still queued and
    every completion not yet told: a completion never reaches an owner that
    is gone. */
class BackgroundJobs final
{
public:
    BackgroundJobs() = default;
    ~BackgroundJobs() { stop(); }

    template <typename Result>
    void post (std::function<Result()> work, std::function<void (const Result&)> done)
    {
        if (stopping.load())
            return;
        ++state->pending;
        std::weak_ptr<State> owner (state);
        pool.addJob ([work = std::move (work), done = std::move (done), owner]() mutable {
            auto result = std::make_shared<const Result> (work());
            // done goes with the message: what it holds (a window's safe pointer) ends on the message thread.
            juce::MessageManager::callAsync ([result, done = std::move (done), owner] {
                if (auto alive = owner.lock())
                {
                    --alive->pending;
                    if (done)
                        done (*result);
                }
            });
        });
    }

    /** Jobs posted whose completion has not been told yet. */
    int getPending() const noexcept { return state != nullptr ? state->pending : 0; }
    /** Any thread: true once stop began; a long job may check it to end early. */
    bool isStopping() const noexcept { return stopping.load(); }

    void stop()
    {
        stopping.store (true);
        pool.removeAllJobs (false, -1);
        state.reset();
    }

private:
    struct State
    {
        int pending = 0; // message thread
    };

    std::shared_ptr<State> state = std::make_shared<State>();
    std::atomic<bool> stopping { false };
    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_NON_COPYABLE (BackgroundJobs)
};

} // namespace MN
