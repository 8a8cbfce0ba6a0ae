/*
 * Runs the browser as a separate process and plays sound files on a worker thread. An address goes
 * through word splitting and placeholder replacement to posix_spawnp. A sound passes from PlayFile
 * to Play, which has the RIFF chunks located, the data decoded to interleaved 16-bit samples by
 * DecodePcm or DecodeMpeg, and the result written in pieces to an OSS or ALSA device. The atomics
 * playing_ and stop_ link the worker with its callers.
 */
#include "Shared/UnitExecute.h"

#include "Shared/UnitPreferences.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mad.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

// ---- browser ------------------------------------------------------------------------------------

namespace zv {

// Goes through the characters once, with quote holding the open quotation mark or 0. A quotation
// mark left open runs to the end of the command, and a backslash as the last character is kept as
// it is.
std::vector<std::string> SplitCommandWords(const std::string& command)
{
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word: a "" b gives three words, the second one empty.
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
        } else if (c == '\\' && i + 1 < command.size()) {
            // Also reached inside double quotes, so \" there adds a quotation mark instead of
            // ending the quotation.
            word += command[++i];
            inWord = true;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

bool OpenURLWith(const std::string& browserCommand, const std::string& url)
{
    static const std::string placeholder = "%url%";
    if (!url.empty() && url.front() == '-')
        return false;
    // Splitting comes before the replacement, so blanks or quotes in the address cannot create
    // further arguments.
    std::vector<std::string> words = SplitCommandWords(browserCommand);
    if (words.empty())
        return false;
    for (auto& w : words) {
        // The search goes on behind the inserted address; an address that itself contains %url%
        // would otherwise be replaced without end.
        for (size_t pos = w.find(placeholder); pos != std::string::npos; pos = w.find(placeholder, pos + url.size())) {
            w.replace(pos, placeholder.size(), url);
        }
    }
    // The pointers refer to the strings in words, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    // The browser gets a session of its own with default signal handling, so it neither dies with
    // the program nor inherits its blocked signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // A name without a slash is looked up in PATH. The error number is the return value; errno is
    // not used.
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    // Nobody waits for the browser; this collects its exit status so it leaves no zombie.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace zv

void OpenURL(const std::string& url)
{
    try {
        zv::OpenURLWith(Preferences().Browser().BrowserPath(), url);
    } catch (...) {
        // Not reaching the browser is not reported.
    }
}

// ---- sound output -------------------------------------------------------------------------------

namespace {

class OssOutput : public zv::TSoundOutput {
public:
    explicit OssOutput(int fd) : fd_(fd) {}
    ~OssOutput() override { close(fd_); }
    bool Open(unsigned rate, unsigned channels) override
    {
        channels_ = channels;
        // Each ioctl writes back what the device chose. Format and channel count must match
        // exactly, since other values would garble the samples, while a differing rate is
        // accepted.
        int fmt = AFMT_S16_NE;
        int ch = static_cast<int>(channels);
        int speed = static_cast<int>(rate);
        return ioctl(fd_, SNDCTL_DSP_SETFMT, &fmt) == 0 && fmt == AFMT_S16_NE &&
               ioctl(fd_, SNDCTL_DSP_CHANNELS, &ch) == 0 && ch == static_cast<int>(channels) &&
               ioctl(fd_, SNDCTL_DSP_SPEED, &speed) == 0;
    }
    bool Write(const std::int16_t* samples, std::size_t frames) override
    {
        const char* p = reinterpret_cast<const char*>(samples);
        // Counts bytes: 2205 stereo frames are 2205 * 2 * 2 = 8820. write may take only part of
        // them, so the loop goes on from where it stopped.
        size_t left = frames * channels_ * sizeof(std::int16_t);
        while (left > 0) {
            ssize_t n = write(fd_, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            // A result of 0 counts as a failure too, or the loop might never end.
            if (n <= 0)
                return false;
            p += n;
            left -= static_cast<size_t>(n);
        }
        return true;
    }
    void Drain() override { ioctl(fd_, SNDCTL_DSP_SYNC, 0); }

private:
    int fd_;
    unsigned channels_ = 1;
};

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

class AlsaOutput : public zv::TSoundOutput {
public:
    explicit AlsaOutput(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaOutput() override
    {
        // Without a Drain the sound was cut off or failed, so the frames still buffered are
        // discarded instead of being played.
        if (!drained_)
            snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
    bool Open(unsigned rate, unsigned channels) override
    {
        channels_ = channels;
        // The 1 lets ALSA resample when the hardware lacks this rate; 200000 is the wanted latency
        // in microseconds, 0.2 s.
        return snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                                  200000) == 0;
    }
    bool Write(const std::int16_t* samples, std::size_t frames) override
    {
        while (frames > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples, frames);
            if (n < 0) {
                // After an underrun or a suspend, snd_pcm_recover makes the device ready again and
                // the same frames are offered once more; the write fails only when that is
                // impossible.
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0)
                    return false;
                continue;
            }
            samples += static_cast<size_t>(n) * channels_;
            frames -= static_cast<size_t>(n);
        }
        return true;
    }
    void Drain() override
    {
        snd_pcm_drain(pcm_);
        drained_ = true;
    }

private:
    snd_pcm_t* pcm_;
    unsigned channels_ = 1;
    bool drained_ = false;
};

}  // namespace

namespace zv {

std::unique_ptr<TSoundOutput> OpenAlsaSoundOutput(const std::string& device)
{
    // The library prints its errors to stderr; a sound that cannot play is no news to the user.
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&IgnoreAlsaError); });
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    return std::make_unique<AlsaOutput>(pcm);
}

std::unique_ptr<TSoundOutput> OpenSystemSoundOutput()
{
    for (const char* dev : {"/dev/dsp0", "/dev/dsp"}) {
        // O_CLOEXEC keeps the device from staying open in a browser started during a sound.
        int fd = open(dev, O_WRONLY | O_CLOEXEC);
        if (fd >= 0)
            return std::make_unique<OssOutput>(fd);
    }
    return OpenAlsaSoundOutput("default");
}

}  // namespace zv

