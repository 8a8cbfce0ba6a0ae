// The settings file: the ini reader under every read the program makes, and its text written back.
#include "Shared/IniFiles.h"
#include "Shared/UnitPreferences.h"
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& scratch = zv::fuzz::ScratchDir::Get();
    const std::string file = scratch.Write("Zandrovik.ini", data, size);
    try {
        TMemIniFile ini(file);
        for (const std::string& section : ini.ReadSections())
            for (const std::string& key : ini.ReadSection(section)) {
                (void)ini.ReadString(section, key, "");
                (void)ini.ReadInteger(section, key, 0);
                (void)ini.ReadBool(section, key, false);
            }
        const std::string text = ini.Text();
        scratch.Write("again.ini", text);
        TMemIniFile again(scratch.Path("again.ini"));
        // What the program writes, it reads back as it was; and text it read as UTF-8 it writes no
        // longer than it was.
        if (ini.LoadResult() == TIniLoadResult::Read && text.size() <= TMemIniFile::MaxFileBytes &&
            (again.LoadResult() != TIniLoadResult::Read || again.Text() != text))
            std::abort();
        if (ini.LoadResult() == TIniLoadResult::Read && zv::IsUtf8Text({reinterpret_cast<const char*>(data), size}) &&
            text.size() > size)
            std::abort();
    } catch (const std::exception&) {
    }
    try {
        TPreferencesZv prefs(file, scratch.Path("proxy.dat"));
        (void)prefs.TakeLoadReport();
        // A file it cannot read is put aside; without this the names for it would run out.
        std::remove((file + ".defekt").c_str());
        (void)prefs.Browser().BrowserPath();
        (void)prefs.Form().RowCount();
        const TSettingsProxy& proxy = prefs.Proxy();
        (void)proxy.UsesProxy();
        (void)proxy.Port();
        (void)proxy.Server();
        (void)proxy.NeedsAuthentication();
        (void)proxy.UserName();
        (void)proxy.Password();
        (void)prefs.VisitOnSingleClick();
        (void)prefs.SuCommand();
        (void)prefs.AdvSearch();
        (void)prefs.AutoCheckForUpdates();
        (void)prefs.AutoCheckUpdInterval();
        (void)prefs.ChangeTabOnAddWatch();
        (void)prefs.ClusterSize();
        (void)prefs.PriceComp();
        (void)prefs.RefreshTime();
        (void)prefs.RemindDefaultAfter();
        (void)prefs.RemindDefaultIndex();
        (void)prefs.RemindIgnoreFinished();
        (void)prefs.RemindRefreshOnStart();
        (void)prefs.SearchListMaxCount();
        (void)prefs.SearchListExcludeMaxCount();
        (void)prefs.ShowRemainingTime();
        (void)prefs.SnaeppSearchTimeSpan();
        (void)prefs.WavePath();
    } catch (const std::exception&) {
    }
    return 0;
}
