/*
 * Checks the program's settings, which are kept in an ini file, and the proxy credentials, which
 * are kept in a separate file beside it. A settings object is opened on both paths, read and
 * changed through its setters, and saves the ini file when it is destroyed, so many tests use an
 * inner block to force the save and then look at the file or open a second object. Other tests
 * give it unreadable files: these must be set aside, reported once and never overwritten. Each
 * test has its own scratch directory.
 */
#include "Shared/UnitPreferences.h"

#include "Shared/Exceptions.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitProxyDat.h"
#include "Shared/UnitProxySettings.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

class PreferencesTest : public zv::test::ScratchDirTest {
protected:
    // Each call reads the same two files afresh. Two objects should not live at the same time
    // unless that is meant, since each saves when it is destroyed.
    std::unique_ptr<TPreferencesZv> Open() { return std::make_unique<TPreferencesZv>(ini_, dat_); }
    void WriteIni(const std::string& text) { WriteFile("Preferences.ini", text); }
    std::string ReadIni() const { return ReadFile("Preferences.ini"); }
    // Both paths come from the base class, which is built before these members, so the scratch
    // directory is there by then.
    const std::string ini_ = Path("Preferences.ini");
    const std::string dat_ = Path("proxy.dat");
};

}  // namespace

TEST_F(PreferencesTest, FreshSystemGivesEveryDefaultAndWritesNothingYet)
{
    // Neither file exists, so every value below must come from the defaults in the code.
    auto p = Open();
    EXPECT_TRUE(p->VisitOnSingleClick());
    EXPECT_EQ(p->SuCommand(), "");
    EXPECT_EQ(p->Browser().BrowserPath(), "konqueror %url%");
    EXPECT_EQ(p->Form().RowCount(), 50);
    EXPECT_FALSE(p->Proxy().UsesProxy());
    EXPECT_EQ(p->Proxy().Port(), 80);
    EXPECT_EQ(p->Proxy().Server(), "");
    EXPECT_FALSE(p->Proxy().NeedsAuthentication());
    EXPECT_EQ(p->Proxy().UserName(), "");
    EXPECT_EQ(p->Proxy().Password(), "");
    EXPECT_TRUE(p->AdvSearch());
    EXPECT_TRUE(p->AutoCheckForUpdates());
    EXPECT_EQ(p->AutoCheckUpdInterval(), 2);
    EXPECT_TRUE(p->ChangeTabOnAddWatch());
    EXPECT_EQ(p->ClusterSize(), 50);
    EXPECT_TRUE(p->PriceComp());
    EXPECT_EQ(p->RefreshTime(), 10);
    EXPECT_FALSE(p->RemindDefaultAfter());
    EXPECT_EQ(p->RemindDefaultIndex(), 0);
    EXPECT_TRUE(p->RemindIgnoreFinished());
    EXPECT_FALSE(p->RemindRefreshOnStart());
    EXPECT_EQ(p->SearchListMaxCount(), 0);
    EXPECT_EQ(p->SearchListExcludeMaxCount(), 0);
    EXPECT_FALSE(p->ShowRemainingTime());
    EXPECT_EQ(p->SnaeppSearchTimeSpan(), 1);
    EXPECT_EQ(p->WavePath(), Environment().GetAppDir() + "remind.wav");
    // Opening and reading alone must not create files; the save comes with the end of the object.
    EXPECT_FALSE(fs::exists(ini_));
    EXPECT_FALSE(fs::exists(dat_));
    // Destroying the object writes the ini file even though no setter was called.
    p.reset();  // program end
    EXPECT_TRUE(fs::exists(ini_));
}

