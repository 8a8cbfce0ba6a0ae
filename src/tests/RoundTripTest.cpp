// Whatever the program writes, its own reader takes back: each file it both writes and reads, filled
// through the program's own way of saving with the largest content the program lets the user give
// it, then read back the way the next start reads it; and one past that largest content, either
// refused where the user enters it or still written and read back.
#include "src/FormPreferences.h"
#include "src/UnitSearchExpressionList.h"

#include "Shared/IniFiles.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitPreferences.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestDirs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// n characters of three bytes each in UTF-8, the longest a field's character becomes.
std::string Wide(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "€";
    return s;
}

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

class RoundTrip : public zv::test::ScratchDirTest {
protected:
    void SetUp() override
    {
        Environment() = TEnvironmentParameter(ZV_BIN_DIR, (dir_ / "home").string());
        fs::create_directories(Environment().GetDataDir());
    }
    void TearDown() override
    {
        FreePreferences();
        FreeEnvironment();
    }
};

// The settings dialog's text fields, each given `text` as the user types or pastes it, and saved.
void EnterTextSettings(const std::string& text)
{
    TfrmPreferences d;
    d.LoadSettings();
    d.edtProxyServer->setText(Q(text));
    d.chckbxOwnWav->setChecked(true);
    d.edtWavPath->setText(Q(text));
    d.edtBrowser->setText(Q(text));
    d.cmbxSuCommands->setEditText(Q(text));
    d.SaveSettings();
}

// Every text setting as the dialog took it.
void ExpectTextSettings(const std::string& text, const std::string& browserPath)
{
    TPreferencesZv& p = Preferences();
    EXPECT_EQ(p.LoadResult(), TIniLoadResult::Read);
    EXPECT_EQ(p.TakeLoadReport(), "");
    EXPECT_EQ(p.Proxy().Server(), text);
    EXPECT_EQ(p.WavePath(), text);
    EXPECT_EQ(p.Browser().BrowserPath(), browserPath);
    EXPECT_EQ(p.SuCommand(), text);
}

void SetLongestIntegers()
{
    TPreferencesZv& p = Preferences();
    p.Form().SetRowCount(INT_MIN);
    p.Proxy().SetPort(INT_MIN);
    p.SetRefreshTime(INT_MIN);
    p.SetAutoCheckUpdInterval(INT_MIN);
    p.SetRemindDefaultIndex(INT_MIN);
    p.SetSnaeppSearchTimeSpan(INT_MIN);
    // The largest the dialog offers, which the histories below are saved with.
    p.SetSearchListMaxCount(TSearchExpressionList::MaxEntries);
    p.SetSearchListExcludeMaxCount(TSearchExpressionList::MaxEntries);
}

// A history with as many entries as the program keeps, each of the longest word the search mask
// takes and a stamp of the most digits a time of day gives.
void FillHistory(TSearchExpressionList& list)
{
    const std::string word = Wide(TSearchExpressionList::MaxExpressionChars - 3);
    for (int i = 0; i < TSearchExpressionList::MaxEntries; ++i) {
        char number[4];
        std::snprintf(number, sizeof number, "%03d", i);
        list.AddExpression(word + number, 46000.0 + (i + 1) / 7.0);
    }
}

std::vector<std::string> Lines(const TSearchExpressionList& list)
{
    std::vector<std::string> lines = list.Lines();
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

TEST_F(RoundTrip, EveryFileTheProgramWritesAtItsLargestIsReadBack)
{
    struct Case {
        std::string file;
        // Saves the largest content through the program's own writer.
        std::function<void()> writeLargest;
        // Reads the file as the next start does, and checks that all of it came back.
        std::function<void()> readBack;
        // One past the largest content: refused where it is entered, or still written and read back.
        std::function<void()> onePast;
    };
    const std::string longest = Wide(TPreferences::MaxTextSettingChars);
    const std::string history = Environment().GetSearchExprFileName();
    const std::string excludeHistory = Environment().GetSearchExcludeExprFileName();
    TSearchExpressionList written(TSearchExpressionList::MaxEntries);
    FillHistory(written);
    const auto historyCase = [&](const std::string& file) {
        return Case{
            file,
            [&written, file] { written.SaveToFile(file); },
            [&written, file] {
                TSearchExpressionList read(TSearchExpressionList::MaxEntries);
                EXPECT_EQ(read.LoadFromFile(file), zv::TLocalFileRead::Read);
                EXPECT_EQ(Lines(read), Lines(written));
            },
            [file] {
                // A word longer than the mask takes is not recorded, and one entry more than the
                // program keeps pushes the oldest out.
                TSearchExpressionList list(TSearchExpressionList::MaxEntries);
                list.LoadFromFile(file);
                const std::vector<std::string> before = Lines(list);
                list.AddExpression(std::string(TSearchExpressionList::MaxExpressionBytes + 1, 'x'));
                EXPECT_EQ(Lines(list), before);
                list.AddExpression(std::string(TSearchExpressionList::MaxExpressionBytes, 'y'));
                EXPECT_EQ(list.Count(), TSearchExpressionList::MaxEntries);
                EXPECT_GE(list.IndexOfExpression(std::string(TSearchExpressionList::MaxExpressionBytes, 'y')), 0);
                list.SaveToFile(file);
                TSearchExpressionList again(TSearchExpressionList::MaxEntries);
                EXPECT_EQ(again.LoadFromFile(file), zv::TLocalFileRead::Read);
                EXPECT_EQ(Lines(again), Lines(list));
            },
        };
    };
    const std::vector<Case> cases = {
        {"Preferences.ini",
         [&] {
             EnterTextSettings(longest);
             SetLongestIntegers();
             FreePreferences();  // the program's end writes the file
         },
         [&] {
             ExpectTextSettings(longest, longest + " %url%");
             TPreferencesZv& p = Preferences();
             for (const int value : {p.Form().RowCount(), p.Proxy().Port(), p.RefreshTime(), p.AutoCheckUpdInterval(),
                                     p.RemindDefaultIndex(), p.SnaeppSearchTimeSpan()})
                 EXPECT_EQ(value, INT_MIN);
             EXPECT_EQ(p.SearchListMaxCount(), TSearchExpressionList::MaxEntries);
             EXPECT_EQ(p.SearchListExcludeMaxCount(), TSearchExpressionList::MaxEntries);
         },
         [&] {
             // The dialog's fields take no more: a longer paste is cut at their length.
             EnterTextSettings(longest + "€");
             FreePreferences();
             ExpectTextSettings(longest, longest + " %url%");
             // Given through the settings object, a longer value is still written and read back.
             Preferences().Browser().SetBrowserPath(longest + "€ %url%");
             FreePreferences();
             EXPECT_EQ(Preferences().Browser().BrowserPath(), longest + "€ %url%");
             FreePreferences();
         }},
        historyCase(history),
        historyCase(excludeHistory),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        c.writeLargest();
        const std::string file = c.file == "Preferences.ini" ? Environment().GetPreferencesFileName() : c.file;
        const auto size = fs::file_size(file);
        RecordProperty(ExtractFileName(file), std::to_string(size));
        c.readBack();
        FreePreferences();
        c.onePast();
    }
}
