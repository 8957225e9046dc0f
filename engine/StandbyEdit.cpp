/*
 * A move-only guard over an engine's standby filter. While an edit still holds its engine pointer,
 * the edit is open. Whichever of commit, move assignment or destruction comes first calls finish,
 * which clears the engine's changeInProgress and, when publishing, sets newFilterReady. finish
 * then nulls the pointers, so later calls on the same edit do nothing.
 */
#include "engine/StandbyEdit.h"

#include "engine/FilterEngine.h"

namespace MN
{

StandbyEdit::StandbyEdit (FilterEngine& owner, FilterMT& standby, bool tookBackReadyChange) noexcept
    : engine (&owner), filter (&standby), tookBack (tookBackReadyChange)
{
}

// The moved-from edit gets null pointers, so its destructor and finish leave the engine alone.
StandbyEdit::StandbyEdit (StandbyEdit&& other) noexcept
    : engine (other.engine), filter (other.filter), tookBack (other.tookBack)
{
    other.engine = nullptr;
    other.filter = nullptr;
}

StandbyEdit& StandbyEdit::operator= (StandbyEdit&& other) noexcept
{
    if (this != &other)
    {
        // Before taking over another edit, this one ends its own. It republishes only if it had
        // taken back a ready change.
        finish (tookBack);
        engine = other.engine;
        filter = other.filter;
        tookBack = other.tookBack;
        other.engine = nullptr;
        other.filter = nullptr;
    }
    return *this;
}

StandbyEdit::~StandbyEdit()
{
    // A dropped edit publishes only when it took back a ready change, which restores that change's
    // ready state.
    finish (tookBack);
}

void StandbyEdit::copyActiveMatrix()
{
    if (filter == nullptr || tookBack)
        return;
    const FilterMT* active = engine->activeFilter();
    filter->getIrMatrix().copyFrom (active->getIrMatrix());
    filter->fileName = active->fileName;
}

void StandbyEdit::commit() noexcept
{
    finish (true);
}

void StandbyEdit::finish (bool publish) noexcept
{
    if (engine == nullptr)
        return;
    if (publish)
        engine->newFilterReady.store (1);
    // newFilterReady is stored before changeInProgress is cleared, so the ready flag is already
    // set when the change stops counting as in progress.
    engine->changeInProgress.store (0);
    engine = nullptr;
    filter = nullptr;
}

} // namespace MN
