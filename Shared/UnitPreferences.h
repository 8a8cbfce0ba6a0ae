// The user's settings: "Preferences.ini" in the data directory, with the proxy user name and
// password in "proxy.dat" beside it. One object, reached through Preferences(), serves the program;
// each setting is a getter that reads its key with a fixed default and a setter that writes it.
#pragma once

#include "Shared/IniFiles.h"

#include <memory>
#include <string>

class TPreferences;
class TProxyDatAutoLoad;
class TProxySettings;

// A group of settings of one area, reading and writing through the settings object.
class TSettingsBase {
public:
    explicit TSettingsBase(TPreferences& owner) : owner_(owner) {}
    virtual ~TSettingsBase() = default;
    TSettingsBase(const TSettingsBase&) = delete;
    TSettingsBase& operator=(const TSettingsBase&) = delete;

    // Erases the group's own section.
    virtual void Clear() = 0;

protected:
    TPreferences& Owner() const { return owner_; }

private:
    TPreferences& owner_;
};

class TSettingsBrowser : public TSettingsBase {
public:
    using TSettingsBase::TSettingsBase;
    void Clear() override;
    // The browser command; "%url%" stands for the address.
    std::string BrowserPath() const;
    // A command without "%url%" gets " %url%" appended.
    void SetBrowserPath(const std::string& value);
};

class TSettingsForm : public TSettingsBase {
public:
    using TSettingsBase::TSettingsBase;
    void Clear() override;
    int RowCount() const;
    void SetRowCount(int value);
};

class TSettingsProxy : public TSettingsBase {
public:
    TSettingsProxy(TPreferences& owner, const std::string& proxyDatFileName);
    ~TSettingsProxy() override;
    // Erases section Proxy, then empties the user name and the password (two writes of proxy.dat).
    void Clear() override;

    bool UsesProxy() const;
    void SetUsesProxy(bool value);
    int Port() const;
    void SetPort(int value);
    std::string Server() const;
    void SetServer(const std::string& value);
    bool NeedsAuthentication() const;
    void SetNeedsAuthentication(bool value);
    // These two live in proxy.dat, which every change rewrites.
    std::string UserName() const;
    void SetUserName(const std::string& value);
    std::string Password() const;
    void SetPassword(const std::string& value);

    // Fills the request parameters: UsesProxy, Port, Server, NeedsAuthentication, user name, password.
    void GetProxySettings(TProxySettings& target) const;
    // The German message when proxy.dat was there but could not be read (and was renamed aside).
    const std::string& DatLoadReport() const;
    // Remembers the six current values; HasChanged tells whether any differs from them now.
    void TakeSnapshot();
    bool HasChanged() const;

private:
    struct Values {
        bool usesProxy = false;
        int port = 0;
        std::string server;
        bool needsAuthentication = false;
        std::string userName;
        std::string password;
        bool operator==(const Values&) const = default;
    };
    Values Current() const;

    std::unique_ptr<TProxyDatAutoLoad> proxyDat_;
    Values snapshot_;
};

// Sections that hold no keys the program uses; clearing erases them.
class TSettingsUpdate : public TSettingsBase {
public:
    using TSettingsBase::TSettingsBase;
    void Clear() override;
};

class TSettingsDialogs : public TSettingsBase {
public:
    using TSettingsBase::TSettingsBase;
    void Clear() override;
};

class TSettingNotification : public TSettingsBase {
public:
    using TSettingsBase::TSettingsBase;
    void Clear() override;
};

class TPreferences : public TIniFile {
public:
    // The longest text the settings dialog takes for a text setting (a path, a command, a server
    // name): with every one at that length, of three-byte characters, the file stays far below what
    // is read (MaxFileBytes).
    static constexpr int MaxTextSettingChars = 4096;

    // Reads the ini file when it exists, then creates the groups.
    TPreferences(const std::string& fileName, const std::string& proxyDatFileName);
    // Releases the groups (last created first), then writes the file.
    ~TPreferences() override;

    TSettingsBrowser& Browser() const { return *browser_; }
    TSettingsForm& Form() const { return *form_; }
    TSettingsProxy& Proxy() const { return *proxy_; }
    TSettingsUpdate& Update() const { return *update_; }
    TSettingsDialogs& Dialogs() const { return *dialogs_; }
    TSettingNotification& Notification() const { return *notification_; }

    // Clears every group, then erases ProgramOptions and UserOptions.
    virtual void ClearAll();

    // When the file could not be read (not a regular file, too long, not text, unreadable), it was
    // renamed to the first free name of its name + ".defekt", ".defekt1" ... ".defekt99", so that
    // saving never overwrites it, and this holds the German message for the user that says what is
    // wrong with it, with that of an unreadable proxy.dat. It is handed out once: the second call
    // returns an empty text. When it could not be renamed, it stays and the settings are not saved
    // over it.
    std::string TakeLoadReport();

    bool VisitOnSingleClick() const;
    void SetVisitOnSingleClick(bool value);
    std::string SuCommand() const;
    void SetSuCommand(const std::string& value);

private:
    void KeepUnreadFileAside();

    std::string loadReport_;
    bool loadReportTaken_ = false;
    std::unique_ptr<TSettingsBrowser> browser_;
    std::unique_ptr<TSettingsForm> form_;
    std::unique_ptr<TSettingsProxy> proxy_;
    std::unique_ptr<TSettingsUpdate> update_;
    std::unique_ptr<TSettingsDialogs> dialogs_;
    std::unique_ptr<TSettingNotification> notification_;
};

// The settings object the program creates: adds section ZvOptions.
class TPreferencesZv : public TPreferences {
public:
    using TPreferences::TPreferences;

    // The inherited clearing, then ZvOptions and ZvDisplay.
    void ClearAll() override;

    bool AdvSearch() const;
    void SetAdvSearch(bool value);
    bool AutoCheckForUpdates() const;
    void SetAutoCheckForUpdates(bool value);
    int AutoCheckUpdInterval() const;
    void SetAutoCheckUpdInterval(int value);
    bool ChangeTabOnAddWatch() const;
    void SetChangeTabOnAddWatch(bool value);
    int ClusterSize() const;
    bool PriceComp() const;
    void SetPriceComp(bool value);
    int RefreshTime() const;
    void SetRefreshTime(int value);
    bool RemindDefaultAfter() const;
    void SetRemindDefaultAfter(bool value);
    int RemindDefaultIndex() const;
    void SetRemindDefaultIndex(int value);
    bool RemindIgnoreFinished() const;
    void SetRemindIgnoreFinished(bool value);
    bool RemindRefreshOnStart() const;
    void SetRemindRefreshOnStart(bool value);
    int SearchListMaxCount() const;
    void SetSearchListMaxCount(int value);
    int SearchListExcludeMaxCount() const;
    void SetSearchListExcludeMaxCount(int value);
    // The two above are not in the settings: defaults that stand in for a file set aside, now or in
    // an earlier run. No list is cut to them.
    bool SearchListMaxCountStandsIn() const;
    bool SearchListExcludeMaxCountStandsIn() const;
    bool ShowRemainingTime() const;
    void SetShowRemainingTime(bool value);
    int SnaeppSearchTimeSpan() const;
    void SetSnaeppSearchTimeSpan(int value);
    // Default: the program directory + "remind.wav".
    std::string WavePath() const;
    // An empty value removes the key, so the default applies again.
    void SetWavePath(const std::string& value);
};

// The settings object, created on the first call from the environment's file names.
TPreferencesZv& Preferences();
// Writes the file and frees the object when it exists. Write errors reach the caller; the object is
// freed all the same.
void FreePreferences();