TEST_F(PreferencesTest, EverySettingLandsInItsSectionAndKey)
{
    struct Case {
        std::function<void(TPreferencesZv&)> set;
        const char* section;
        const char* key;
        const char* stored;
        std::function<bool(TPreferencesZv&)> readBack;
    };
    // Each value differs from its default, so a setter that stores nothing, or under another key,
    // shows up in both checks below. Booleans are stored as 0 and 1.
    const Case cases[] = {
        {[](auto& p) { p.SetVisitOnSingleClick(false); }, "UserOptions", "VisitOnSingleClick", "0",
         [](auto& p) { return !p.VisitOnSingleClick(); }},
        {[](auto& p) { p.SetSuCommand("kdesu"); }, "UserOptions", "SuCommand", "kdesu",
         [](auto& p) { return p.SuCommand() == "kdesu"; }},
        {[](auto& p) { p.Browser().SetBrowserPath("firefox %url%"); }, "Browser", "BrowserPath", "firefox %url%",
         [](auto& p) { return p.Browser().BrowserPath() == "firefox %url%"; }},
        {[](auto& p) { p.Form().SetRowCount(75); }, "MainForm", "RowCount", "75",
         [](auto& p) { return p.Form().RowCount() == 75; }},
        {[](auto& p) { p.Proxy().SetUsesProxy(true); }, "Proxy", "UsesProxy", "1",
         [](auto& p) { return p.Proxy().UsesProxy(); }},
        {[](auto& p) { p.Proxy().SetPort(3128); }, "Proxy", "Port", "3128",
         [](auto& p) { return p.Proxy().Port() == 3128; }},
        {[](auto& p) { p.Proxy().SetServer("proxy.local"); }, "Proxy", "Server", "proxy.local",
         [](auto& p) { return p.Proxy().Server() == "proxy.local"; }},
        {[](auto& p) { p.Proxy().SetNeedsAuthentication(true); }, "Proxy", "NeedsAuthentication", "1",
         [](auto& p) { return p.Proxy().NeedsAuthentication(); }},
        {[](auto& p) { p.SetAdvSearch(false); }, "ZvOptions", "AdvSearch", "0", [](auto& p) { return !p.AdvSearch(); }},
        {[](auto& p) { p.SetAutoCheckForUpdates(false); }, "ZvOptions", "AutoCheckForUpdates", "0",
         [](auto& p) { return !p.AutoCheckForUpdates(); }},
        {[](auto& p) { p.SetAutoCheckUpdInterval(7); }, "ZvOptions", "AutoCheckUpdInterval", "7",
         [](auto& p) { return p.AutoCheckUpdInterval() == 7; }},
        {[](auto& p) { p.SetChangeTabOnAddWatch(false); }, "ZvOptions", "ChangeTabOnAddWatch", "0",
         [](auto& p) { return !p.ChangeTabOnAddWatch(); }},
        {[](auto& p) { p.SetPriceComp(false); }, "ZvOptions", "PriceComp", "0", [](auto& p) { return !p.PriceComp(); }},
        {[](auto& p) { p.SetRefreshTime(3); }, "ZvOptions", "RefreshTime", "3",
         [](auto& p) { return p.RefreshTime() == 3; }},
        {[](auto& p) { p.SetRemindDefaultAfter(true); }, "ZvOptions", "RemindDefaultAfter", "1",
         [](auto& p) { return p.RemindDefaultAfter(); }},
        {[](auto& p) { p.SetRemindDefaultIndex(4); }, "ZvOptions", "RemindDefaultIndex", "4",
         [](auto& p) { return p.RemindDefaultIndex() == 4; }},
        {[](auto& p) { p.SetRemindIgnoreFinished(false); }, "ZvOptions", "RemindIgnoreFinished", "0",
         [](auto& p) { return !p.RemindIgnoreFinished(); }},
        {[](auto& p) { p.SetRemindRefreshOnStart(true); }, "ZvOptions", "RemindRefreshOnStart", "1",
         [](auto& p) { return p.RemindRefreshOnStart(); }},
        {[](auto& p) { p.SetSearchListMaxCount(20); }, "ZvOptions", "SearchListMaxCount", "20",
         [](auto& p) { return p.SearchListMaxCount() == 20; }},
        {[](auto& p) { p.SetSearchListExcludeMaxCount(30); }, "ZvOptions", "SearchListExcludeMaxCount", "30",
         [](auto& p) { return p.SearchListExcludeMaxCount() == 30; }},
        {[](auto& p) { p.SetShowRemainingTime(true); }, "ZvOptions", "ShowRemainingTime", "1",
         [](auto& p) { return p.ShowRemainingTime(); }},
        {[](auto& p) { p.SetSnaeppSearchTimeSpan(5); }, "ZvOptions", "SnaeppSearchTimeSpan", "5",
         [](auto& p) { return p.SnaeppSearchTimeSpan() == 5; }},
        {[](auto& p) { p.SetWavePath("/tmp/ding.wav"); }, "ZvOptions", "WavePath", "/tmp/ding.wav",
         [](auto& p) { return p.WavePath() == "/tmp/ding.wav"; }},
    };
    {
        // The object lives only in this block: its end writes the file that the two readers below
        // open.
        auto p = Open();
        for (const auto& c : cases)
            c.set(*p);
    }
    // Read back from the file, once by a plain ini reader and once by a new settings object.
    TMemIniFile ini(ini_);
    auto p = Open();
    for (const auto& c : cases) {
        // The fallback text tells a key that is absent from one that is stored but empty.
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<missing>"), c.stored) << c.key;
        EXPECT_TRUE(c.readBack(*p)) << c.key;
    }
    // The credentials never go into the ini file.
    p->Proxy().SetUserName("zander");
    p->Proxy().SetPassword("geheim");
    // Saves at once while the object lives on, so the file can be checked with the credentials
    // set.
    p->UpdateFile();
    EXPECT_EQ(ReadIni().find("zander"), std::string::npos);
    EXPECT_EQ(ReadIni().find("geheim"), std::string::npos);
    // Reads the credentials from their own file, independently of the settings object, to show
    // that they were really stored there.
    TProxyDatAutoLoad dat(dat_, false);
    EXPECT_EQ(dat.GetUserName(), "zander");
    EXPECT_EQ(dat.GetPassword(), "geheim");
}

