// Whatever the program writes, its own reader takes back. One row per file the program both writes
// and reads: the file at the largest content the program allows goes through the program's own save
// and load and comes back as it was written; one past that content, what happens is what the row
// says (refused where the user enters it, or still written and read back), and no file on disk is
// lost to it.
#include "src/FormPreferences.h"
#include "src/UnitKategorien.h"
#include "src/UnitSearchExpressionList.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitXMLReaderAndWriter.h"
#include "Parser/UnitDataFile.h"
#include "Parser/UnitTimeFile.h"
#include "Patch/UnitAutoUpdateXML.h"
#include "Shared/IniFiles.h"
#include "Shared/Streams.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitFileUtils.h"
#include "Shared/UnitPreferences.h"
#include "Shared/UnitProxyDat.h"
#include "Shared/UnitSimpleXML.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TestDirs.h"
#include "testsupport/WatchListContent.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using zv::test::ReadWholeFile;
using zv::test::ScratchDir;

// The three functions of a row run in the order saveLargest, loadsBack, onePastHolds and hand the
// same file on, so each may rely on what the one before left on disk. The text members only label
// failures.
struct TRoundTripCase {
    const char* file;
    const char* largest;  // the largest content, in words
    // Writes the file at its largest content with the program's own save; returns its name.
    std::function<std::string(const ScratchDir&)> saveLargest;
    // Reads it back with the program's own load; true when it holds what was written.
    std::function<bool(const std::string& fileName)> loadsBack;
    const char* onePast;  // what happens one past the largest content, in words
    // Goes one past the largest content with the file of saveLargest on disk; true when what happens
    // is what onePast says.
    std::function<bool(const ScratchDir&, const std::string& fileName)> onePastHolds;
};


// n characters of three bytes each in UTF-8, the longest a field's character becomes.
std::string Wide(int n)
{
    // The source literal is one character of three bytes, so Wide(4) is 4 characters but 12 bytes
    // long. Limits counted in characters and limits counted in bytes are therefore reached at
    // different values of n.
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "€";
    return s;
}

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Points the program's environment at a home inside the scratch directory, so the settings,
// proxy.dat and history files that the rows reach through Environment() land there.
class RoundTrip : public zv::test::ScratchDirTest {
protected:
    void SetUp() override
    {
        // This has to come before the first use of Preferences(), whose file name is taken from
        // the environment.
        Environment() = TEnvironmentParameter(ZV_BIN_DIR, (dir_ / "home").string());
        fs::create_directories(Environment().GetDataDir());
    }
    void TearDown() override
    {
        // The settings go first: freeing them writes their file, and the path of that file comes
        // from the environment freed next.
        FreePreferences();
        FreeEnvironment();
    }
};

// The settings dialog's text fields, each given `text` as the user types or pastes it, and saved.
void EnterTextSettings(const std::string& text)
{
    // Going through the dialog's widgets instead of the settings object puts the length limits of
    // the input fields into play, which the one-past row of Preferences.ini depends on.
    TfrmPreferences d;
    d.LoadSettings();
    d.edtProxyServer->setText(Q(text));
    d.chckbxOwnWav->setChecked(true);
    d.edtWavPath->setText(Q(text));
    d.edtBrowser->setText(Q(text));
    d.cmbxSuCommands->setEditText(Q(text));
    d.SaveSettings();
}

// Every text setting as the dialog took it, read from the file.
bool TextSettingsAre(const std::string& text, const std::string& browserPath)
{
    // The callers free the settings beforehand, so this call builds a new object from the file and
    // the comparison does not see values still in memory. The browser path has a parameter of its
    // own because the dialog's entry comes back with " %url%" appended.
    TPreferencesZv& p = Preferences();
    return p.LoadResult() == TIniLoadResult::Read && p.TakeLoadReport().empty() && p.Proxy().Server() == text &&
           p.WavePath() == text && p.Browser().BrowserPath() == browserPath && p.SuCommand() == text;
}

