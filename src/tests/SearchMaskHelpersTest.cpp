/*
 * Checks the small helpers behind the search form: the combo-to-marketplace ID map, the stored
 * search history, the per-tab widget visibility and the pixel placement functions. The history
 * tests drive a list through adding, trimming, saving and loading, and read it back either sorted
 * by text or by position with the newest first. The visibility and placement tests use real Qt
 * widgets, so they need a running QApplication. Tests that touch the disk work in their own
 * temporary directory and remove it at the end.
 */
#include "src/UnitJustify.h"
#include "src/UnitMarketplaceIDHandler.h"
#include "src/UnitSearchExpressionList.h"
#include "src/UnitVisibleHandler.h"

#include "Shared/SysUtils.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitPreferences.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// mkdtemp overwrites the six X characters in place, hence the writable buffer. The pointer it
// returns points into tmpl, and the path copies the text before tmpl goes. The caller removes the
// directory.
fs::path MakeTempDir(const char* prefix)
{
    std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    return mkdtemp(tmpl.data());
}

// Binary mode keeps line ends as they are on disk, so callers can compare exact bytes. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Items(TSearchExpressionList& list)
{
    TStringList items;
    list.FillItems(items);
    return items.Lines();
}

} // namespace

TEST(MarketplaceIDHandler, MapsItemIndexesPerComboAndAssertsUnknownCombos)
{
    TMarketplaceIDHandler h;
    h.Add(0, 77);
    h.Add(0, 16);
    h.Add(0, 193);
    h.Add(3, 500);
    EXPECT_EQ(h.ComboCount(), 4);
    // Mind the argument order: Add takes the combo first, IdOf takes the item index first and the
    // combo second. An item index out of range yields 0, whereas a combo out of range throws.
    EXPECT_EQ(h.IdOf(0, 0), 77);
    EXPECT_EQ(h.IdOf(2, 0), 193);
    EXPECT_EQ(h.IdOf(5, 0), 0);
    EXPECT_EQ(h.IdOf(-1, 0), 0);
    EXPECT_EQ(h.IdOf(0, 2), 0);  // created on the way to combo 3, empty
    EXPECT_EQ(h.IdOf(0, 3), 500);
    EXPECT_THROW(h.IdOf(0, 4), EAssertionFailed);
    EXPECT_THROW(h.IdOf(0, -1), EAssertionFailed);
}

TEST(SearchExpressionList, SameKeywordTwiceKeepsOneEntryWithTheNewerStamp)
{
    TSearchExpressionList list(200);
    list.AddExpression("Lego", 46000.25);
    list.AddExpression("Playmobil", 46000.5);
    list.AddExpression("lego", 46001.75);  // names compare without regard to case
    ASSERT_EQ(list.Count(), 2);
    // The repeat updates the stamp and moves the entry ahead of "Playmobil", but the spelling of
    // the first add stays.
    EXPECT_EQ(list.Values("Lego"), FloatToStr(46001.75));
    // Newest first.
    EXPECT_EQ(list.Names(0), "Lego");
}

TEST(SearchExpressionList, TermsHoldingAnEqualsSignStayWhole)
{
    const fs::path dir = MakeTempDir("zvhist");
    const std::string file = (dir / "Searchexpr.txt").string();
    {
        TSearchExpressionList list(200);
        list.AddExpression("tasche=rot", 46000.25);
        list.AddExpression("tasche", 46000.5);
        list.AddExpression("a=b=c", 46000.75);
        // Matches the first entry despite the different case, so the count stays 3 and the entry
        // moves to index 0 with stamp 46001.0.
        list.AddExpression("Tasche=Rot", 46001.0);  // the same term again
        ASSERT_EQ(list.Count(), 3);
        EXPECT_EQ(list.Expression(0), "tasche=rot");
        EXPECT_EQ(list.Stamp(0), FloatToStr(46001.0));
        list.SaveToFile(file);
    }
    TSearchExpressionList list(200);
    list.LoadFromFile(file);
    TStringList items;
    list.FillItems(items);
    EXPECT_EQ(items.Lines(), (std::vector<std::string>{"a=b=c", "tasche", "tasche=rot"}));
    // Trimming by age reads the stamp after the last "=".
    list.SetMaxCount(2);
    // With room for two, "tasche" (46000.5) goes as the oldest; "a=b=c" (46000.75) and
    // "tasche=rot" (46001.0) stay.
    list.FillItems(items);
    EXPECT_EQ(items.Lines(), (std::vector<std::string>{"a=b=c", "tasche=rot"}));
    fs::remove_all(dir);
}