TEST_F(PreferencesTest, SetterRules)
{
    // Numbers may stand in the file in hex: 0x20 is 2 * 16 = 32.
    WriteIni("[MainForm]\nRowCount=0x20\n");
    auto p = Open();
    EXPECT_EQ(p->Form().RowCount(), 32);
    // Writes past the setter, as a user editing the file could. Text that is no number gives the
    // default 50, not 0 and not the 32 from before.
    p->WriteString("MainForm", "RowCount", "viele");
    EXPECT_EQ(p->Form().RowCount(), 50);

    struct Case {
        const char* value;
        const char* stored;
    };
    // The placeholder %url% must be in the command. Where it is missing the setter adds a blank
    // and the placeholder at the end, so "firefox" becomes "firefox %url%". The comparison minds
    // the case, so %URL% does not count and gets a second one behind it. An empty command becomes
    // the placeholder with the blank in front.
    const Case browsers[] = {
        {"mozilla %url%", "mozilla %url%"},
        {"%url%", "%url%"},
        {"opera --url=%url% --new", "opera --url=%url% --new"},
        {"firefox", "firefox %url%"},
        {"firefox %URL%", "firefox %URL% %url%"},
        {"", " %url%"},
    };
    for (const auto& c : browsers) {
        p->Browser().SetBrowserPath(c.value);
        // Read as the raw stored text, so the check sees what the setter wrote and not what the
        // getter makes of it.
        EXPECT_EQ(p->ReadString("Browser", "BrowserPath", ""), c.stored) << c.value;
    }

    p->SetWavePath("/x/y.wav");
    EXPECT_EQ(p->WavePath(), "/x/y.wav");
    p->SetWavePath("");
    // An empty path removes the key instead of storing an empty value. That is why the getter
    // falls back to the default file in the program's directory.
    EXPECT_FALSE(p->ValueExists("ZvOptions", "WavePath"));
    EXPECT_EQ(p->WavePath(), Environment().GetAppDir() + "remind.wav");
}

TEST_F(PreferencesTest, ProxySnapshotNoticesEveryValue)
{
    auto p = Open();
    TSettingsProxy& proxy = p->Proxy();
    // The order matters: the last step changes "proxy" to "Proxy", which is a change in case only,
    // and so must come after the step that sets the lower-case name.
    const std::function<void()> changes[] = {
        [&] { proxy.SetUsesProxy(true); },
        [&] { proxy.SetPort(8080); },
        [&] { proxy.SetServer("proxy"); },
        [&] { proxy.SetNeedsAuthentication(true); },
        [&] { proxy.SetUserName("zander"); },
        [&] { proxy.SetPassword("geheim"); },
        [&] { proxy.SetServer("Proxy"); },  // texts compare exactly
    };
    for (const auto& change : changes) {
        // A new snapshot before each change makes sure that the change under test alone turns the
        // answer to true, and that taking it clears the changes before.
        proxy.TakeSnapshot();
        EXPECT_FALSE(proxy.HasChanged());
        change();
        EXPECT_TRUE(proxy.HasChanged());
    }

    TProxySettings settings;
    // The snapshot tests leave every value changed, so the copied record can be checked for all
    // six of them.
    proxy.GetProxySettings(settings);
    EXPECT_TRUE(settings.UsesProxy);
    EXPECT_EQ(settings.Port, 8080);
    EXPECT_EQ(settings.Server, "Proxy");
    EXPECT_TRUE(settings.NeedsAuthentication);
    EXPECT_EQ(settings.UserName, "zander");
    EXPECT_EQ(settings.Password, "geheim");
}

