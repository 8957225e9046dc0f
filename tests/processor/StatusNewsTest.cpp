/*
 * Checks that StatusNews::take reports only the trouble that is new for the filter it is given.
 * Each filter keeps its own memory of what it has already reported, and that memory is cleared
 * when the filter reports a status of zero.
 */
#include "engine/convolution/Filter.h"
#include "processor/StatusNews.h"

#include <gtest/gtest.h>

namespace
{
constexpr int busy = MN::Filter::statusBusy;
constexpr int longBlock = MN::Filter::statusLongBlock;

TEST (StatusNews, EachTroubleIsToldOnceAndAgainOnlyWhenItRecursInThatFilter)
{
    const int a = 0, b = 0; // the pair's two filters, told apart by address
    // Each row is one report passed to take, and news is what take must return. The busy bit comes
    // back only when busyCount grows, and the long-block bit only on its first appearance. Rows
    // six and ten show that filter b keeps its busyCount of 2 while a is being reported.
    const struct { const char* step; const void* filter; int status; int busyCount; int news; } steps[] {
        { "a quiet filter", &a, 0, 0, 0 },
        { "an xrun", &a, busy, 1, busy },
        { "nothing since", &a, busy, 1, 0 },
        { "two more xruns", &a, busy, 3, busy },
        { "a long block", &a, busy | longBlock, 3, longBlock },
        { "the other filter takes over, with an old xrun of its own", &b, busy, 2, busy },
        { "back to the first, nothing new there", &a, busy | longBlock, 3, 0 },
        { "the first built again: cleared", &a, 0, 0, 0 },
        { "then an xrun", &a, busy, 1, busy },
        { "the other filter, nothing new", &b, busy, 2, 0 },
    };

    // The same StatusNews serves every row, so each expected value depends on all the rows before
    // it.
    MN::StatusNews news;
    for (const auto& s : steps)
        EXPECT_EQ (news.take ({ s.filter, s.status, s.busyCount }), s.news) << s.step;
}
}