TEST(SearchExpressionList, TheNewestEntriesSurviveTheLimit)
{
    TSearchExpressionList list(3);
    const char* words[] = {"d", "a", "e", "b", "c"};
    double t = 46000.0;
    // The stamps rise from 46000.125 for "d" to 46000.625 for "c", so the limit of 3 drops "d" and
    // "a".
    for (const char* w : words)
        list.AddExpression(w, t += 0.125);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "c", "e"}));

    // "a" was dropped before and returns as the newest, which pushes out "e", the oldest of the
    // three at 46000.375.
    list.AddExpression("a", 46010.0);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c"}));

    list.SetMaxCount(1);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a"}));
    // A limit of 0 means no entries at all, not an unlimited list.
    list.SetMaxCount(0);
    EXPECT_EQ(list.Count(), 0);
}

TEST(SearchExpressionList, TimeZeroMeansNowAndEmptyTextsAreNotRecorded)
{
    TSearchExpressionList list(10);
    const TDateTime before = Now();
    list.AddExpression("Kamera");
    list.AddExpression("");
    ASSERT_EQ(list.Count(), 1);
    const double stamp = StrToFloat(list.Values("Kamera"));
    // TDateTime counts days, so 1.0 / 86400 is one second of tolerance, which covers digits lost
    // when the stamp passes through text.
    EXPECT_GE(stamp, before - 1.0 / 86400);
    EXPECT_LE(stamp, Now() + 1.0 / 86400);
}

TEST(SearchExpressionList, FillItemsListsAlphabeticallyWithoutRegardToCase)
{
    TSearchExpressionList list(10);
    list.AddExpression("zebra", 46000.1);
    list.AddExpression("Apfel", 46000.2);
    list.AddExpression("birne", 46000.3);
    TStringList items;
    // This leftover line must vanish: FillItems replaces the contents of the target instead of
    // appending.
    items.Add("alt");
    list.FillItems(items);
    EXPECT_EQ(items.Lines(), (std::vector<std::string>{"Apfel", "birne", "zebra"}));
}

TEST(SearchExpressionList, SavedHistoryLoadsBackAndLoadingTrims)
{
    const fs::path dir = MakeTempDir("zvhist");
    const std::string file = (dir / "Searchexpr.txt").string();
    {
        TSearchExpressionList list(200);
        for (int i = 0; i < 5; ++i)
            list.AddExpression("wort" + std::to_string(i), 46000.0 + i);
        list.SaveToFile(file);
    }
    {
        TSearchExpressionList list(200);
        list.LoadFromFile(file);
        EXPECT_EQ(list.Count(), 5);
        EXPECT_EQ(list.Values("wort3"), FloatToStr(46003.0));
    }
    {
        // The limit applies on loading too: of the stamps 46000 to 46004 only the two newest
        // survive.
        TSearchExpressionList list(2);
        list.LoadFromFile(file);
        EXPECT_EQ(Items(list), (std::vector<std::string>{"wort3", "wort4"}));
        // With the default limit of 0 the program leaves an empty history behind.
        list.SetMaxCount(0);
        list.SaveToFile(file);
        EXPECT_EQ(ReadFile(file), "");
    }
    // The file is replaced, never rewritten through an existing name: a second name for the
    // old file keeps the old contents.
    {
        TSearchExpressionList list(10);
        list.AddExpression("alt", 46000.0);
        list.SaveToFile(file);
        // The hard link shares the file's data. Writing in place would make "neu" show up under
        // link.txt as well; replacing the file leaves the link on the old data.
        fs::create_hard_link(file, dir / "link.txt");
        list.AddExpression("neu", 46001.0);
        list.SaveToFile(file);
        EXPECT_EQ(ReadFile(dir / "link.txt"), "alt=" + FloatToStr(46000.0) + "\n");
        EXPECT_NE(ReadFile(file).find("neu="), std::string::npos);
    }
    // A directory that cannot take the file raises instead of losing the history silently.
    TSearchExpressionList list(10);
    list.AddExpression("x", 46000.0);
    EXPECT_THROW(list.SaveToFile((dir / "fehlt" / "Searchexpr.txt").string()), Exception);
    fs::remove_all(dir);
}

