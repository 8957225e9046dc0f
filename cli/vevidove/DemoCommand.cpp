/*
 * Builds demo material and hands it to the render subcommand. It generates a 4 x 4 IR matrix and a
 * 4-channel input at 48 kHz in memory, writes both as 32-bit float WAV files into a folder, then
 * calls renderCommand to convolve them into demo-output.wav in the same folder. The noise
 * generator has a fixed seed, so the files come out the same from run to run.
 */
#include "DemoCommand.h"

#include "ArgumentList.h"
#include "ExitCodes.h"
#include "RenderCommand.h"

#include "engine/kit/SoundFile.h"

#include <cmath>
#include <filesystem>
#include <random>

namespace MN::Cli
{
namespace
{

namespace fs = std::filesystem;

constexpr int channels = 4;
constexpr int rate = 48000;
// 24000-sample IRs (half a second) and a 144000-sample input (three seconds).
constexpr int irLength = rate / 2;
constexpr int inputLength = 3 * rate;

using Rows = std::vector<std::vector<float>>;

bool writeFloatWav (const fs::path& path, const Rows& rows)
{
    SoundFile file;
    file.info.channels = static_cast<int> (rows.size());
    file.info.samplerate = rate;
    file.info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (file.open (path.string(), SFM_WRITE) == nullptr)
        return false;
    // Every row has the same length, so the first row gives the frame count.
    const int frames = static_cast<int> (rows[0].size());
    file.setBufferFrames (frames);
    file.allocate();
    std::vector<const float*> pointers;
    for (const auto& row : rows)
        pointers.push_back (row.data());
    file.fromRows (pointers.data(), frames);
    // Succeeds only if all frames were written and close returned 0.
    return file.write (frames) == frames && file.close() == 0;
}

/** Multi layout: output o's channel holds the IRs from inputs 0..3 one after
    another; a room-like decaying noise, the direct path strongest on the diagonal. */
Rows makeMatrix()
{
    std::mt19937 random (2024);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    // Each output row holds four IRs back to back: 4 x 24000 = 96000 samples.
    Rows rows (channels, std::vector<float> (static_cast<size_t> (channels * irLength)));
    for (int o = 0; o < channels; ++o)
        for (int i = 0; i < channels; ++i)
        {
            float* ir = rows[static_cast<size_t> (o)].data() + static_cast<size_t> (i * irLength);
            // The direct path is delayed by 48 samples per channel step. Example: o == i gives 48
            // samples, and |o - i| = 3 gives 192; the samples before it stay zero.
            const int directAt = 48 * (1 + std::abs (o - i));
            ir[directAt] = o == i ? 0.8f : 0.2f;
            // exp(-6.9 n / irLength) falls to about 0.001 by the IR's end.
            for (int n = directAt + 1; n < irLength; ++n)
                ir[n] = 0.02f * gauss (random) * std::exp (-6.9f * static_cast<float> (n) / static_cast<float> (irLength));
        }
    return rows;
}

/** A short tone burst per channel, each at its own pitch and time. */
Rows makeInput()
{
    Rows rows (channels, std::vector<float> (static_cast<size_t> (inputLength)));
    const float pitches[channels] = { 220.0f, 330.0f, 440.0f, 660.0f };
    const int burst = rate / 5;
    for (int c = 0; c < channels; ++c)
    {
        // Channel c starts at c x 24000 and lasts 9600 samples, so the last burst (channel 3) ends
        // at 81600, inside the 144000-sample input.
        const int start = c * rate / 2;
        for (int n = 0; n < burst; ++n)
        {
            // A half-sine envelope, 0 at the first sample of the burst and rising to 1 at its
            // middle.
            const float envelope = std::sin (3.1415927f * static_cast<float> (n) / static_cast<float> (burst));
            rows[static_cast<size_t> (c)][static_cast<size_t> (start + n)]
                = 0.5f * envelope * std::sin (6.2831855f * pitches[c] * static_cast<float> (n) / rate);
        }
    }
    return rows;
}

} // namespace

int demoCommand (const std::vector<std::string>& arguments)
{
    // No options at all, so any dashed argument fails as unknown.
    ArgumentList args ({}, {});
    if (! args.parse (arguments))
        return fail ("demo", args.error() + " (see vevidove --help)");
    if (args.operands().size() > 1)
        return fail ("demo", "takes at most one FOLDER (see vevidove --help)");

    std::error_code error;
    // If temp_directory_path fails it sets `error`, which the check below catches.
    const fs::path folder = args.operands().empty() ? fs::temp_directory_path (error) / "vevidove-demo" : fs::path (args.operands()[0]);
    fs::create_directories (folder, error);
    // create_directories leaves `error` clear when the folder already exists, so an existing
    // folder is reused; is_directory rejects a path that names a file.
    if (error || ! fs::is_directory (folder))
        return fail ("demo", "cannot create the folder " + folder.string());

    const fs::path matrix = folder / "demo-matrix.wav";
    const fs::path input = folder / "demo-input.wav";
    if (! writeFloatWav (matrix, makeMatrix()) || ! writeFloatWav (input, makeInput()))
        return fail ("demo", "cannot write the demo files into " + folder.string(), exitFailed);

    // --ins 4 is passed because each of the file's four channels holds the IRs of all four inputs,
    // one after another.
    return renderCommand ({ "--ir", matrix.string(), "--ins", "4", "--fft", "2048", input.string(), (folder / "demo-output.wav").string() });
}

} // namespace MN::Cli