// INT_MIN is the widest int in decimal: -2147483648 takes 11 characters, INT_MAX only 10. The
// values are set on the settings object directly, past the dialog.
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
    // Three places are left free for the number added below, so word and number together have
    // exactly MaxExpressionChars characters. The number makes every entry different from the
    // others.
    const std::string word = Wide(TSearchExpressionList::MaxExpressionChars - 3);
    for (int i = 0; i < TSearchExpressionList::MaxEntries; ++i) {
        // Three digits and the terminating zero, which is enough for indexes up to 999.
        char number[4];
        std::snprintf(number, sizeof number, "%03d", i);
        // Sevenths of a day have no finite binary or decimal form, so most stamps need all their
        // digits: entry 0 gets 46000.142857..., while entry 6 falls on exactly 46001. The stamps
        // rise with i, which makes entry 0 the oldest.
        list.AddExpression(word + number, 46000.0 + (i + 1) / 7.0);
    }
}

std::vector<std::string> Lines(const TSearchExpressionList& list)
{
    // Sorted, so that two lists with the same entries compare equal whatever order each one keeps
    // them in.
    std::vector<std::string> lines = list.Lines();
    std::sort(lines.begin(), lines.end());
    return lines;
}


// ---- the watch list ----------------------------------------------------------------------------

void FillLargestWatchList(TDetailsList& list)
{
    // LargestWatchedArticle is asked with the index alone, so the reading side can build the
    // expected article again instead of keeping this list.
    for (int i = 0; i < zv::MaxWatchedArticles; ++i)
        list.Add(zv::test::LargestWatchedArticle(i));
}

// Compares field by field with exact equality, prices and times included, so a digit lost in
// writing counts as a difference. A field added to the saved article has to be added here too, or
// its loss goes unnoticed.
bool SameArticle(const TSearchResultAuctionDetails& x, const TSearchResultAuctionDetails& y)
{
    return x.ArticleID == y.ArticleID && x.Description == y.Description && x.MarketPlaceName == y.MarketPlaceName &&
           x.PictureFilename == y.PictureFilename && x.Link == y.Link && x.GaleryLink == y.GaleryLink &&
           x.ShippingTo == y.ShippingTo && x.Region == y.Region && x.Location == y.Location &&
           x.QuestionLink == y.QuestionLink && x.SellerName == y.SellerName &&
           x.DetailImageLink == y.DetailImageLink && x.FullKey == y.FullKey &&
           x.GetDetailGalleryLinks().Lines() == y.GetDetailGalleryLinks().Lines() && x.EndTime == y.EndTime &&
           x.PriceStandard == y.PriceStandard && x.MinimumToBid == y.MinimumToBid && x.BidCount == y.BidCount &&
           x.RelatedGroup == y.RelatedGroup && x.Reminded == y.Reminded && x.RemindTime == y.RemindTime &&
           x.RemindType == y.RemindType && x.Priority == y.Priority && x.LastUpdate == y.LastUpdate;
}

TRoundTripCase WatchListCase(const char* file)
{
    return {
        file,
        "10,000 articles, every text as long as it may be written, every number at its widest, 12 gallery links each",
        [file](const ScratchDir& dir) {
            TDetailsList list;
            FillLargestWatchList(list);
            list.SaveToFile(dir / file);
            return dir / file;
        },
        [](const std::string& fileName) {
            TDetailsList back;
            // The count is checked first, so the loop below only asks for articles that exist in
            // both, and a surplus or missing article fails at once. The loop then also demands
            // that the order was kept.
            if (!back.LoadFromFile(fileName) || back.GetCount() != zv::MaxWatchedArticles)
                return false;
            for (int i = 0; i < back.GetCount(); ++i)
                if (!SameArticle(*back.GetAuction(i), *zv::test::LargestWatchedArticle(i)))
                    return false;
            return true;
        },
        "a 10,001st article is refused where it is added (AuctionWatch tests); a list holding it anyway is "
        "not written, and the file on disk stays as it was",
        [](const ScratchDir&, const std::string& fileName) {
            // Taken before the attempt, as the whole content and not just the size, so that even a
            // rewrite of the same length would be noticed.
            const std::string before = ReadWholeFile(fileName);
            TDetailsList list;
            FillLargestWatchList(list);
            // The indexes 0 to MaxWatchedArticles - 1 are already in the list, so this adds
            // exactly one more.
            list.Add(zv::test::LargestWatchedArticle(zv::MaxWatchedArticles));
            try {
                list.SaveToFile(fileName);
                // Reached only when the oversized list was written without complaint, which fails
                // the row. An exception of another type is not caught and fails the test as well.
                return false;
            } catch (const ESimpleXMLError&) {
            }
            return ReadWholeFile(fileName) == before;
        },
    };
}