TEST_F(PreferencesTest, ClearAllErasesEverySectionAndTheCredentials)
{
    // Ten sections that belong to the program and one, Fremd, that does not. The keys in several
    // of them are made up, since whole sections are erased whatever they hold.
    WriteIni("[Browser]\nBrowserPath=x %url%\n[MainForm]\nRowCount=9\n[Proxy]\nPort=1\n[Update]\na=1\n"
             "[Dialogs]\nb=2\n[ZvMailNotify]\nc=3\n[ProgramOptions]\nd=4\n[UserOptions]\nSuCommand=su\n"
             "[ZvOptions]\nRefreshTime=1\n[ZvDisplay]\ne=5\n[Fremd]\nf=6\n");
    {
        auto p = Open();
        p->Proxy().SetUserName("zander");
        p->Proxy().SetPassword("geheim");
        p->ClearAll();
        // The sections are gone from the object at once, before anything is saved.
        EXPECT_EQ(p->ReadSections(), std::vector<std::string>{"Fremd"});
    }
    // The foreign section comes through the save with its content unchanged.
    EXPECT_EQ(ReadIni(), "[Fremd]\nf=6\n");
    TProxyDatAutoLoad dat(dat_, false);
    // The credentials file is not deleted; it stays with empty values in it.
    EXPECT_TRUE(fs::exists(dat_));
    EXPECT_EQ(dat.GetUserName(), "");
    EXPECT_EQ(dat.GetPassword(), "");
}

