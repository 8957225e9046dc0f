// Containers and staging buffers: the edge cases the filter relies on.

#include "engine/kit/ArrayOf.h"
#include "engine/kit/ArrayOfArrays.h"
#include "engine/convolution/InputDataBuffer.h"
#include "engine/convolution/OutputDataBuffer.h"

#include <gtest/gtest.h>

namespace MN::Test
{
namespace
{

TEST (Arrays, ResizingToTheCurrentSizeStillZeroes)
{
    ArrayOf<float> array (8);
    array[3] = 5.0f;
    // Resizing to the same length still clears every element.
    array.resize (8);
    EXPECT_EQ (array[3], 0.0f);

    ArrayOfArrays<float> matrix;
    matrix.resize (2, 5);
    matrix.row (1)[4] = 7.0f;
    matrix.resize (2, 5);
    EXPECT_EQ (matrix.row (1)[4], 0.0f);
    // Row 1 starts on a kVectorAlignment boundary even though each row holds only 5 floats.
    EXPECT_EQ (reinterpret_cast<uintptr_t> (matrix.row (1)) % kVectorAlignment, 0u);
}

TEST (Arrays, CopyFromCopiesTheShorterLengthAndResizeKeepPads)
{
    ArrayOf<float> small (3), large (6);
    for (int i = 0; i < 6; ++i)
        large[i] = static_cast<float> (i + 1);
    // Only the shorter length, 3, is copied from the 6-element array.
    small.copyFrom (large);
    EXPECT_EQ (small[2], 3.0f);

    large.zero();
    large[5] = 9.0f;
    // Copying a shorter array into a longer one overwrites only the first 3 elements; elements 3
    // and up keep their values, including the 9.
    large.copyFrom (small);
    EXPECT_EQ (large[0], 1.0f);
    EXPECT_EQ (large[2], 3.0f);
    EXPECT_EQ (large[3], 0.0f);
    EXPECT_EQ (large[5], 9.0f);

    // resizeKeep keeps the old elements and zeroes the new ones.
    small.resizeKeep (5);
    ASSERT_EQ (small.size, 5);
    EXPECT_EQ (small[2], 3.0f);
    EXPECT_EQ (small[4], 0.0f);
}

TEST (Arrays, RingRotatesTowardsTheFrontAndARingOfOneStays)
{
    IndexCircularBuffer ring;
    ring.resize (3);
    // One rotation of [0,1,2] moves each index one place towards the front, giving [1,2,0].
    ring.rotate();
    EXPECT_EQ (ring[0], 1);
    EXPECT_EQ (ring[1], 2);
    EXPECT_EQ (ring[2], 0);

    IndexCircularBuffer single;
    single.resize (1);
    // A ring of one rotates onto itself.
    single.rotate();
    EXPECT_EQ (single[0], 0);
}

TEST (InputDataBuffer, HalfWindowWritesFillTheWindowAndMissingChannelsAreSilent)
{
    InputDataBuffer buffer;
    buffer.resize (2, 8);
    // Starting at 4 in an 8-sample window, 4 samples reach the window's end.
    buffer.setWritePosition (4);
    const float samples[4] = { 1, 2, 3, 4 };
    const float* channels[1] = { samples };

    buffer.row (1)[5] = 99.0f;
    // Only one channel is given, so the second row's written span is zeroed, overwriting the 99.
    buffer.write (channels, 1, 4);
    EXPECT_TRUE (buffer.isFull());
    EXPECT_EQ (buffer.row (0)[7], 4.0f);
    EXPECT_EQ (buffer.row (1)[5], 0.0f);

    buffer.setWritePosition (4);
    // 2 samples from position 4 leave 2 before the window's end.
    buffer.write (channels, 1, 2);
    EXPECT_FALSE (buffer.isFull());
    EXPECT_EQ (buffer.samplesToWindowEnd(), 2);
}

TEST (OutputDataBuffer, CrossfadeAgainstASilentPartnerIsTheRampedNewBlock)
{
    constexpr int half = 8;
    OutputDataBuffer incoming, outgoing;
    incoming.setup (1, 2, half);
    outgoing.setup (1, 2, half);
    for (int j = 0; j < half; ++j)
        incoming.timeBlock (0)[j] = 2.0f;

    float out[half] = {};
    float* outputs[1] = { out };
    // Against a silent outgoing buffer each sample is 0.5 · 2 · j / 8, a ramp from 0 up to 0.875
    // at j = 7.
    incoming.readCrossfade (outputs, 1, half, outgoing, 0, half, 0.5f);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_FLOAT_EQ (out[half - 1], 0.5f * 2.0f * (half - 1) / half);
}

} // namespace
} // namespace MN::Test