// ---- the update files: their content is bounded where it is written ---------------------------------

// The largest count for which `fits` holds, `fits` holding for 1 and failing for some larger count;
// 0 when it still holds for 65536 (a writer that refuses nothing).
int LargestCount(const std::function<bool(int)>& fits)
{
    // Doubles the upper bound until it fails, then halves the gap. Throughout the second loop low
    // fits and high does not. With a true limit of 5, 2 and 4 fit and 8 fails; then 6 fails, 5
    // fits, and the gap of 1 ends the search with 5. This needs a `fits` that never holds again
    // once it has failed.
    int low = 1;
    int high = 2;
    while (fits(high)) {
        // The 0 returned here cannot pass as a limit: the callers' one-past step then tries a
        // single record, which is written instead of refused, and the row fails.
        if (high >= 1 << 16)
            return 0;
        low = high;
        high *= 2;
    }
    while (high - low > 1) {
        // The gap is at least 2 here, so mid lies strictly between the bounds and each round makes
        // the gap smaller.
        const int mid = low + (high - low) / 2;
        (fits(mid) ? low : high) = mid;
    }
    return low;
}

// Turns a writer's refusal into false, for the search of the limit as well as for the one-past
// checks. Only ESimpleXMLError counts as a refusal; other exceptions pass through and fail the
// test.
template <class Write>
bool Writes(Write write)
{
    try {
        write();
        return true;
    } catch (const ESimpleXMLError&) {
        return false;
    }
}

// The content depends on nothing but the number of files, so the reading side can call this again
// with the same number to get what was written.
void FillUpdateInfo(TUpdateInfo& info, int files)
{
    info.Clear();
    info.UpdateTypes.Include(TUpdateType::FORCED);
    info.VERSION_DESTINATION = "2.0.0.1";
    for (int i = 0; i < files; ++i) {
        TRecUpdateInfoFile* f = info.Files->Add();
        f->CLIENTFILENAME = "datei-" + std::to_string(i) + std::string(40, 'n');
        f->CLIENTFILEPATH = "bilder/unter";
        f->UpdateInfo->VERSION_DESTINATION = "1.2.3." + std::to_string(i);
        // Counting down from the largest 32-bit value gives each record its own checksum while
        // keeping it ten digits wide: 4294967295 for the first, 4294967294 for the second.
        f->UpdateInfo->CRC_DOWNLOAD = 4294967295u - std::uint32_t(i);
    }
}

bool SameUpdateInfo(const TUpdateInfo& x, const TUpdateInfo& y)
{
    // Of the update types only FORCED is compared, the one FillUpdateInfo sets. Equal counts are
    // required before the loop indexes both lists.
    if (x.VERSION_DESTINATION != y.VERSION_DESTINATION || x.Files->GetCount() != y.Files->GetCount() ||
        x.UpdateTypes.Contains(TUpdateType::FORCED) != y.UpdateTypes.Contains(TUpdateType::FORCED))
        return false;
    for (int i = 0; i < x.Files->GetCount(); ++i) {
        const TRecUpdateInfoFile& a = *x.Files->Items(i);
        const TRecUpdateInfoFile& b = *y.Files->Items(i);
        if (a.CLIENTFILENAME != b.CLIENTFILENAME || a.CLIENTFILEPATH != b.CLIENTFILEPATH ||
            a.UpdateInfo->VERSION_DESTINATION != b.UpdateInfo->VERSION_DESTINATION ||
            a.UpdateInfo->CRC_DOWNLOAD != b.UpdateInfo->CRC_DOWNLOAD)
            return false;
    }
    return true;
}

// Finds the limit by trial against the writer itself, so no number here has to follow a change of
// the writer's bound.
int LargestUpdateInfo()
{
    // Static because all three steps of the row need the number, while the search writes a whole
    // document for each attempt. It writes into a fresh memory stream each time, so no file is
    // touched.
    static const int largest = LargestCount([](int n) {
        TUpdateInfo info;
        FillUpdateInfo(info, n);
        TMemoryStream stream;
        return Writes([&] { TUpdateInfoSaveXML().SaveToStream(stream, info); });
    });
    return largest;
}

