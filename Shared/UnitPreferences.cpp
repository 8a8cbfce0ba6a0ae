/*
 * Each getter reads its ini key through Owner(), or directly in TPreferences and TPreferencesZv,
 * with its default given in the call, so no setting is cached here and an erased section simply
 * falls back to defaults. The login values are the exception: they go through the
 * TProxyDatAutoLoad object held by TSettingsProxy. Construction reads the ini file first, then
 * builds the groups, then deals with a file that could not be read. Preferences() creates the
 * shared object on demand under a mutex, and FreePreferences() takes it away, so a later
 * Preferences() call builds a new one from the files.
 */
#include "Shared/UnitPreferences.h"

#include "Shared/UnitEnvironment.h"
#include "Shared/UnitFileUtils.h"
#include "Shared/UnitProxyDat.h"
#include "Shared/UnitProxySettings.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace {
// These names are the section headings in users' ini files; changing one makes the values stored
// under the old heading invisible, and their defaults apply.
const char* const SecUserOptions = "UserOptions";
const char* const SecBrowser = "Browser";
const char* const SecMainForm = "MainForm";
const char* const SecProxy = "Proxy";
const char* const SecUpdate = "Update";
const char* const SecDialogs = "Dialogs";
const char* const SecNotification = "ZvMailNotify";
const char* const SecProgramOptions = "ProgramOptions";
const char* const SecZvOptions = "ZvOptions";
const char* const SecZvDisplay = "ZvDisplay";
}  // namespace

// ---- groups -------------------------------------------------------------------------------------

void TSettingsBrowser::Clear()
{
    Owner().EraseSection(SecBrowser);
}

std::string TSettingsBrowser::BrowserPath() const
{
    return Owner().ReadString(SecBrowser, "BrowserPath", "konqueror %url%");
}

void TSettingsBrowser::SetBrowserPath(const std::string& value)
{
    // "firefox" is stored as "firefox %url%", while "firefox %url% --new-tab" already has the
    // placeholder and is stored unchanged.
    Owner().WriteString(SecBrowser, "BrowserPath",
                        value.find("%url%") == std::string::npos ? value + " %url%" : value);
}

void TSettingsForm::Clear()
{
    Owner().EraseSection(SecMainForm);
}

int TSettingsForm::RowCount() const
{
    return Owner().ReadInteger(SecMainForm, "RowCount", 50);
}

void TSettingsForm::SetRowCount(int value)
{
    Owner().WriteInteger(SecMainForm, "RowCount", value);
}

// Loads the login file at once. The true turns on automatic saving, so a changed user name or
// password reaches its file immediately, without waiting for the ini file to be written.
TSettingsProxy::TSettingsProxy(TPreferences& owner, const std::string& proxyDatFileName)
    : TSettingsBase(owner), proxyDat_(std::make_unique<TProxyDatAutoLoad>(proxyDatFileName, true))
{
}

TSettingsProxy::~TSettingsProxy() = default;

void TSettingsProxy::Clear()
{
    Owner().EraseSection(SecProxy);
    // The erased section holds neither login value, so both have to be emptied separately.
    SetUserName("");
    SetPassword("");
}

bool TSettingsProxy::UsesProxy() const
{
    return Owner().ReadBool(SecProxy, "UsesProxy", false);
}

void TSettingsProxy::SetUsesProxy(bool value)
{
    Owner().WriteBool(SecProxy, "UsesProxy", value);
}

int TSettingsProxy::Port() const
{
    return Owner().ReadInteger(SecProxy, "Port", 80);
}

void TSettingsProxy::SetPort(int value)
{
    Owner().WriteInteger(SecProxy, "Port", value);
}

std::string TSettingsProxy::Server() const
{
    return Owner().ReadString(SecProxy, "Server", "");
}

void TSettingsProxy::SetServer(const std::string& value)
{
    Owner().WriteString(SecProxy, "Server", value);
}

bool TSettingsProxy::NeedsAuthentication() const
{
    return Owner().ReadBool(SecProxy, "NeedsAuthentication", false);
}

void TSettingsProxy::SetNeedsAuthentication(bool value)
{
    Owner().WriteBool(SecProxy, "NeedsAuthentication", value);
}

std::string TSettingsProxy::UserName() const
{
    return proxyDat_->GetUserName();
}

void TSettingsProxy::SetUserName(const std::string& value)
{
    proxyDat_->SetUserName(value);
}

std::string TSettingsProxy::Password() const
{
    return proxyDat_->GetPassword();
}

