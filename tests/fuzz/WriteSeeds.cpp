// Writes the seed corpora of the fuzz targets: vevidove_fuzz_seeds CORPUS_FOLDER.
// The seeds are committed; run this again when a format changes. Inputs the
// fuzzer found (found-*) are committed beside them as they were.

#include "processor/MNAudioProcessor.h"
#include "processor/StateChunk.h"
#include "tests/support/PrivateHome.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Truncates or creates the file and writes every byte; the result is false if the file could not
// be opened or the write failed, since either leaves the stream not good.
bool writeBytes (const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out.write (bytes.data(), (std::streamsize) bytes.size());
    return out.good();
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, because
// the iterator starts at end of stream.
std::vector<char> readBytes (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

/** Every container the loader is given in practice, each with a different sample format. */
bool writeIrSeeds (const fs::path& folder)
{
    const struct { const char* name; int format; } formats[] = {
        { "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },   { "wavex", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT },
        { "w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24 },   { "caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT },
        { "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
    };
    // 5 formats × 3 channel counts × 3 frame counts give 45 seeds; 257 frames is deliberately not
    // a power of two.
    const int channelCounts[] = { 1, 2, 4 };
    const int frameCounts[] = { 1, 64, 257 };
    // One scratch file is rewritten for every variant and read back, because libsndfile writes to
    // a path and the seed needs the bytes.
    const fs::path scratch = folder / "scratch.tmp";

    // Each format has 9 variants, a multiple of 3, so the mode byte ends up depending only on the
    // frame count: 1 frame gives mode 0, 64 gives 1, and 257 gives 2.
    int variant = 0;
    for (const auto& format : formats)
        for (int channels : channelCounts)
            for (int frames : frameCounts)
            {
                // Zeroed first, then the three fields libsndfile needs for writing are filled in.
                SF_INFO info {};
                info.channels = channels;
                info.samplerate = 48000;
                info.format = format.format;
                // A format and sample-type pair that libsndfile cannot write returns null here and
                // stops the whole run.
                SNDFILE* file = sf_open (scratch.c_str(), SFM_WRITE, &info);
                if (file == nullptr)
                    return false;
                // Interleaved: one float per channel per frame.
                std::vector<float> samples ((size_t) (channels * frames));
                for (size_t k = 0; k < samples.size(); ++k)
                    samples[k] = (float) ((k * 37) % 101) / 101.0f - 0.5f;
                sf_writef_float (file, samples.data(), frames);
                sf_close (file);

                // Mode, inputs, outputs: the file's own shape, each mode in turn.
                const char mode = (char) (variant++ % 3);
                // A three-byte prefix before the file: mode, then inputs and outputs both stored
                // as channels − 1, so a 4-channel file gets 3, 3.
                std::vector<char> seed { mode, (char) (channels - 1), (char) (channels - 1) };
                const auto bytes = readBytes (scratch);
                seed.insert (seed.end(), bytes.begin(), bytes.end());
                // For example, "caf-4ch-257f".
                const auto name = std::string (format.name) + "-" + std::to_string (channels) + "ch-"
                                + std::to_string (frames) + "f";
                if (! writeBytes (folder / name, seed))
                    return false;
            }
    fs::remove (scratch);
    return true;
}

/** SOFA recipes (see IrLoaderFuzzer.cpp): a GeneralFIR, a SingleRoomMIMOSRIR
    resampled, a SimpleFreeFieldHRIR with a measurement list, and a cut file. */
bool writeSofaSeeds (const fs::path& folder)
{
    // Deterministic bytes: k = 7 gives 259 % 256 = 3.
    const auto ramp = [] (size_t count) {
        std::vector<char> bytes (count);
        for (size_t k = 0; k < count; ++k)
            bytes[k] = (char) ((k * 37) % 256);
        return bytes;
    };
    // Takes its vectors by value and appends to head in this order: head, ramp(irCount),
    // delayShape, tail.
    const auto seed = [&] (std::vector<char> head, size_t irCount, std::vector<char> delayShape, std::vector<char> tail) {
        const auto ir = ramp (irCount);
        head.insert (head.end(), ir.begin(), ir.end());
        head.insert (head.end(), delayShape.begin(), delayShape.end());
        head.insert (head.end(), tail.begin(), tail.end());
        return head;
    };
    // The ramp lengths are written as products, for example 3 * 2 * 16 = 96 bytes. "sofa-cut"
    // differs from "sofa-generalfir" only in the third tail byte (0x10 instead of 0).
    const struct { const char* name; std::vector<char> bytes; } seeds[] = {
        { "sofa-generalfir", seed ({ 0x41, 2, 1, 0, 2, 1, 15, 0 }, 3 * 2 * 16, { 1, 16, 26 }, { 0, 2, 0, 0 }) },
        { "sofa-mimo-resampled", seed ({ 0x41, 2, 1, 2, 1, 1, 2, 7, 1 }, 2 * 2 * 8 * 3, { 4, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27 },
                                       { 1, 0x13, 0, 0 }) },
        { "sofa-hrir-list", seed ({ 0x41, 1, 1, 1, 4, 1, 9, 0 }, 5 * 2 * 10, { 2, 16, 16, 18, 18, 20, 20, 22, 22, 24, 24 }, { 0, 4, 2, 4, 0, 0, 0 }) },
        { "sofa-cut", seed ({ 0x41, 2, 1, 0, 2, 1, 15, 0 }, 3 * 2 * 16, { 1, 16, 26 }, { 0, 2, 0x10, 0 }) },
    };
    // Stops at the first file that cannot be written.
    for (const auto& s : seeds)
        if (! writeBytes (folder / s.name, s.bytes))
            return false;
    return true;
}

/** The parser byte (0 argument list, 1 render, 2 bench), then NUL-separated arguments. */
bool writeCliSeeds (const fs::path& folder)
{
    const struct { const char* name; char parser; std::vector<std::string> arguments; } seeds[] = {
        { "list", 0, { "--ins", "4", "--gain=-3.5", "-v", "operand", "--", "-x" } },
        { "list-numbers", 0, { "1e3", "0x10", " 5", "nan", "-inf", "-0", "9999999999", "0.5" } },
        { "list-incomplete", 0, { "-x" } },
        { "render", 1, { "--ir", "m.wav", "in.wav", "out.wav", "--mode", "one-to-one", "--fft", "4096", "--block",
                         "512", "--gain", "-6.5", "--ins", "2", "--outs", "2", "--format", "w64", "--float",
                         "--trim-delay", "--verbose" } },
        { "render-zero-latency", 1, { "--ir=m.wav", "--zero-latency", "--block", "256", "in.caf", "out.caf" } },
        { "render-twice", 1, { "--ir", "a", "--ir", "b", "in", "out" } },
        { "bench", 2, { "--ins", "8", "--outs", "8", "--fft", "2048", "--block", "128", "--ir-length", "4096",
                        "--mode", "multi", "--rate", "44100", "--seconds", "0.5", "--paced", "--verbose" } },
        { "bench-too-long", 2, { "--ins", "64", "--outs", "64", "--ir-length", "67108864", "--mode", "one-to-one" } },
        { "bench-operand", 2, { "--seconds=1e300", "extra" } },
        { "pack", 3, { "--cell", "1,1=a.wav", "--cell=2,3=b c.wav", "--cells", "irs/ir_o{out}_i{in}.wav", "--mode", "multi", "--format", "caf", "--depth", "24", "--ins", "3", "--outs", "2", "out" } },
        { "pack-one-to-one", 3, { "--mode", "one-to-one", "--cells", "{in}-{out}.wav", "--cell", "4,4=d.wav", "--", "--cell" } },
        { "jack", 4, { "--ir", "m.wav", "--mode", "multi", "--ins", "4", "--outs", "4", "--fft", "2048", "--gain", "-3",
                       "--name", "conv", "--connect-in", "^system:capture_", "--connect-out", "system:playback_[0-9]+",
                       "--autoreload", "--reload-period", "250", "--verbose" } },
        { "jack-zero-latency", 4, { "--ir=m.wav", "--zero-latency", "--name", "a:b", "--connect-in", "([" } },
        { "pack-twice", 3, { "--cell", "1,2=a.wav", "--cell", "1,2=b.wav", "--mode", "--cell", "out" } },
    };
    for (const auto& seed : seeds)
    {
        // The parser byte comes first, then the arguments joined by NUL bytes with no trailing
        // NUL. For example, "list-incomplete" becomes the three bytes 0, '-', 'x'.
        std::vector<char> bytes { seed.parser };
        for (size_t k = 0; k < seed.arguments.size(); ++k)
        {
            if (k > 0)
                bytes.push_back ('\0');
            bytes.insert (bytes.end(), seed.arguments[k].begin(), seed.arguments[k].end());
        }
        if (! writeBytes (folder / seed.name, bytes))
            return false;
    }
    return true;
}

// The processor's own saved chunk, copied byte for byte.
std::vector<char> chunkOf (MNAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return { block.begin(), block.end() };
}

// Lays out magic, a 32-bit declared length, the text and a NUL, which is text.size() + 9 bytes.
// The declared length is passed separately so seeds can state a length that does not match the
// text.
std::vector<char> chunkAround (const std::string& text, int declaredLength)
{
    juce::MemoryBlock block;
    // false: the stream writes from the start of the block instead of appending.
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) MN::StateChunk::magic);
    out.writeInt (declaredLength);
    out.write (text.data(), text.size());
    out.writeByte (0);
    // Flushing before the copy makes the block hold exactly the bytes written.
    out.flush();
    return { block.begin(), block.end() };
}

/** Real chunks of a fresh and of a changed processor, and broken ones. */
bool writeStateSeeds (const fs::path& folder)
{
    // Scoped to this function: the processor below needs JUCE initialised, and it is destroyed
    // before the initialiser.
    const juce::ScopedJuceInitialiser_GUI juce;
    MNAudioProcessor processor;
    // A no-op alert, so that nothing is posted to a message loop that never runs here.
    processor.setAlertFunction ([] (const juce::String&, const juce::String&) {});

    // Taken before any property changes, so this is a default chunk.
    const auto fresh = chunkOf (processor);

    auto& properties = processor.getProperties();
    properties.getInsParameter() = 4;
    properties.getOutsParameter() = 4;
    properties.getModeParameter() = MN::PropertiesBase::oneToOne;
    // A size index, not a size in samples.
    properties.getFftSizeParameter() = 2;
    properties.getWetGainParameter() = -6.0f;
    properties.getFilterAutoreloadParameter() = true;
    properties.setLastPath (MN::PropertiesBase::oneToOne, "/nonexistent/ir 4x4.wav");
    properties.setDropDownList ({ "/nonexistent", "/tmp/irs" });
    // As older versions saved it: every file name their scans listed.
    properties.getValueTreeState().state.setProperty ("MultiFilesList", "\nir 4x4.wav", nullptr);
    const auto changed = chunkOf (processor);

    // Builds on the changed state: zero latency on and 64 inputs, while outputs stay at 4.
    properties.getZeroLatencyParameter() = true;
    properties.getInsParameter() = 64;
    const auto wide = chunkOf (processor);

    // Strips the 8 header bytes and the final byte from the fresh chunk, the same layout
    // chunkAround writes, which leaves just the XML text.
    const std::string xml (fresh.begin() + 8, fresh.end() - 1);
    auto badMagic = chunkAround (xml, (int) xml.size());
    // Only the first byte of the magic is altered; the declared length and the text stay valid.
    badMagic[0] = 'X';
    // "truncated" keeps the first half of a real chunk, and "length-past-end" declares 100 more
    // bytes than follow. "not-xml" and "other-tag" declare their exact text lengths (17 and 16),
    // so only their content is at fault.
    const struct { const char* name; std::vector<char> bytes; } seeds[] = {
        { "fresh", fresh },
        { "changed", changed },
        { "zero-latency-64-ins", wide },
        { "truncated", { fresh.begin(), fresh.begin() + (long) fresh.size() / 2 } },
        { "bad-magic", badMagic },
        { "length-past-end", chunkAround (xml, (int) xml.size() + 100) },
        { "not-xml", chunkAround ("VC2! is not XML <", 17) },
        { "other-tag", chunkAround ("<OTHER ins=\"3\"/>", 16) },
        // JUCE's parser looped for ever on this (see found-endless-parse).
        { "processing-instruction-before-text", chunkAround ("<PARAMETERS><?x?>a</PARAMETERS>", 31) },
    };
    for (const auto& seed : seeds)
        if (! writeBytes (folder / seed.name, seed.bytes))
            return false;
    return true;
}

} // namespace

// Exits with 2 on wrong usage, 1 if any seed could not be written, and 0 otherwise.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    // Constructed before writeStateSeeds builds a processor, and kept until main returns.
    const MN::test::PrivateHome home;
    const fs::path root (argv[1]);
    // One folder per fuzz target; this overload throws if a folder cannot be created.
    for (const char* target : { "ir_loader", "cli_arguments", "state_chunk" })
        fs::create_directories (root / target);

    // && short-circuits, so after the first failure the later groups are not written.
    const bool ok = writeIrSeeds (root / "ir_loader") && writeSofaSeeds (root / "ir_loader") && writeCliSeeds (root / "cli_arguments")
                 && writeStateSeeds (root / "state_chunk");
    if (! ok)
        std::fprintf (stderr, "could not write the seeds below %s\n", root.c_str());
    return ok ? 0 : 1;
}