// ---- wave files ---------------------------------------------------------------------------------

namespace {

constexpr std::uint16_t WaveFormatPCM = 0x0001;
constexpr std::uint16_t WaveFormatMPEG = 0x0050;
constexpr std::uint16_t WaveFormatMPEGLayer3 = 0x0055;
constexpr std::uint16_t WaveFormatExtensible = 0xFFFE;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The casts
// come first because shifting a promoted int by 24 could overflow it.
std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// data points into the file's bytes and owns nothing, so the vector given to ParseWave must
// outlive this record.
struct WaveChunks {
    std::uint16_t formatTag = 0;
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned bits = 0;
    const std::uint8_t* data = nullptr;
    size_t dataSize = 0;
};

// Finds the format and data chunks. A data chunk cut short by the end of the file is taken as far
// as it goes.
bool ParseWave(const std::vector<std::uint8_t>& file, WaveChunks& w)
{
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    size_t pos = 12;
    while (file.size() - pos >= 8) {
        const std::uint8_t* head = file.data() + pos;
        size_t size = Le32(head + 4);
        size_t avail = file.size() - pos - 8;
        const std::uint8_t* body = head + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (size < 16 || avail < 16)
                return false;
            w.formatTag = Le16(body);
            w.channels = Le16(body + 2);
            w.rate = Le32(body + 4);
            w.bits = Le16(body + 14);
            if (w.formatTag == WaveFormatExtensible && size >= 40 && avail >= 40)
                w.formatTag = Le16(body + 24);  // the sub-format GUID starts with the format tag
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat)
                return false;
            w.data = body;
            w.dataSize = std::min(size, avail);
            return true;
        }
        // Past this test size is at most avail - 1, so even with a pad byte pos stays within the
        // file and the subtraction in the loop condition cannot wrap.
        if (size >= avail)
            return false;
        // Chunks start at even offsets: a body of 5 bytes takes 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return false;
}

