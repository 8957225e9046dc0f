#pragma once

#include <string>
#include <utility>
#include <vector>

namespace MN
{

/** What became of a request to put IRs into the standby filter: loaded (with
    the filter that received them), refused (with a reason that names the file),
    or busy because another change was still in flight. Shared by the loaders,
    the processor and the command-line program. */
struct LoadResult
{
    enum class Status { loaded, refused, busy };

    Status status = Status::refused;
    /** The filter that received the IRs, when loaded. */
    int serial = 0;
    /** Samples per IR, when loaded. */
    int irLength = 0;
    /** Why nothing was loaded; empty when loaded. */
    std::string reason;
    /** When loaded from a file: its sample rate, and the rate its IRs play at
        (the same unless they were resampled). 0 when not known. */
    int fileRate = 0;
    int playRate = 0;
    /** When loaded from a file that is not a plain sound file, what it is, for
        example "SOFA GeneralFIR, 8 measurements x 2 receivers x 256 samples". */
    std::string source;
    /** When the file says what each input is (a SOFA measurement chosen by
        direction: "L 30/0"), one name per input; otherwise empty. */
    std::vector<std::string> inputNames;

    static LoadResult loaded (int filterSerial, int length) { return { Status::loaded, filterSerial, length, {}, 0, 0, {}, {} }; }
    static LoadResult refused (std::string why) { return { Status::refused, 0, 0, std::move (why), 0, 0, {}, {} }; }
    static LoadResult busy (std::string why) { return { Status::busy, 0, 0, std::move (why), 0, 0, {}, {} }; }

    bool isLoaded() const noexcept { return status == Status::loaded; }
    bool isBusy() const noexcept { return status == Status::busy; }
    bool wasResampled() const noexcept { return fileRate > 0 && playRate > 0 && fileRate != playRate; }
    /** The classic result code: the serial when loaded, 0 when refused, -1 when busy. */
    int code() const noexcept { return status == Status::loaded ? serial : (status == Status::busy ? -1 : 0); }
};

} // namespace MN