TRoundTripCase LocalUpdateCase()
{
    return {
        "localupdate.xml",
        "as many file records (name, path, version, CRC) as its writer takes",
        [](const ScratchDir& dir) {
            TUpdateInfo info;
            FillUpdateInfo(info, LargestUpdateInfo());
            TUpdateInfoSaveXML().SaveToFile(dir / "localupdate.xml", info);
            return dir / "localupdate.xml";
        },
        [](const std::string& fileName) {
            TUpdateInfo written;
            // Built anew instead of kept from the save, which works because both calls use the
            // same count.
            FillUpdateInfo(written, LargestUpdateInfo());
            // Both programs read it: the main program as it stands, the update program UTF-8 decoded.
            for (bool decodeUtf8 : {false, true}) {
                // A fresh object for each reader, so that nothing left from the first pass can
                // make the second one match. The written texts are plain ASCII, which is why both
                // ways of decoding must give the same result.
                TUpdateInfo back;
                TUpdateInfoParserXML(decodeUtf8).LoadFromFile(fileName, back);
                if (!SameUpdateInfo(written, back))
                    return false;
            }
            return true;
        },
        "one more file record is not written (the writer raises) and the file on disk stays as it was",
        [](const ScratchDir&, const std::string& fileName) {
            const std::string before = ReadWholeFile(fileName);
            TUpdateInfo info;
            FillUpdateInfo(info, LargestUpdateInfo() + 1);
            // The left side runs first, so the file is read only after the attempt to overwrite
            // it.
            return !Writes([&] { TUpdateInfoSaveXML().SaveToFile(fileName, info); }) &&
                   ReadWholeFile(fileName) == before;
        },
    };
}

// Sets every field that SameTasks compares and, like FillUpdateInfo, depends only on the count.
// The two have to be extended together.
void FillTasks(TLstTask& tasks, int count)
{
    tasks.Clear();
    for (int i = 0; i < count; ++i) {
        TRecTask* t = tasks.Add();
        t->TaskActions.Include(TTaskAction::PATCH);
        t->TaskActions.Include(TTaskAction::RESTART);
        t->FILENAME = "patch-" + std::to_string(i) + ".gdiff";
        t->FILEPATH = "lib";
        t->VERSION_DESTINATION = "1.2.3." + std::to_string(i);
        // The three checksums differ by one, so a reader or writer that mixes up two of these
        // fields is caught by the comparison.
        t->CRC_DESTINATION = 4294967295u;
        t->CRC_SOURCE = 4294967294u;
        t->CRC_DOWNLOAD = 4294967293u;
        t->TEMPDOWNLOADEXTENSION = ".tmp";
        t->PACKFILENAME = "pack.zvp";
        // With its sign this takes 11 characters, as many as an int can need.
        t->SIZEINKB = -2147483647;
        t->FILETOPATCH = "Zandrovik";
    }
}

bool SameTasks(const TLstTask& x, const TLstTask& y)
{
    if (x.GetCount() != y.GetCount())
        return false;
    for (int i = 0; i < x.GetCount(); ++i) {
        const TRecTask& a = *x.Items(i);
        const TRecTask& b = *y.Items(i);
        if (a.TaskActions != b.TaskActions || a.FILENAME != b.FILENAME || a.FILEPATH != b.FILEPATH ||
            a.VERSION_DESTINATION != b.VERSION_DESTINATION || a.CRC_DESTINATION != b.CRC_DESTINATION ||
            a.CRC_SOURCE != b.CRC_SOURCE || a.CRC_DOWNLOAD != b.CRC_DOWNLOAD ||
            a.TEMPDOWNLOADEXTENSION != b.TEMPDOWNLOADEXTENSION || a.PACKFILENAME != b.PACKFILENAME ||
            a.SIZEINKB != b.SIZEINKB || a.FILETOPATCH != b.FILETOPATCH)
            return false;
    }
    return true;
}