// A line break in a setting would end its line in the file and make the rest keys and sections of
// their own: a proxy server name could replace the browser command.
TEST_F(PreferencesTest, LineBreaksInAValueNeverBecomeLinesOfTheFile)
{
    // The four cases put LF, CR, CR LF or breaks at the ends into the same text. Once the breaks
    // are taken out, all of them must give one and the same server name,
    // "proxy[Browser]BrowserPath=evil %url%".
    const struct {
        const char* what;
        std::string server;
    } cases[] = {
        {"LF", "proxy\n[Browser]\nBrowserPath=evil %url%"},
        {"CR", "proxy\r[Browser]\rBrowserPath=evil %url%"},
        {"CR LF", "proxy\r\n[Browser]\r\nBrowserPath=evil %url%"},
        {"at the ends", "\r\nproxy[Browser]BrowserPath=evil %url%\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a file, so the values of the case before cannot make this one
        // pass. On the first round there is none, which is no error here.
        fs::remove(ini_);
        {
            auto p = Open();
            p->Browser().SetBrowserPath("firefox %url%");
            p->Proxy().SetServer(c.server);
            // The breaks are already gone when the value is read back from the same object, so
            // they never wait in memory for the save.
            EXPECT_EQ(p->Proxy().Server(), "proxy[Browser]BrowserPath=evil %url%");
        }
        const std::string text = ReadIni();
        // The words may stand in the file as part of the Server line. Only at the start of a line
        // would they be a key, hence the line break in the search text.
        EXPECT_EQ(text.find("\nBrowserPath=evil"), std::string::npos) << text;
        auto again = Open();
        // The decisive check: after a new read the browser command is still the one that was set.
        EXPECT_EQ(again->Browser().BrowserPath(), "firefox %url%");
        EXPECT_EQ(again->Proxy().Server(), "proxy[Browser]BrowserPath=evil %url%");
    }
}

// A settings file that cannot be read is moved aside before the defaults are saved, and the user
// is told once, in German, what is wrong with it.
TEST_F(PreferencesTest, UnreadableFileIsKeptAsideAndReportedOnce)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    // Text with NUL bytes is built with its length, since a plain literal would end at the first
    // NUL. The broken UTF-16 has 7 bytes: 2 for the byte order mark and 5 for the text, so the
    // last character is only half there. The long file has over 300000 bytes, more than the 262144
    // of 256 KB.
    const std::vector<Case> cases = {
        {"binary data", [](const std::string& f) { zv::test::WriteWholeFile(f, std::string("\x8f\0\xfe[A]\n", 7)); },
         "enthält Null-Bytes und ist daher keine Textdatei"},
        {"UTF-16 without byte order mark",
         [](const std::string& f) { zv::test::WriteWholeFile(f, std::string("[\0Z\0]\0", 6)); },
         "enthält Null-Bytes und ist daher keine Textdatei (Binärdaten, oder UTF-16 ohne Byte-Order-Mark)"},
        {"broken UTF-16", [](const std::string& f) { zv::test::WriteWholeFile(f, std::string("\xFF\xFE[\0Z\0]", 7)); },
         "ist als UTF-16 gekennzeichnet, enthält aber kein gültiges UTF-16"},
        {"too long", [](const std::string& f) { zv::test::WriteWholeFile(f, "[A]\nx=" + std::string(300000, 'y')); },
         "ist größer als 256 KB"},
        {"link to /dev/zero", [](const std::string& f) { fs::create_symlink("/dev/zero", f); },
         "ist keine gewöhnliche Datei"},
        {"directory", [](const std::string& f) { fs::create_directory(f); }, "ist ein Verzeichnis, keine Datei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears both names, so every case finds .defekt free. A link is removed itself and its
        // target is left alone.
        fs::remove_all(ini_);
        fs::remove_all(ini_ + ".defekt");
        c.make(ini_);
        // Asks for the kind of the name itself without following a link, so that the check below
        // can tell that the link was moved and not its target.
        const auto before = fs::symlink_status(ini_).type();
        // The content is kept for regular files only: a directory has none, and reading /dev/zero
        // would never end.
        const std::string content = before == fs::file_type::regular ? ReadIni() : "";
        {
            auto p = Open();
            // With the file unreadable the settings start from the defaults.
            EXPECT_EQ(p->Form().RowCount(), 50);
            const std::string report = p->TakeLoadReport();
            EXPECT_NE(report.find("\"" + ini_ + "\" " + c.reason), std::string::npos) << report;
            EXPECT_NE(report.find("\"" + ini_ + ".defekt\" umbenannt"), std::string::npos) << report;
            // Taking the report also clears it, so the user is not told twice.
            EXPECT_EQ(p->TakeLoadReport(), "");
            // The file is aside already, before anything is saved.
            EXPECT_EQ(fs::symlink_status(ini_ + ".defekt").type(), before);
            // Looks at the name without following it, so even a link left behind would count as
            // existing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(ini_)));
            // Saved at the end of the block into a new file, as the old name is free by now.
            p->Form().SetRowCount(70);
        }
        if (before == fs::file_type::regular) {
            EXPECT_EQ(ReadFile("Preferences.ini.defekt"), content);
        }
        auto again = Open();
        // The new file is an ordinary settings file: it gives the changed value and no further
        // report.
        EXPECT_EQ(again->Form().RowCount(), 70);
        EXPECT_EQ(again->TakeLoadReport(), "");
    }

    // An earlier file set aside stays: the next one takes the next free name.
    WriteIni(std::string("\0", 1));
    auto p = Open();
    EXPECT_NE(p->TakeLoadReport().find(ini_ + ".defekt1"), std::string::npos);
    EXPECT_TRUE(fs::exists(ini_ + ".defekt"));
    EXPECT_EQ(ReadFile("Preferences.ini.defekt1"), std::string("\0", 1));
}

// A file of an older build or an 8-bit editor is the user's settings: read, and saved as UTF-8.
TEST_F(PreferencesTest, AnEightBitFileIsReadAndSavedAsUtf8)
{
    // The two hex bytes are ü and ö in the 8-bit Western character sets and are not valid UTF-8
    // here. The literal is split after the second one because the c that follows is a hex digit
    // and would be read as part of the escape.
    WriteIni("[ZvOptions]\nSearchListMaxCount=100\nWavePath=/home/j\xFCrgen/gl\xF6" "ckchen.wav\n");
    {
        auto p = Open();
        EXPECT_EQ(p->TakeLoadReport(), "");
        EXPECT_EQ(p->SearchListMaxCount(), 100);
        EXPECT_FALSE(p->SearchListMaxCountStandsIn());
        EXPECT_EQ(p->WavePath(), "/home/jürgen/glöckchen.wav");
    }
    // The end of the object rewrote the file although no setter was called. Only the encoding of
    // the two letters differs.
    EXPECT_EQ(ReadIni(), "[ZvOptions]\nSearchListMaxCount=100\nWavePath=/home/jürgen/glöckchen.wav\n");
    // Nothing was set aside: an 8-bit file counts as readable.
    EXPECT_EQ(Listing(), std::vector<std::string>{"Preferences.ini"});
}

// A list maximum the settings do not hold stands in for the user's: for a file set aside now, or
// for the one an earlier run set aside and wrote the defaults in place of. Nothing is cut to it.
TEST_F(PreferencesTest, DefaultsStandingInForAFileSetAsideAreKnownAsSuch)
{
    WriteIni("[ZvOptions]\nSearchListMaxCount=100\n");
    // The object is a temporary and is gone at the end of the statement, so the next line opens
    // the file anew.
    EXPECT_FALSE(Open()->SearchListMaxCountStandsIn());
    // The key is not in the file, so its default counts as standing in although this file was read
    // without trouble.
    EXPECT_TRUE(Open()->SearchListExcludeMaxCountStandsIn());
    // The key is there as text, but the NUL byte at the end makes the whole file unreadable, so
    // the 100 must not count as held.
    WriteIni("[ZvOptions]\nSearchListMaxCount=100\n" + std::string(1, '\0'));
    auto p = Open();
    EXPECT_TRUE(p->SearchListMaxCountStandsIn());
    EXPECT_TRUE(p->SearchListExcludeMaxCountStandsIn());
    // Sets the same number the default has. What counts is that the settings now hold the key, not
    // that its value differs.
    p->SetSearchListMaxCount(0);
    EXPECT_FALSE(p->SearchListMaxCountStandsIn());
    // Each maximum is judged by its own key; setting one does not vouch for the other.
    EXPECT_TRUE(p->SearchListExcludeMaxCountStandsIn());
}

// With every name for it taken, the unread file stays where it is, and the settings are never saved
// over it: not on the way, not at the end.
TEST_F(PreferencesTest, AnUnreadFileThatCannotBeSetAsideIsNeverOverwritten)
{
    // The length is given because the text has a NUL as its second byte.
    const std::string bad("\x8f\0\xfe[A]\n", 7);
    WriteIni(bad);
    // Takes the bare suffix and the numbers 1 to 99, which leaves the renaming no free name.
    for (int n = 0; n < 100; ++n)
        WriteFile("Preferences.ini.defekt" + (n == 0 ? std::string() : std::to_string(n)), std::to_string(n));
    {
        auto p = Open();
        const std::string report = p->TakeLoadReport();
        EXPECT_NE(report.find("konnte nicht umbenannt werden"), std::string::npos) << report;
        p->Form().SetRowCount(70);
        // An explicit save raises, so the caller learns that the change was not stored.
        EXPECT_THROW(p->UpdateFile(), EFCreateError);
    }
    // The end of the block destroyed the object with an unsaved change in it. That save must be
    // left out as well, and without an exception leaving the destructor.
    EXPECT_EQ(ReadIni(), bad);
    EXPECT_EQ(ReadFile("Preferences.ini.defekt99"), "99");
    // The hundred files made above plus the settings file: no new file came in either.
    EXPECT_EQ(Listing().size(), 101u);
}

// An unreadable proxy.dat is told with the settings' own report, once, beside a set-aside settings
// file when there is one.
TEST_F(PreferencesTest, UnreadableProxyDatIsReportedOnceWithTheSettings)
{
    // The first round has a bad credentials file only, the second has both files bad. The
    // directory is not cleared in between, so the second round meets the names the first one left.
    for (const bool settingsToo : {false, true}) {
        SCOPED_TRACE(settingsToo);
        WriteFile("proxy.dat", "kein Datensatz");
        if (settingsToo)
            WriteIni(std::string("\0", 1));
        auto p = Open();
        const std::string report = p->TakeLoadReport();
        EXPECT_NE(report.find("Die Datei mit den Proxy-Zugangsdaten \"" + dat_ + "\""), std::string::npos) << report;
        // The sentence about the settings file must be there in the second round and absent in the
        // first.
        EXPECT_EQ(report.find("Die Einstellungsdatei") != std::string::npos, settingsToo) << report;
        EXPECT_EQ(p->TakeLoadReport(), "");
        // In the second round .defekt is still held by the file of the first, so the new one
        // becomes .defekt1.
        EXPECT_EQ(ReadFile(settingsToo ? "proxy.dat.defekt1" : "proxy.dat.defekt"), "kein Datensatz");
    }
}
