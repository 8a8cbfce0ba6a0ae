/*
 * Forms full file names by appending fixed names to two base directories, the program's and the
 * user's. Both constructors end in Init, which gives the directories their trailing slash, so the
 * getters can concatenate without a check. One object for the process is built on first demand
 * under a mutex, and a reference to it is valid only until FreeEnvironment runs.
 */
#include "Shared/UnitEnvironment.h"

#include "Shared/UnitCmdLineOptions.h"
#include "Shared/UnitLinuxUtils.h"
#include "Shared/UnitUtils.h"

#include <cstdlib>
#include <mutex>

namespace {

// An empty name becomes "/", so the result always ends in a slash and is never empty.
std::string WithSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string HomeForStart()
{
    const std::string user = GetCmdLineOptionValue("user");
    std::string home = user.empty() ? GetHomeDir() : GetHomeDirOf(user);
    // A user unknown to the user database has no home to build the paths from. The process's own
    // HOME is the nearest sound choice: it never puts the data in a directory nobody owns.
    if (home.empty()) {
        // getenv gives null for an unset variable, which must not be assigned to a string; home
        // then stays empty.
        const char* env = std::getenv("HOME");
        if (env)
            home = env;
    }
    return home;
}

std::mutex environmentMutex;
std::unique_ptr<TEnvironmentParameter> environment;

} // namespace

TPicturePaths::TPicturePaths(std::string appDir, std::string dataDir)
    : appDir_(std::move(appDir)), dataDir_(std::move(dataDir))
{
}

std::string TPicturePaths::GetNoPictureFileName() const { return appDir_ + "bilder/" + "kein_bild.bmp"; }
std::string TPicturePaths::GetCancelPictureFileName() const { return appDir_ + "bilder/" + "abbrechen.bmp"; }
std::string TPicturePaths::GetSearchPictureFileName() const { return appDir_ + "bilder/" + "suchen.bmp"; }
std::string TPicturePaths::GetIconFileName() const { return appDir_ + "bilder/" + "icon.ico"; }
// The preview lies in the user's data directory, the four names above in the program directory.
std::string TPicturePaths::GetPreviewSearchFileName() const { return dataDir_ + "previewSearch.jpg"; }

TEnvironmentParameter::TEnvironmentParameter()
{
    Init(::GetAppDir(), HomeForStart());
}

TEnvironmentParameter::TEnvironmentParameter(std::string appDir, std::string homeDir)
{
    Init(std::move(appDir), std::move(homeDir));
}

void TEnvironmentParameter::Init(std::string appDir, std::string homeDir)
{
    Browser = "konqueror";
    AppDir = WithSlash(std::move(appDir));
    HomeDir = WithSlash(std::move(homeDir));
    // Comes last because GetDataDir reads HomeDir. The picture paths hold copies, so a later
    // change to AppDir or HomeDir moves the other names but not these.
    picturePaths_ = std::make_unique<TPicturePaths>(AppDir, GetDataDir());
}

std::string TEnvironmentParameter::GetAppDir() const { return AppDir; }

std::string TEnvironmentParameter::GetDataDir() const
{
    return WithSlash(HomeDir + ".zandrovik");
}

std::string TEnvironmentParameter::GetPreferencesFileName() const { return GetDataDir() + "Preferences.ini"; }
std::string TEnvironmentParameter::GetRemindListFileName() const { return GetDataDir() + "Remindlist.xml"; }
std::string TEnvironmentParameter::GetProxyDatFileName() const { return GetDataDir() + "proxy.dat"; }
std::string TEnvironmentParameter::GetSearchExcludeExprFileName() const
{
    return GetDataDir() + "SearchExcludeExpr.txt";
}
std::string TEnvironmentParameter::GetSearchExprFileName() const { return GetDataDir() + "Searchexpr.txt"; }
std::string TEnvironmentParameter::GetSearchRegExpressionsFileName() const
{
    return AppDir + "SearchRegExpressions2.dat";
}
std::string TEnvironmentParameter::GetZandrovikDatFileName() const { return AppDir + "Zandrovik.dat"; }
std::string TEnvironmentParameter::GetTimesFileName() const { return AppDir + "times.txt"; }
TPicturePaths& TEnvironmentParameter::GetPicturePaths() const { return *picturePaths_; }

TEnvironmentParameter& Environment()
{
    // The lock spans test and creation, so two first calls at once still build one object. If the
    // constructor throws, the pointer stays null and the next call tries again.
    std::lock_guard lock(environmentMutex);
    if (!environment)
        environment = std::make_unique<TEnvironmentParameter>();
    return *environment;
}

void FreeEnvironment()
{
    std::lock_guard lock(environmentMutex);
    environment.reset();
}
