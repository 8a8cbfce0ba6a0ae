/*
 * Checks the splitting of command lines, the launch of a browser for an address, the decoding of
 * wave files and the background sound player. The browser tests run a script that leaves its
 * arguments in a file, then wait for that file and compare it. The player tests give TWaveAudio a
 * factory whose outputs record in a PlayLog what arrives; the playing thread and the test share
 * that log, so it is declared before the player and has to outlive it.
 */
#include "Shared/UnitExecute.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Waits (up to ten seconds) until the condition holds.
template <typename F>
bool Eventually(F condition)
{
    // A thousand tries 10 ms apart. The check after the loop still catches a condition that came
    // true during the last sleep.
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// NUL can separate the items because it cannot occur inside a program argument, while blanks,
// quotes and line ends can. A file that cannot be opened gives an empty list.
std::vector<std::string> ReadNulSeparated(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> out;
    std::string item;
    while (std::getline(in, item, '\0'))
        out.push_back(item);
    return out;
}

}  // namespace

TEST(SplitCommandWordsTest, SplitsLikeAShellWithoutExpanding)
{
    // Quotes hold a word together and vanish, a backslash takes the next character literally, and
    // an empty pair of quotes still makes a word. Dollar signs and backquotes stay plain text.
    struct Case {
        const char* command;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"konqueror %url%", {"konqueror", "%url%"}},
        {"  firefox\t--new-window   %url%  ", {"firefox", "--new-window", "%url%"}},
        {"\"/opt/My Browser/run\" %url%", {"/opt/My Browser/run", "%url%"}},
        {"'/opt/a b/run' --x='%url%'", {"/opt/a b/run", "--x=%url%"}},
        {"run a\\ b \"q\\\"x\" ''", {"run", "a b", "q\"x", ""}},
        {"run $(HOME) `id` $PATH", {"run", "$(HOME)", "`id`", "$PATH"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zv::SplitCommandWords(c.command), c.words) << c.command;
}

TEST(OpenURLTest, AddressReachesTheBrowserWholeAndRunsNothing)
{
    zv::test::ScratchDir dir;
    fs::path out = dir / "args";
    // This file would appear if a shell ever ran one of the touch commands placed in the address.
    fs::path planted = dir / "FILE";
    const std::string url = "http://example.org/item?id=1&sort=\"price\"'&x=$(touch " + planted.string() +
                            ")&y=`touch " + planted.string() + "`; touch " + planted.string() + " | cat";
    std::string command = std::string(ZV_TEST_DATA_DIR) + "/fake_browser.sh " + out.string() +
                          " --new-window %url% \"start:%url%:%url%\"";
    ASSERT_TRUE(zv::OpenURLWith(command, url));
    ASSERT_TRUE(Eventually([&] { return fs::exists(out); }));
    // The address holds quotes, blanks and a pipe, yet arrives as one argument, so it cannot have
    // been split as part of the command. Each %url% is replaced, also twice within one word.
    std::vector<std::string> expected = {"--new-window", url, "start:" + url + ":" + url};
    EXPECT_EQ(ReadNulSeparated(out), expected);
    EXPECT_FALSE(fs::exists(planted));
}

TEST(OpenURLTest, CommandsThatCannotRunFailQuietly)
{
    EXPECT_FALSE(zv::OpenURLWith("", "http://example.org/"));
    EXPECT_FALSE(zv::OpenURLWith("/no/such/browser %url%", "http://example.org/"));
}

TEST(OpenURLTest, AnAddressThatLooksLikeAnOptionIsNotHandedOver)
{
    zv::test::ScratchDir dir;
    fs::path out = dir / "args";
    const std::string command = std::string(ZV_TEST_DATA_DIR) + "/fake_browser.sh " + out.string() + " %url%";
    // An address with a leading dash would be read by the browser as an option, so the launch is
    // refused.
    EXPECT_FALSE(zv::OpenURLWith(command, "--remote-debugging-port=9222"));
    EXPECT_FALSE(zv::OpenURLWith(command, "-P"));
    // An option-like text inside an address is the address's business.
    ASSERT_TRUE(zv::OpenURLWith(command, "http://example.org/?q=-x"));
    ASSERT_TRUE(Eventually([&] { return fs::exists(out); }));
    EXPECT_EQ(ReadNulSeparated(out), std::vector<std::string>{"http://example.org/?q=-x"});
}

// ---- sound --------------------------------------------------------------------------------------

namespace {

const std::string RemindWav = std::string(ZV_SOURCE_DIR) + "/data/remind.wav";
const std::string MpegWav = std::string(ZV_TEST_DATA_DIR) + "/mpeg-in-wave.wav";

// Appends the lowest byte first, the order RIFF files use: 1000 written in 2 bytes becomes E8 03.
// Higher bytes that do not fit are dropped.
void PutLe(std::string& s, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A PCM wave file; dataSizeField lets a test announce more data than there is.
std::string PcmWave(unsigned rate, unsigned channels, unsigned bits, const std::string& data,
                    std::int64_t dataSizeField = -1)
{
    // The format block has 16 bytes: tag 1 for PCM, channels, rate, bytes per second, bytes per
    // frame and bits. 8000 Hz stereo at 8 bits gives 16000 bytes per second and 2 per frame.
    std::string fmt;
    PutLe(fmt, 1, 2);
    PutLe(fmt, channels, 2);
    PutLe(fmt, rate, 4);
    PutLe(fmt, rate * channels * bits / 8, 4);
    PutLe(fmt, channels * bits / 8, 2);
    PutLe(fmt, bits, 2);
    std::string body = "WAVE";
    body += "LIST";  // a chunk the reader has to step over
    PutLe(body, 3, 4);
    body += "abc";
    // RIFF chunks start at even offsets, so the 3 bytes above need a pad byte, which the chunk's
    // size does not count.
    body += '\0';
    body += "fmt ";
    PutLe(body, static_cast<std::uint32_t>(fmt.size()), 4);
    body += fmt;
    body += "data";
    PutLe(body, static_cast<std::uint32_t>(dataSizeField < 0 ? data.size() : dataSizeField), 4);
    body += data;
    std::string file = "RIFF";
    PutLe(file, static_cast<std::uint32_t>(body.size()), 4);
    return file + body;
}

}  // namespace

TEST(DecodeWaveFileTest, ReadsPcmAndMpegAndRefusesTheRest)
{
    zv::test::ScratchDir dir;
    zv::TDecodedSound s;

    ASSERT_TRUE(zv::DecodeWaveFile(RemindWav, s));
    EXPECT_EQ(s.rate, 22050u);
    EXPECT_EQ(s.channels, 1u);
    // More than half a second of sound at this rate.
    EXPECT_GT(s.samples.size(), 11025u);

    // MPEG audio inside the wave file: 25 Layer I frames of 384 samples, and not silence.
    ASSERT_TRUE(zv::DecodeWaveFile(MpegWav, s));
    EXPECT_EQ(s.rate, 48000u);
    EXPECT_EQ(s.channels, 1u);
    EXPECT_EQ(s.samples.size(), 25u * 384u);
    EXPECT_GT(*std::max_element(s.samples.begin(), s.samples.end()), 1000);

    // 8-bit PCM is unsigned around 128; stereo frames stay interleaved.
    ASSERT_TRUE(zv::DecodeWaveFile(dir.WriteFile("u8.wav", PcmWave(8000, 2, 8, std::string("\x80\xFF\x00\x80", 4))), s));
    EXPECT_EQ(s.channels, 2u);
    // Each byte b becomes (b - 128) * 256: 80 gives 0, FF gives 32512 and 00 gives -32768.
    EXPECT_EQ(s.samples, (std::vector<std::int16_t>{0, 127 * 256, -128 * 256, 0}));

    // A data chunk that announces more than the file holds plays what is there, whole frames only.
    ASSERT_TRUE(zv::DecodeWaveFile(dir.WriteFile("cut.wav", PcmWave(8000, 1, 16, std::string("\x01\x00\x02\x00\x03", 5), 1000)), s));
    // Five bytes make two 16-bit samples; the odd fifth byte is dropped, although the header
    // announces 1000.
    EXPECT_EQ(s.samples, (std::vector<std::int16_t>{1, 2}));

    struct Bad {
        const char* name;
        std::string content;
    };
    // The cut at 44 bytes falls inside the format block, which occupies bytes 32 to 47, so no data
    // chunk follows. The last entry announces a chunk of almost 4 GB in a file of 20 bytes.
    const Bad bad[] = {
        {"empty.wav", ""},
        {"text.wav", "this is no wave file at all"},
        {"riff-only.wav", "RIFF\x04\x00\x00\x00WAVE"},
        {"no-data.wav", PcmWave(8000, 1, 16, "").substr(0, 44)},
        {"zero-channels.wav", PcmWave(8000, 0, 16, "abcd")},
        {"odd-bits.wav", PcmWave(8000, 1, 12, "abcd")},
        {"huge-chunk.wav", std::string("RIFF\x20\x00\x00\x00WAVEfmt \xFF\xFF\xFF\xFF", 20)},
    };
    for (const auto& b : bad)
        EXPECT_FALSE(zv::DecodeWaveFile(dir.WriteFile(b.name, b.content), s)) << b.name;
    EXPECT_FALSE(zv::DecodeWaveFile(dir.Path("missing.wav"), s));
}

namespace {

// Counts what reaches a device, optionally holding the first write until the test opens the gate.
struct PlayLog {
    std::mutex mutex;
    std::condition_variable cv;
    // Changed under the mutex and then announced through cv; without the notification a held Write
    // would sleep on.
    bool gateOpen = true;
    int opened = 0;
    // One frame is one sample for each channel, so it compares with samples.size() / channels.
    size_t frames = 0;
    unsigned rate = 0;
    bool drained = false;
    // Read without the mutex, so a test sets it before it creates the player.
    std::chrono::milliseconds writeDelay{0};
};

// Notes each call in the log and passes it on to the inner output. Without an inner output it acts
// as a device that accepts everything.
class LoggingOutput : public zv::TSoundOutput {
public:
    LoggingOutput(PlayLog& log, std::unique_ptr<zv::TSoundOutput> inner) : log_(log), inner_(std::move(inner)) {}
    bool Open(unsigned rate, unsigned channels) override
    {
        std::lock_guard<std::mutex> l(log_.mutex);
        log_.rate = rate;
        return !inner_ || inner_->Open(rate, channels);
    }
    bool Write(const std::int16_t* samples, std::size_t frames) override
    {
        {
            std::unique_lock<std::mutex> l(log_.mutex);
            // Waiting releases the mutex, so the test can read the log and open the gate while
            // this write is held.
            log_.cv.wait(l, [&] { return log_.gateOpen; });
            log_.frames += frames;
        }
        // Sleeps outside the lock, so the test can watch the frame count meanwhile.
        std::this_thread::sleep_for(log_.writeDelay);
        return !inner_ || inner_->Write(samples, frames);
    }
    void Drain() override
    {
        // The inner device drains first, so drained means that the sound has really been played
        // out.
        if (inner_)
            inner_->Drain();
        std::lock_guard<std::mutex> l(log_.mutex);
        log_.drained = true;
    }

private:
    PlayLog& log_;
    std::unique_ptr<zv::TSoundOutput> inner_;
};

// The log is captured by reference. A null alsaDevice means no real device; one that fails to open
// returns null before it is counted in opened.
zv::TSoundOutputFactory LoggingFactory(PlayLog& log, const char* alsaDevice)
{
    return [&log, alsaDevice]() -> std::unique_ptr<zv::TSoundOutput> {
        std::unique_ptr<zv::TSoundOutput> inner;
        if (alsaDevice) {
            inner = zv::OpenAlsaSoundOutput(alsaDevice);
            if (!inner)
                return nullptr;
        }
        std::lock_guard<std::mutex> l(log.mutex);
        ++log.opened;
        return std::make_unique<LoggingOutput>(log, std::move(inner));
    };
}

}  // namespace

TEST(WaveAudioTest, PlaysWaveAndMpegFilesOnAlsasNullDevice)
{
    for (const std::string& file : {RemindWav, MpegWav}) {
        PlayLog log;
        TWaveAudio audio(LoggingFactory(log, "null"));
        audio.PlayFile(file);
        ASSERT_TRUE(Eventually([&] { return !audio.Playing(); })) << file;
        zv::TDecodedSound s;
        ASSERT_TRUE(zv::DecodeWaveFile(file, s));
        std::lock_guard<std::mutex> l(log.mutex);
        EXPECT_EQ(log.opened, 1) << file;
        EXPECT_EQ(log.rate, s.rate);
        EXPECT_EQ(log.frames, s.samples.size() / s.channels) << file;
        EXPECT_TRUE(log.drained) << file;
    }
}

TEST(WaveAudioTest, ReturnsAtOnceAndDropsARequestWhileASoundPlays)
{
    PlayLog log;
    log.gateOpen = false;
    // Played through ALSA's null device, so the real output path runs under the held player.
    TWaveAudio audio(LoggingFactory(log, "null"));

    // The device holds the first write: PlayFile has returned all the same.
    audio.PlayFile(RemindWav);
    EXPECT_TRUE(audio.Playing());
    // Waits until the first sound has its device, so the second request clearly comes in the
    // middle of it.
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> l(log.mutex);
        return log.opened == 1;
    }));
    audio.PlayFile(MpegWav);  // dropped: the first sound still plays
    {
        // The lock ends with this block, because the playing thread needs the mutex to leave its
        // wait.
        std::lock_guard<std::mutex> l(log.mutex);
        log.gateOpen = true;
    }
    log.cv.notify_all();
    ASSERT_TRUE(Eventually([&] { return !audio.Playing(); }));
    {
        std::lock_guard<std::mutex> l(log.mutex);
        EXPECT_EQ(log.opened, 1);
        // Still the rate of the first file; the second would have left 48000.
        EXPECT_EQ(log.rate, 22050u);
    }

    // Once it has ended the next request plays, MPEG audio through libmad included.
    audio.PlayFile(MpegWav);
    ASSERT_TRUE(Eventually([&] { return !audio.Playing(); }));
    std::lock_guard<std::mutex> l(log.mutex);
    EXPECT_EQ(log.opened, 2);
    EXPECT_EQ(log.rate, 48000u);
    EXPECT_TRUE(log.drained);
}