TEST(VisibleHandler, SimpleModeThinsOutTheAuctionsTabOnly)
{
    QWidget parent;
    // The children are declared after the parent and so are destroyed before it; otherwise the
    // parent would try to delete objects living on the stack.
    QWidget keywords(&parent), exclude(&parent), categories(&parent), bidCount(&parent), watchInfo(&parent),
        advButton(&parent);
    TVisibleHandler h;
    // The list names the tabs a widget belongs to. The flag marks it as hidden in simple mode, but
    // only on tab 0: categories, flagged for tabs 0 and 1, still shows on tab 1.
    h.Register(&watchInfo, {2}, false);
    h.Register(&keywords, {0, 3}, false);
    h.Register(&exclude, {0}, true);
    h.Register(&categories, {0, 1}, true);
    h.Register(&bidCount, {1}, false);
    h.SetAdvSearchButton(&advButton);
    // isVisible is true only when the ancestors are shown as well, so without this each expected
    // true would fail.
    parent.show();

    struct Case {
        bool adv;
        int tab;
        bool keywords, exclude, categories, bidCount, watchInfo, advButton;
    } cases[] = {
        {false, 0, true, false, false, false, false, true},
        {true, 0, true, true, true, false, false, false},
        {false, 1, false, false, true, true, false, false},
        {true, 1, false, false, true, true, false, false},
        {false, 2, false, false, false, false, true, false},
        {false, 3, true, false, false, false, false, false},
    };
    // One handler runs through the cases in turn, so each also checks that nothing is left visible
    // from the tab before.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "adv " << c.adv << " tab " << c.tab);
        h.SetAdvSearch(c.adv);
        h.ShowForTab(c.tab);
        EXPECT_EQ(keywords.isVisible(), c.keywords);
        EXPECT_EQ(exclude.isVisible(), c.exclude);
        EXPECT_EQ(categories.isVisible(), c.categories);
        EXPECT_EQ(bidCount.isVisible(), c.bidCount);
        EXPECT_EQ(watchInfo.isVisible(), c.watchInfo);
        EXPECT_EQ(advButton.isVisible(), c.advButton);
    }
}

TEST(VisibleHandler, TheExtendedSearchButtonSwitchesModeAndWritesTheSettings)
{
    const fs::path home = MakeTempDir("zvvis");
    // Must come before anything reads or writes the preferences, so that the ini file lands in the
    // temporary home.
    Environment().HomeDir = home.string() + "/";
    fs::create_directories(home / ".zandrovik");
    QWidget parent, exclude(&parent), advButton(&parent);
    TVisibleHandler h;
    h.Register(&exclude, {0}, true);
    h.SetAdvSearchButton(&advButton);
    parent.show();
    h.SetAdvSearch(false);
    h.ShowForTab(0);
    ASSERT_FALSE(exclude.isVisible());

    // The click alone has to refresh the widgets and store the setting; ShowForTab is not called
    // again.
    h.AdvSearchButtonClick();
    EXPECT_TRUE(exclude.isVisible());
    EXPECT_FALSE(advButton.isVisible());
    EXPECT_NE(ReadFile(home / ".zandrovik" / "Preferences.ini").find("AdvSearch=1"), std::string::npos)
        << ReadFile(home / ".zandrovik" / "Preferences.ini");
    // Drops the shared objects that still refer to the temporary home before it is deleted, so
    // later tests do not inherit them.
    FreePreferences();
    FreeEnvironment();
    fs::remove_all(home);
}

TEST(Justify, PlacementHelpersMoveByTheReferenceEdges)
{
    QWidget container;
    container.resize(300, 50);
    QWidget a(&container), b(&container);
    a.setGeometry(10, 20, 100, 30);
    b.setGeometry(0, 0, 40, 15);

    // Below: 20 + 30 + 4 = 54. Right of: 10 + 100 + 5 = 115. Left of: 10 - 40 - 5 = -35. Each call
    // changes one coordinate and keeps the other.
    PlaceBelow(&b, &a, 4);
    EXPECT_EQ(b.pos(), QPoint(0, 54));
    PlaceRightOf(&b, &a, 5);
    EXPECT_EQ(b.pos(), QPoint(115, 54));
    PlaceLeftOf(&b, &a, 5);
    EXPECT_EQ(b.pos(), QPoint(-35, 54));
    // The bottom of b ends 2 above that of a: 50 - 2 - 15 = 33. BottomOf is y plus height, 33 + 15
    // = 48, one more than QRect::bottom() gives.
    AlignBottom(&b, &a, 2);
    EXPECT_EQ(b.pos(), QPoint(-35, 33));
    EXPECT_EQ(BottomOf(&b), 48);

    b.move(70, 0);  // right edges tie at 110: b wins
    EXPECT_EQ(RightMost(&a, &b), &b);
    b.move(71, 0);
    EXPECT_EQ(RightMost(&a, &b), &b);
    b.move(69, 0);
    EXPECT_EQ(RightMost(&a, &b), &a);

    // b now ends at 100 + 15 = 115, below a at 50; FitHeight adds the margin of 8 to reach 123.
    b.move(0, 100);
    EXPECT_EQ(MaxBottomOfChildren(&container), 115);
    FitHeight(&container, 8);
    EXPECT_EQ(container.height(), 123);
    QWidget empty;
    EXPECT_EQ(MaxBottomOfChildren(&empty), 0);
}