int LargestTaskList()
{
    static const int largest = LargestCount([](int n) {
        TLstTask tasks;
        FillTasks(tasks, n);
        TMemoryStream stream;
        // The forced version is passed here just as in the save to file, so the room it takes is
        // counted when the limit is searched.
        return Writes([&] { TUpdateTaskWriterXML().SaveToStream(stream, tasks, std::string("2.0")); });
    });
    return largest;
}

TRoundTripCase TaskListCase()
{
    return {
        "currenttasks.xml",
        "as many tasks with every field as its writer takes, of a forced update",
        [](const ScratchDir& dir) {
            TLstTask tasks;
            FillTasks(tasks, LargestTaskList());
            TUpdateTaskWriterXML().SaveToFile(dir / "currenttasks.xml", tasks, std::string("2.0"));
            return dir / "currenttasks.xml";
        },
        [](const std::string& fileName) {
            TLstTask written;
            FillTasks(written, LargestTaskList());
            TLstTask back;
            TUpdateTaskParserXML parser;
            parser.LoadFromFile(fileName, back);
            // The forced version is not part of the task list; the parser keeps it after loading,
            // so it is checked there.
            return SameTasks(written, back) && parser.ForcedVersion == "2.0";
        },
        "one more task is not written (the writer raises) and the file on disk stays as it was",
        [](const ScratchDir&, const std::string& fileName) {
            const std::string before = ReadWholeFile(fileName);
            TLstTask tasks;
            FillTasks(tasks, LargestTaskList() + 1);
            return !Writes([&] { TUpdateTaskWriterXML().SaveToFile(fileName, tasks, std::string("2.0")); }) &&
                   ReadWholeFile(fileName) == before;
        },
    };
}


// ---- the settings file, proxy.dat and the search-word lists ------------------------------------------

TRoundTripCase PreferencesCase()
{
    // Static, so the lambdas below can use it without a capture and after this function has
    // returned.
    static const std::string longest = Wide(TPreferences::MaxTextSettingChars);
    return {
        "Preferences.ini",
        "the four text settings at the longest the dialog takes, of three-byte characters; every integer at "
        "its widest; the lists' maxima at the most the program keeps",
        [](const ScratchDir&) {
            EnterTextSettings(longest);
            SetLongestIntegers();
            FreePreferences();  // the program's end writes the file
            return Environment().GetPreferencesFileName();
        },
        [](const std::string&) {
            // The file name handed in is not needed, since the settings find their file through
            // the environment. The object was freed at the end of the save, so this one is read
            // from disk.
            TPreferencesZv& p = Preferences();
            bool same = TextSettingsAre(longest, longest + " %url%");
            for (const int value : {p.Form().RowCount(), p.Proxy().Port(), p.RefreshTime(), p.AutoCheckUpdInterval(),
                                    p.RemindDefaultIndex(), p.SnaeppSearchTimeSpan()})
                same = same && value == INT_MIN;
            same = same && p.SearchListMaxCount() == TSearchExpressionList::MaxEntries &&
                   p.SearchListExcludeMaxCount() == TSearchExpressionList::MaxEntries;
            // Leaves no settings object behind, so the next step starts from the file again.
            FreePreferences();
            return same;
        },
        "the dialog's fields take no more (a longer paste is cut at their length); a longer value given to the "
        "settings object is still written and read back",
        [](const ScratchDir&, const std::string&) {
            // One character too many is entered in all four fields, and the check below expects
            // the text without it, as the fields cut it off.
            EnterTextSettings(longest + "€");
            FreePreferences();
            bool holds = TextSettingsAre(longest, longest + " %url%");
            // Set past the dialog, where no field cuts the text. Freeing the settings writes it,
            // and the next Preferences() call reads it back.
            Preferences().Browser().SetBrowserPath(longest + "€ %url%");
            FreePreferences();
            holds = holds && Preferences().Browser().BrowserPath() == longest + "€ %url%";
            FreePreferences();
            return holds;
        },
    };
}