TEST(WaveAudioTest, FailuresPlayNothingAndLeaveThePlayerReady)
{
    PlayLog log;
    TWaveAudio audio(LoggingFactory(log, nullptr));
    audio.PlayFile("/no/such/file.wav");
    ASSERT_TRUE(Eventually([&] { return !audio.Playing(); }));
    EXPECT_EQ(log.opened, 0);

    // A device that cannot be opened.
    TWaveAudio silent([] { return std::unique_ptr<zv::TSoundOutput>(); });
    silent.PlayFile(RemindWav);
    ASSERT_TRUE(Eventually([&] { return !silent.Playing(); }));
    TWaveAudio noDevice([] { return zv::OpenAlsaSoundOutput("no-such-device"); });
    noDevice.PlayFile(RemindWav);
    ASSERT_TRUE(Eventually([&] { return !noDevice.Playing(); }));

    audio.PlayFile(RemindWav);
    ASSERT_TRUE(Eventually([&] { return !audio.Playing(); }));
    // The player that failed on the missing file now plays. The other two do not use this log, so
    // the count is this sound alone.
    EXPECT_EQ(log.opened, 1);
}

TEST(WaveAudioTest, EndingTheProgramCutsAPlayingSoundOff)
{
    PlayLog log;
    log.writeDelay = 20ms;  // a device that plays in something like real time
    {
        TWaveAudio audio(LoggingFactory(log, nullptr));
        audio.PlayFile(RemindWav);
        // Waits for the first frames so that the block, and with it the player, ends in mid-sound.
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> l(log.mutex);
            return log.frames > 0;
        }));
    }
    zv::TDecodedSound s;
    ASSERT_TRUE(zv::DecodeWaveFile(RemindWav, s));
    std::lock_guard<std::mutex> l(log.mutex);
    // The file is mono, so its samples equal its frames. Fewer frames and no Drain show that
    // destroying the player stopped the sound and did not wait for the rest.
    EXPECT_LT(log.frames, s.samples.size());
    EXPECT_FALSE(log.drained);
}
