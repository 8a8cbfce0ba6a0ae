// The program's directories and the full names of all its files: the program directory (read-only
// data files and pictures), the user's home directory (another user's with the option "-user") and
// the per-user data directory ".zandrovik" in that home.
#pragma once

#include <memory>
#include <string>

// The pictures the windows load. Keeps the directories it was created with.
class TPicturePaths {
public:
    TPicturePaths(std::string appDir, std::string dataDir);

    std::string GetNoPictureFileName() const;
    std::string GetCancelPictureFileName() const;
    std::string GetSearchPictureFileName() const;
    std::string GetIconFileName() const;
    std::string GetPreviewSearchFileName() const;

private:
    std::string appDir_;
    std::string dataDir_;
};

class TEnvironmentParameter {
public:
    // Reads the option "user": without it the current user's home, else the named user's.
    TEnvironmentParameter();
    // For a given program directory and home directory (both get a trailing "/" when missing).
    TEnvironmentParameter(std::string appDir, std::string homeDir);

    std::string AppDir;   // with a trailing "/"
    std::string HomeDir;  // with a trailing "/"
    std::string Browser;  // only informative; the browser started is a setting

    std::string GetAppDir() const;
    // Computed from HomeDir on every call.
    std::string GetDataDir() const;
    std::string GetPreferencesFileName() const;
    std::string GetRemindListFileName() const;
    std::string GetProxyDatFileName() const;
    std::string GetSearchExcludeExprFileName() const;
    std::string GetSearchExprFileName() const;
    std::string GetSearchRegExpressionsFileName() const;
    std::string GetZandrovikDatFileName() const;
    std::string GetTimesFileName() const;
    TPicturePaths& GetPicturePaths() const;

private:
    void Init(std::string appDir, std::string homeDir);

    std::unique_ptr<TPicturePaths> picturePaths_;
};

// The process's environment object, created on the first call.
TEnvironmentParameter& Environment();
// Frees it when it exists; the next `Environment` call creates a new one.
void FreeEnvironment();