void TSettingsProxy::SetPassword(const std::string& value)
{
    proxyDat_->SetPassword(value);
}

// Copies the values as they are now; later changes to the settings do not reach the target. The
// server and login are filled in even when UsesProxy is false, so the receiver has to look at that
// flag.
void TSettingsProxy::GetProxySettings(TProxySettings& target) const
{
    target.UsesProxy = UsesProxy();
    target.Port = Port();
    target.Server = Server();
    target.NeedsAuthentication = NeedsAuthentication();
    target.UserName = UserName();
    target.Password = Password();
}

TSettingsProxy::Values TSettingsProxy::Current() const
{
    // The order must follow the fields of Values: swapping the user name and password would still
    // compile.
    return {UsesProxy(), Port(), Server(), NeedsAuthentication(), UserName(), Password()};
}

void TSettingsProxy::TakeSnapshot()
{
    snapshot_ = Current();
}

// Call TakeSnapshot first. Until then the snapshot holds the defaults of Values, with port 0, so
// an empty Proxy section already counts as changed because Port() returns 80.
bool TSettingsProxy::HasChanged() const
{
    return !(Current() == snapshot_);
}

void TSettingsUpdate::Clear()
{
    Owner().EraseSection(SecUpdate);
}

void TSettingsDialogs::Clear()
{
    Owner().EraseSection(SecDialogs);
}

void TSettingNotification::Clear()
{
    Owner().EraseSection(SecNotification);
}

// ---- settings object ----------------------------------------------------------------------------

TPreferences::TPreferences(const std::string& fileName, const std::string& proxyDatFileName)
    : TIniFile(fileName),
      browser_(std::make_unique<TSettingsBrowser>(*this)),
      form_(std::make_unique<TSettingsForm>(*this)),
      proxy_(std::make_unique<TSettingsProxy>(*this, proxyDatFileName)),
      update_(std::make_unique<TSettingsUpdate>(*this)),
      dialogs_(std::make_unique<TSettingsDialogs>(*this)),
      notification_(std::make_unique<TSettingNotification>(*this))
{
    // The base class has finished loading by now, so LoadResult() is final; this must come before
    // anything saves over the unread file.
    KeepUnreadFileAside();
}

void TPreferences::KeepUnreadFileAside()
{
    const char* why = nullptr;
    // Read is the one result that leaves the report empty; the others each pick the reason that
    // completes the German sentence below.
    switch (LoadResult()) {
    case TIniLoadResult::Read: return;
    case TIniLoadResult::NotAFile: why = "ist keine gewöhnliche Datei"; break;
    case TIniLoadResult::TooLarge: why = "ist größer als 256 KB"; break;
    case TIniLoadResult::NotText: why = "enthält keinen lesbaren Text"; break;
    case TIniLoadResult::Unreadable: why = "kann nicht gelesen werden"; break;
    }
    // A free name: the file of an earlier failure stays as it is.
    const std::string aside = zv::SetFileAside(FileName());
    loadReport_ = "Die Einstellungsdatei \"" + FileName() + "\" " + why + ".";
    // An empty name means the rename failed. The text then gives the system's reason from errno
    // instead of the new name.
    if (!aside.empty())
        loadReport_ += " Sie wurde in \"" + aside + "\" umbenannt; es gelten die Standardeinstellungen.";
    else
        loadReport_ += " Sie konnte nicht umbenannt werden (" + std::string(std::strerror(errno)) +
                       "); es gelten die Standardeinstellungen.";
}

std::string TPreferences::TakeLoadReport()
{
    // Hands the text over and leaves an empty one behind in the same step.
    return std::exchange(loadReport_, std::string());
}

TPreferences::~TPreferences()
{
    // The groups hold a reference to this object, so they go while it is still whole, in the
    // reverse of the order in which the constructor made them.
    notification_.reset();
    dialogs_.reset();
    update_.reset();
    proxy_.reset();
    form_.reset();
    browser_.reset();
}

// Afterwards the getters return their defaults, for example 50 for RowCount(). The proxy group
// also empties the login file, so this reaches beyond the ini file.
void TPreferences::ClearAll()
{
    browser_->Clear();
    form_->Clear();
    proxy_->Clear();
    update_->Clear();
    dialogs_->Clear();
    notification_->Clear();
    EraseSection(SecProgramOptions);
    EraseSection(SecUserOptions);
}

bool TPreferences::VisitOnSingleClick() const
{
    return ReadBool(SecUserOptions, "VisitOnSingleClick", true);
}