TRoundTripCase ProxyDatCase()
{
    static const std::string longest = Wide(TProxyDat::MaxValueLength);
    return {
        "proxy.dat",
        "user name and password at the longest the settings dialog takes, of three-byte characters",
        [](const ScratchDir&) {
            Preferences().Proxy().SetUserName(longest);
            Preferences().Proxy().SetPassword(longest);
            FreePreferences();
            return Environment().GetProxyDatFileName();
        },
        [](const std::string& fileName) {
            // Read with an object of its own, so the comparison rests on the file and not on
            // values held by the settings.
            TProxyDat back;
            back.LoadFromFile(fileName);
            return back.GetUserName() == longest && back.GetPassword() == longest;
        },
        "the dialog's fields take no more (PreferencesDialog tests); a value too long for the record is refused "
        "on saving, and the file stays as it was",
        [](const ScratchDir&, const std::string& fileName) {
            const std::string before = ReadWholeFile(fileName);
            bool refused = false;
            try {
                // Four times the permitted number of characters, at three bytes each, is twelve
                // times MaxValueLength in bytes, so the value is too long whether characters or
                // bytes are counted.
                Preferences().Proxy().SetPassword(Wide(4 * TProxyDat::MaxValueLength));
            } catch (const Exception&) {
                refused = true;
            }
            // Freed before the file is compared, so that anything written at the end of the
            // settings' life would show up as a change too.
            FreePreferences();
            return refused && ReadWholeFile(fileName) == before;
        },
    };
}

// Serves both search-word lists. The member pointer picks the path, and it is called only when a
// step runs, against the environment SetUp has installed; `file` is just the label of the row.
TRoundTripCase HistoryCase(const char* file, std::string (TEnvironmentParameter::*name)() const)
{
    return {
        file,
        "as many entries as the program keeps, each of the longest word the search mask takes, with a stamp of "
        "the most digits",
        [name](const ScratchDir&) {
            TSearchExpressionList written(TSearchExpressionList::MaxEntries);
            FillHistory(written);
            written.SaveToFile((Environment().*name)());
            return (Environment().*name)();
        },
        [](const std::string& fileName) {
            TSearchExpressionList written(TSearchExpressionList::MaxEntries);
            FillHistory(written);
            TSearchExpressionList read(TSearchExpressionList::MaxEntries);
            // The load result is checked as well as the entries, so a list that was only partly or
            // not at all accepted does not pass.
            return read.LoadFromFile(fileName) == zv::TLocalFileRead::Read && Lines(read) == Lines(written);
        },
        "a word longer than the mask takes is not recorded; one entry more than the program keeps pushes the "
        "oldest out, and the list is still read back",
        [](const ScratchDir&, const std::string& fileName) {
            TSearchExpressionList list(TSearchExpressionList::MaxEntries);
            list.LoadFromFile(fileName);
            const std::vector<std::string> before = Lines(list);
            // Each 'x' is one byte, so this is one byte over the limit, and the list must stay
            // exactly as it was loaded.
            list.AddExpression(std::string(TSearchExpressionList::MaxExpressionBytes + 1, 'x'));
            bool holds = Lines(list) == before;
            // Exactly at the byte limit and therefore accepted. The list was full, so an unchanged
            // count together with the new word being found means that another entry made room for
            // it.
            const std::string newest(TSearchExpressionList::MaxExpressionBytes, 'y');
            list.AddExpression(newest);
            holds = holds && list.Count() == TSearchExpressionList::MaxEntries && list.IndexOfExpression(newest) >= 0;
            list.SaveToFile(fileName);
            TSearchExpressionList again(TSearchExpressionList::MaxEntries);
            return holds && again.LoadFromFile(fileName) == zv::TLocalFileRead::Read && Lines(again) == Lines(list);
        },
    };
}

std::vector<TRoundTripCase> Cases()
{
    return {
        // The export of the watch list ("*.auk") is written and imported by the same save and load.
        WatchListCase("Remindlist.xml"),
        PreferencesCase(),
        ProxyDatCase(),
        HistoryCase("Searchexpr.txt", &TEnvironmentParameter::GetSearchExprFileName),
        HistoryCase("SearchExcludeExpr.txt", &TEnvironmentParameter::GetSearchExcludeExprFileName),
        LocalUpdateCase(),
        TaskListCase(),
    };
}

