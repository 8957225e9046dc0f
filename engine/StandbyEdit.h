#pragma once

namespace MN
{

class FilterEngine;
class FilterMT;

/** Exclusive, time-limited access to an engine's standby filter for writing a
    new matrix or editing cells (see FilterEngine::beginStandbyEdit).

    copyActiveMatrix starts from the matrix being heard; commit publishes the
    standby (call its updateIR first). An edit that is dropped without commit
    publishes nothing new, except that a ready change it took back is made ready
    again. */
class StandbyEdit
{
public:
    StandbyEdit() = default;
    StandbyEdit (FilterEngine& owner, FilterMT& standby, bool tookBackReadyChange) noexcept;
    StandbyEdit (StandbyEdit&& other) noexcept;
    StandbyEdit& operator= (StandbyEdit&& other) noexcept;
    ~StandbyEdit();

    explicit operator bool() const noexcept { return filter != nullptr; }
    FilterMT* getFilter() const noexcept { return filter; }
    /** The standby already held a ready edit, which this one continues. */
    bool continuesReadyChange() const noexcept { return tookBack; }

    /** Copies the active matrix into the standby, unless this edit continues a
        ready change (which already holds it plus earlier edits). */
    void copyActiveMatrix();
    /** Publishes the standby to the audio thread and ends the edit. */
    void commit() noexcept;

private:
    void finish (bool publish) noexcept;

    FilterEngine* engine = nullptr;
    FilterMT* filter = nullptr;
    bool tookBack = false;
};

} // namespace MN