bool DecodePcm(const WaveChunks& w, zv::TDecodedSound& sound)
{
    if (w.channels < 1 || w.channels > 8 || w.rate < 1000 || w.rate > 384000)
        return false;
    const unsigned bytes = w.bits / 8;
    if (w.bits % 8 != 0 || bytes < 1 || bytes > 4)
        return false;
    // A frame is one sample per channel. Only whole frames count: 1002 bytes of 16-bit stereo give
    // 1002 / 4 = 250 frames, and the last 2 bytes are left out.
    const size_t frameBytes = bytes * w.channels;
    const size_t frames = w.dataSize / frameBytes;
    sound.rate = w.rate;
    sound.channels = w.channels;
    sound.samples.resize(frames * w.channels);
    const std::uint8_t* p = w.data;
    for (size_t i = 0; i < sound.samples.size(); ++i, p += bytes) {
        std::int16_t v;
        switch (bytes) {
        // Moves the middle value 128 to zero: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        case 1: v = static_cast<std::int16_t>((p[0] - 128) * 256); break;  // 8-bit PCM is unsigned
        case 2: v = static_cast<std::int16_t>(Le16(p)); break;
        default: v = static_cast<std::int16_t>(Le16(p + bytes - 2)); break;  // keep the top 16 bits
        }
        sound.samples[i] = v;
    }
    return !sound.samples.empty();
}

// libmad, looked up at run time: where it is missing, MPEG audio is simply not played.
struct MadLibrary {
    void (*stream_init)(mad_stream*) = nullptr;
    void (*stream_finish)(mad_stream*) = nullptr;
    void (*stream_buffer)(mad_stream*, const unsigned char*, unsigned long) = nullptr;
    void (*frame_init)(mad_frame*) = nullptr;
    void (*frame_finish)(mad_frame*) = nullptr;
    int (*frame_decode)(mad_frame*, mad_stream*) = nullptr;
    void (*synth_init)(mad_synth*) = nullptr;
    void (*synth_frame)(mad_synth*, const mad_frame*) = nullptr;
    bool ok = false;

    MadLibrary()
    {
        // By soname, so the dynamic loader searches the multiarch directories.
        void* h = dlopen("libmad.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!h)
            return;
        // True only when every function was found, since the decoder needs them all; DecodeMpeg
        // tests it before the first call.
        ok = Sym(h, "mad_stream_init", stream_init) && Sym(h, "mad_stream_finish", stream_finish) &&
             Sym(h, "mad_stream_buffer", stream_buffer) && Sym(h, "mad_frame_init", frame_init) &&
             Sym(h, "mad_frame_finish", frame_finish) && Sym(h, "mad_frame_decode", frame_decode) &&
             Sym(h, "mad_synth_init", synth_init) && Sym(h, "mad_synth_frame", synth_frame);
        // The library stays loaded for the life of the process.
    }
    template <typename F>
    static bool Sym(void* h, const char* name, F& f)
    {
        f = reinterpret_cast<F>(dlsym(h, name));
        return f != nullptr;
    }
};

const MadLibrary& Mad()
{
    static const MadLibrary lib;
    return lib;
}

// Turns libmad's fixed-point value, where 1.0 is 1 << 28, into 16 bits by dropping the 13 low
// bits. Adding half a step, 4096, rounds it first: 0.5 is 134217728 and gives 16384. Values
// outside -1.0 to just below 1.0 are clipped, as they would otherwise wrap to the opposite sign.
std::int16_t MadToInt16(mad_fixed_t s)
{
    s += (1L << (MAD_F_FRACBITS - 16));  // round
    if (s >= MAD_F_ONE)
        s = MAD_F_ONE - 1;
    else if (s < -MAD_F_ONE)
        s = -MAD_F_ONE;
    return static_cast<std::int16_t>(s >> (MAD_F_FRACBITS + 1 - 16));
}

bool DecodeMpeg(const WaveChunks& w, zv::TDecodedSound& sound)
{
    const MadLibrary& mad = Mad();
    if (!mad.ok || w.dataSize == 0)
        return false;
    // libmad needs zero bytes after the last frame to decode it.
    std::vector<std::uint8_t> input(w.data, w.data + w.dataSize);
    input.resize(input.size() + MAD_BUFFER_GUARD, 0);
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad.stream_init(&stream);
    mad.frame_init(&frame);
    mad.synth_init(&synth);
    mad.stream_buffer(&stream, input.data(), input.size());
    for (;;) {
        if (mad.frame_decode(&frame, &stream) != 0) {
            if (MAD_RECOVERABLE(stream.error))
                continue;
            break;  // MAD_ERROR_BUFLEN at the end, or data it cannot read
        }
        mad.synth_frame(&synth, &frame);
        const mad_pcm& pcm = synth.pcm;
        // The first frame decoded sets the format of the whole sound; rate is 0 until then because
        // DecodeWaveFile resets the record.
        if (sound.rate == 0) {
            sound.rate = pcm.samplerate;
            sound.channels = pcm.channels;
        }
        // A change of format inside one file is not played on.
        if (pcm.samplerate != sound.rate || pcm.channels != sound.channels)
            break;
        for (unsigned i = 0; i < pcm.length; ++i)
            for (unsigned c = 0; c < pcm.channels; ++c)
                sound.samples.push_back(MadToInt16(pcm.samples[c][i]));
    }
    mad.frame_finish(&frame);
    mad.stream_finish(&stream);
    return sound.rate > 0 && sound.channels > 0 && !sound.samples.empty();
}

}  // namespace

