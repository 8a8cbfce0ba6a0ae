// What a start with root rights meets on a desktop, for the tests of both programs: an X server
// that lets in only clients with its cookie, and a stand-in pkexec that starts a program the way
// the real one does (environment cleared: no DISPLAY, no XAUTHORITY, root's kind of HOME) or
// answers as it does when the password prompt is cancelled (126) or authorisation is refused (127).
#pragma once

#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace zv::test {

// Xvfb with a cookie of its own. AuthFile() holds the cookie for Display(), as the user's X
// authority file does; a client without it is turned away.
class CookieXServer {
public:
    explicit CookieXServer(const std::string& dir)
    {
        std::random_device random;
        std::string cookie;
        for (int i = 0; i < 4; ++i) {
            char part[9];
            std::snprintf(part, sizeof part, "%08x", random());
            cookie += part;
        }
        const std::string serverAuth = dir + "server.auth";
        authFile_ = dir + "user.Xauthority";
        WriteWholeFile(serverAuth, "");
        WriteWholeFile(authFile_, "");
        // The server takes every cookie of its file whatever display the entry names: the number
        // is only known once Xvfb has chosen it.
        if (RunProgram({"xauth", "-q", "-f", serverAuth, "add", ":0", ".", cookie}) != 0)
            throw std::runtime_error("xauth failed");
        server_ = std::make_unique<PeerProcess>(std::vector<std::string>{
            "Xvfb", "-displayfd", "1", "-auth", serverAuth, "-nolisten", "tcp", "-screen", "0", "800x600x24"});
        display_ = ":" + server_->FirstLine();
        if (RunProgram({"xauth", "-q", "-f", authFile_, "add", display_, ".", cookie}) != 0)
            throw std::runtime_error("xauth failed");
    }

    const std::string& Display() const { return display_; }
    const std::string& AuthFile() const { return authFile_; }

    // Whether a client in an otherwise empty environment gets in with the X authority file `xauth`
    // (none when empty).
    bool LetsIn(const std::string& xauth) const
    {
        std::vector<std::string> argv = {"env", "-i"};
        if (!xauth.empty())
            argv.push_back("XAUTHORITY=" + xauth);
        for (const char* word : {"/bin/sh", "-c", "exec xdpyinfo -display \"$0\" >/dev/null 2>&1"})
            argv.push_back(word);
        argv.push_back(display_);
        return RunProgram(argv) == 0;
    }

private:
    std::unique_ptr<PeerProcess> server_;
    std::string display_;
    std::string authFile_;
};

// The text in single quotes for the stand-in's script.
inline std::string StandInQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Writes an executable stand-in pkexec into `dir`. Answer 126 or 127: it exits with that and starts
// nothing. Answer 0: it runs its arguments as a program in an environment cleared as pkexec clears
// it, with HOME `home`, PKEXEC_UID `caller` (the calling user; this process's user when not given),
// and only the NAME=value entries of `keep` besides (the sanitizers' options a test run needs); the
// program's standard error goes to its standard output.
inline void WriteStandInPkexec(const std::string& dir, int answer, const std::string& home,
                               const std::vector<std::string>& keep = {}, long caller = -1)
{
    if (caller < 0)
        caller = static_cast<long>(getuid());
    std::string script = "#!/bin/sh\n";
    if (answer != 0) {
        script += "exit " + std::to_string(answer) + "\n";
    } else {
        script += "exec 2>&1\nexec /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=" + StandInQuote(home) +
                  " USER=root LOGNAME=root SHELL=/bin/sh PKEXEC_UID=" + std::to_string(caller);
        for (const std::string& entry : keep)
            script += " " + StandInQuote(entry);
        script += " \"$@\"\n";
    }
    WriteWholeFile(dir + "pkexec", script);
    chmod((dir + "pkexec").c_str(), 0755);
}

// The sanitizers' options of this test run, for a program started in a cleared environment. On a
// real X server the keyboard library reads strings that the strict string checks take for an
// overflow: those checks stay with the unit tests.
inline std::vector<std::string> SanitizerOptions()
{
    std::vector<std::string> keep;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        if (!value)
            continue;
        std::string options;
        std::size_t at = 0;
        const std::string all = value;
        while (at <= all.size()) {
            std::size_t end = all.find(':', at);
            if (end == std::string::npos)
                end = all.size();
            const std::string option = all.substr(at, end - at);
            if (!option.empty() && option.rfind("strict_string_checks", 0) != 0)
                options += (options.empty() ? "" : ":") + option;
            at = end + 1;
        }
        keep.push_back(std::string(name) + "=" + options);
    }
    return keep;
}

} // namespace zv::test