void TPreferences::SetVisitOnSingleClick(bool value)
{
    WriteBool(SecUserOptions, "VisitOnSingleClick", value);
}

std::string TPreferences::SuCommand() const
{
    return ReadString(SecUserOptions, "SuCommand", "");
}

void TPreferences::SetSuCommand(const std::string& value)
{
    WriteString(SecUserOptions, "SuCommand", value);
}

void TPreferencesZv::ClearAll()
{
    TPreferences::ClearAll();
    EraseSection(SecZvOptions);
    EraseSection(SecZvDisplay);
}

// #Name turns the method name into the ini key and Set##Name forms the setter:
// ZV_INT_SETTING(RefreshTime, 10) defines RefreshTime(), which reads key "RefreshTime" with
// default 10, and SetRefreshTime(). Renaming a method therefore renames its key too, and values
// stored under the old one are no longer found.
#define ZV_BOOL_SETTING(Name, Default)                                                                   \
    bool TPreferencesZv::Name() const { return ReadBool(SecZvOptions, #Name, Default); }                 \
    void TPreferencesZv::Set##Name(bool value) { WriteBool(SecZvOptions, #Name, value); }
#define ZV_INT_SETTING(Name, Default)                                                                    \
    int TPreferencesZv::Name() const { return ReadInteger(SecZvOptions, #Name, Default); }               \
    void TPreferencesZv::Set##Name(int value) { WriteInteger(SecZvOptions, #Name, value); }

// Each entry needs its getter and setter declared in the class with the same type; a changed
// default affects users who have no stored value for that key.
ZV_BOOL_SETTING(AdvSearch, true)
ZV_BOOL_SETTING(AutoCheckForUpdates, true)
ZV_INT_SETTING(AutoCheckUpdInterval, 2)
ZV_BOOL_SETTING(ChangeTabOnAddWatch, true)
ZV_BOOL_SETTING(PriceComp, true)
ZV_INT_SETTING(RefreshTime, 10)
ZV_BOOL_SETTING(RemindDefaultAfter, false)
ZV_INT_SETTING(RemindDefaultIndex, 0)
ZV_BOOL_SETTING(RemindIgnoreFinished, true)
ZV_BOOL_SETTING(RemindRefreshOnStart, false)
ZV_INT_SETTING(SearchListMaxCount, 0)
ZV_INT_SETTING(SearchListExcludeMaxCount, 0)
ZV_BOOL_SETTING(ShowRemainingTime, false)
ZV_INT_SETTING(SnaeppSearchTimeSpan, 1)

#undef ZV_BOOL_SETTING
#undef ZV_INT_SETTING

int TPreferencesZv::ClusterSize() const
{
    // Written out by hand because this setting has no setter, which the macro would define as
    // well.
    return ReadInteger(SecZvOptions, "ClusterSize", 50);
}

std::string TPreferencesZv::WavePath() const
{
    // The default is worked out on each call and not stored, so it follows the program directory
    // if that changes.
    return ReadString(SecZvOptions, "WavePath", Environment().GetAppDir() + "remind.wav");
}

void TPreferencesZv::SetWavePath(const std::string& value)
{
    if (value.empty())
        DeleteKey(SecZvOptions, "WavePath");
    else
        WriteString(SecZvOptions, "WavePath", value);
}

// ---- accessor -----------------------------------------------------------------------------------

namespace {
// Guards the pointer below, that is creating and releasing the object, not the reads and writes of
// settings made through it.
std::mutex preferencesMutex;
std::unique_ptr<TPreferencesZv> preferences;
}  // namespace

TPreferencesZv& Preferences()
{
    std::lock_guard<std::mutex> lock(preferencesMutex);
    // Checked under the lock, so two threads calling for the first time get the same object. If
    // construction throws, the pointer stays null and the next call tries again.
    if (!preferences) {
        TEnvironmentParameter& env = Environment();
        preferences = std::make_unique<TPreferencesZv>(env.GetPreferencesFileName(), env.GetProxyDatFileName());
    }
    // The reference outlives the lock and dangles once FreePreferences() has run, so callers
    // should not keep it past that point.
    return *preferences;
}

void FreePreferences()
{
    // Declared outside the inner block so that writing and destroying the object happen after the
    // mutex is released. If UpdateFile() throws, unwinding still frees it.
    std::unique_ptr<TPreferencesZv> released;
    {
        std::lock_guard<std::mutex> lock(preferencesMutex);
        released = std::move(preferences);
    }
    if (released)
        released->UpdateFile();
}