TEST_F(RoundTrip, EveryFileIsReadBackAtItsLargestAndKeptOnePastIt)
{
    // All rows run within one SetUp and share its environment, so a row that uses Preferences()
    // has to free it at the end of each step, or the next row would work on its values.
    for (const TRoundTripCase& c : Cases()) {
        SCOPED_TRACE(std::string(c.file) + " at " + c.largest);
        const ScratchDir dir;
        const std::string fileName = c.saveLargest(dir);
        // Puts the size each file reached into the test report.
        RecordProperty(c.file, std::to_string(std::filesystem::file_size(fileName)));
        // EXPECT and not ASSERT, so the one-past step and the remaining rows still run after a
        // failure.
        EXPECT_TRUE(c.loadsBack(fileName));
        SCOPED_TRACE(std::string("one past: ") + c.onePast);
        EXPECT_TRUE(c.onePastHolds(dir, fileName));
    }
}

// What the process has read through system calls so far.
std::uint64_t BytesRead()
{
    // Each line of this file is a name with a colon and a number, which the loop takes in pairs.
    // The rchar entry counts what read calls returned even when it came from the page cache, so a
    // cached file does not escape the count.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// A file far beyond its reader's limit costs no reading: its size is taken from the opened file, and
// no more than the limit and one byte would ever be read.
TEST_F(RoundTrip, AFileFarBeyondItsReadersLimitIsNotRead)
{
    // Each reader reports a refusal in its own way, by a result or by an exception; `refuses`
    // brings them all down to one bool.
    struct Reader {
        const char* file;
        std::uint64_t limit;
        std::function<bool(const std::string&)> refuses;
    };
    const Reader readers[] = {
        {"Remindlist.xml", XMLLimits(TXMLDocumentKind::WatchList).MaxBytes,
         [](const std::string& fileName) {
             TDetailsList list;
             TXMLReaderAndWriterRemindList reader;
             // The result is checked too, because the broken content of the file would also make a
             // load fail, and only TooLarge shows that the size was the reason.
             return !reader.Load(fileName, list) && reader.LoadResult() == zv::TLocalFileRead::TooLarge;
         }},
        {"localupdate.xml", XMLLimits(TXMLDocumentKind::UpdateInfo).MaxBytes,
         [](const std::string& fileName) {
             TUpdateInfo info;
             try {
                 TUpdateInfoParserXML(true).LoadFromFile(fileName, info);
             } catch (const ESimpleXMLError&) {
                 return true;
             }
             return false;
         }},
        {"currenttasks.xml", XMLLimits(TXMLDocumentKind::TaskList).MaxBytes,
         [](const std::string& fileName) {
             TLstTask tasks;
             try {
                 TUpdateTaskParserXML().LoadFromFile(fileName, tasks);
             } catch (const ESimpleXMLError&) {
                 return true;
             }
             return false;
         }},
        // The files the program only reads: those it ships, which a user may edit by hand.
        {"times.txt", zv::MaxLocalTextBytes,
         [](const std::string& fileName) {
             try {
                 TTimeFile times(fileName);
             } catch (const EFOpenError&) {
                 return true;
             }
             return false;
         }},
        {"Categories77.txt", zv::MaxLocalTextBytes,
         [](const std::string& fileName) {
             // Built outside the try block, since it is the call of Categories() that is expected
             // to open the file and raise.
             TCategoryListingElement listing(77, fileName, false);
             try {
                 listing.Categories();
             } catch (const EFOpenError&) {
                 return true;
             }
             return false;
         }},
        {"SearchRegExpressions2.dat", XMLLimits(TXMLDocumentKind::ParameterFile).MaxBytes,
         [](const std::string& fileName) {
             TSimpleXMLDocument document(TXMLDocumentKind::ParameterFile);
             return !LoadDataFile(fileName, "Kennwort", document);
         }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.file);
        const ScratchDir dir;
        const std::string fileName = dir.WriteFile(r.file, "<UPDATE><Reminder>");
        // Sparse: it costs the disk nothing.
        std::filesystem::resize_file(fileName, r.limit + (256u << 20));
        // Taken after the file has been made and directly before the reader runs, so only the
        // reader's own work is measured.
        const std::uint64_t before = BytesRead();
        EXPECT_TRUE(r.refuses(fileName));
        // The margin of 1 MiB leaves room for small reads on the way, among them that of
        // /proc/self/io itself, yet is far below the more than 256 MiB the file claims to hold.
        EXPECT_LT(BytesRead() - before, 1u << 20);
    }
}

} // namespace
