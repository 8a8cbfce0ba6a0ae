// Reaching outside the program for the user: opening a web address in the configured browser and
// playing the reminder sound.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Opens URL with the browser command of the settings (BrowserPath, "%url%" marks the address).
// Failures are silent.
void OpenURL(const std::string& url);

namespace zv {

// Splits a command line into words at blanks; single and double quotes group, a backslash outside
// single quotes takes the next character literally. Nothing is expanded.
std::vector<std::string> SplitCommandWords(const std::string& command);

// Starts the browser command with every "%url%" in its words replaced by the address, each word one
// argument, detached from this process and without a shell. An address that begins with "-" is no
// web address and would reach the browser as an option: it is not handed over. Returns false when
// nothing was started.
bool OpenURLWith(const std::string& browserCommand, const std::string& url);

// Where decoded sound goes. Samples are interleaved, signed 16 bit in host order.
class TSoundOutput {
public:
    virtual ~TSoundOutput() = default;
    // False when the device cannot play this format.
    virtual bool Open(unsigned rate, unsigned channels) = 0;
    // False when the device failed; the rest of the sound is then dropped.
    virtual bool Write(const std::int16_t* samples, std::size_t frames) = 0;
    // Waits until everything written has been played.
    virtual void Drain() = 0;
};

// Opens a sound device; null when none can be opened.
using TSoundOutputFactory = std::function<std::unique_ptr<TSoundOutput>()>;

// OSS "/dev/dsp0", then "/dev/dsp", then ALSA's "default" device.
std::unique_ptr<TSoundOutput> OpenSystemSoundOutput();
// The named ALSA device ("default", "null", "hw:0"...), or null.
std::unique_ptr<TSoundOutput> OpenAlsaSoundOutput(const std::string& device);

// The decoded content of a wave file: PCM as it stands, MPEG audio through libmad when the system
// has it. False for anything it cannot play.
struct TDecodedSound {
    unsigned rate = 0;
    unsigned channels = 0;
    std::vector<std::int16_t> samples;  // interleaved
};
bool DecodeWaveFile(const std::string& fileName, TDecodedSound& sound);

}  // namespace zv

// Plays wave files one at a time in a thread of its own. A request while a sound plays is dropped;
// errors (missing file, unknown format, no device) play nothing and are not reported.
class TWaveAudio {
public:
    // Without a factory the system's sound device is used.
    explicit TWaveAudio(zv::TSoundOutputFactory outputFactory = {});
    ~TWaveAudio();
    TWaveAudio(const TWaveAudio&) = delete;
    TWaveAudio& operator=(const TWaveAudio&) = delete;

    // Returns at once.
    void PlayFile(const std::string& fileName);
    // True from an accepted PlayFile until its sound has ended.
    bool Playing() const { return playing_.load(); }

private:
    void Play(std::string fileName);

    zv::TSoundOutputFactory outputFactory_;
    std::mutex mutex_;
    std::thread worker_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> stop_{false};
};

// The process's sound player, created on the first call.
TWaveAudio& WaveAudio();
// Frees it when it exists; a playing sound is cut off.
void FreeWaveAudio();