namespace zv {

bool DecodeWaveFile(const std::string& fileName, TDecodedSound& sound)
{
    sound = TDecodedSound();
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WaveChunks w;
    if (!ParseWave(file, w))
        return false;
    bool ok = false;
    if (w.formatTag == WaveFormatPCM)
        ok = DecodePcm(w, sound);
    else if (w.formatTag == WaveFormatMPEG || w.formatTag == WaveFormatMPEGLayer3)
        ok = DecodeMpeg(w, sound);
    if (!ok)
        sound = TDecodedSound();
    return ok;
}

}  // namespace zv

// ---- player -------------------------------------------------------------------------------------

TWaveAudio::TWaveAudio(zv::TSoundOutputFactory outputFactory)
    : outputFactory_(outputFactory ? std::move(outputFactory) : zv::TSoundOutputFactory(&zv::OpenSystemSoundOutput))
{
}

// stop_ is set before the lock and the join, so Play leaves its loop after the current piece. The
// join is needed because the worker uses this object's members; a Drain under way is waited for.
TWaveAudio::~TWaveAudio()
{
    stop_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (worker_.joinable())
        worker_.join();
}

void TWaveAudio::PlayFile(const std::string& fileName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (playing_)
        return;
    // Assigning to a thread that is still joinable would terminate the process.
    if (worker_.joinable())
        worker_.join();  // the former sound has ended; its thread is about to return
    // Set before the thread starts: a very short Play could otherwise clear it first, and the
    // later true would block all further sounds.
    playing_ = true;
    try {
        worker_ = std::thread(&TWaveAudio::Play, this, fileName);
    } catch (...) {
        playing_ = false;
    }
}

// Runs on worker_. The catch covers everything because an exception leaving a thread function ends
// the process.
void TWaveAudio::Play(std::string fileName)
{
    try {
        zv::TDecodedSound sound;
        if (zv::DecodeWaveFile(fileName, sound)) {
            std::unique_ptr<zv::TSoundOutput> out = outputFactory_();
            if (out && out->Open(sound.rate, sound.channels)) {
                // Small pieces, so that a program end cuts the sound off soon.
                const size_t piece = std::max<size_t>(sound.rate / 20, 1);
                const size_t frames = sound.samples.size() / sound.channels;
                bool ok = true;
                // At 44100 Hz a piece is 44100 / 20 = 2205 frames, 50 ms, and stop_ is read before
                // each one. The last piece is cut to the frames left.
                for (size_t f = 0; ok && f < frames && !stop_; f += piece)
                    ok = out->Write(sound.samples.data() + f * sound.channels, std::min(piece, frames - f));
                // After a stop or a failed write Drain is skipped, since it would wait for the
                // sound still buffered.
                if (ok && !stop_)
                    out->Drain();
            }
        }
    } catch (...) {
        // A sound that cannot be played is not worth an error.
    }
    // Cleared on every path, and after out has been destroyed, so the device is closed before the
    // next request is accepted.
    playing_ = false;
}

namespace {
std::mutex waveAudioMutex;
std::unique_ptr<TWaveAudio> waveAudio;
}  // namespace

TWaveAudio& WaveAudio()
{
    std::lock_guard<std::mutex> lock(waveAudioMutex);
    if (!waveAudio)
        waveAudio = std::make_unique<TWaveAudio>();
    return *waveAudio;
}

void FreeWaveAudio()
{
    // reset joins the worker, so a WaveAudio call made meanwhile waits for the lock and then
    // creates a new player.
    std::lock_guard<std::mutex> lock(waveAudioMutex);
    waveAudio.reset();
}
