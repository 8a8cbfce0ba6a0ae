/*
 * Writes lists of watched articles to an XML file, loads them back and checks the articles, the
 * raw text and the directory the file lies in. FillList supplies the sample articles and
 * ExpectSameArticle compares two of them, so a newly stored field needs a value in the first and a
 * check in the second. Tests that write use a fixture with a scratch directory; tests of older or
 * sparse files read stored samples through DataFile. Loading appends to a list, so most
 * comparisons load into a fresh one.
 */
#include "ObjectList/UnitXMLReaderAndWriter.h"

#include "ObjectList/UnitResultList.h"
#include "Shared/SysUtils.h"
#include "testsupport/PeerProcess.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <string>
#include <vector>

using zv::test::ReadWholeFile;
using zv::test::RunProgram;
using zv::test::ScratchDirTest;

namespace {

// ZV_TEST_DATA_DIR has to be defined by the build as a string. Wrapping it in std::string makes
// the additions join text instead of adding pointers.
std::string DataFile(const std::string& name)
{
    return std::string(ZV_TEST_DATA_DIR) + "/" + name;
}

// Copies the shared format settings as a whole and puts them back when the scope ends. The
// destructor also runs when a failed ASSERT returns early from the test, so changed separators do
// not leak into later tests.
class ScopedSettings {
public:
    ScopedSettings() : saved_(FormatSettings()) {}
    ~ScopedSettings() { FormatSettings() = saved_; }

private:
    TFormatSettings saved_;
};

class RemindListTest : public ScratchDirTest {
protected:
    // GoogleTest builds a new fixture for each test, so the path is worked out anew every time.
    // Path() is called during construction, before any SetUp() would run; this works because the
    // base class is constructed first.
    const std::string fileName_ = Path("Remindlist.xml");
};

// Articles with every field set, texts that need escaping, umlauts and links with queries.
void FillList(TDetailsList& list)
{
    // Articles are appended to whatever the list already holds: two calls on an empty list give
    // four. Several tests rely on this one being at index 0 and the shop article at index 1.
    auto a = std::make_unique<TSearchResultAuctionDetails>();
    a->ArticleID = "320123456789";
    a->BidCount = 12;
    a->BuyNow = false;
    a->Category = 15032;
    a->CurrencyID = 7;
    a->Description = "Tom & Jerry <DVD> \"Sammlung\" – Größe 'XL' ÄÖÜß";
    a->EndTime = EncodeDateTime(2026, 12, 24, 18, 30, 15, 0);
    a->GaleryLink = "http://thumbs.ebay.de/pict/320123456789.jpg?set=8&x=1";
    a->HasGaleryPic = true;
    a->HasPic = true;
    a->Link = "http://cgi.ebay.de/ws/eBayISAPI.dll?ViewItem&item=320123456789&a=<b>";
    a->MinimumToBid = 13.5f;
    a->PictureFilename = "/home/u/.zandrovik/pics/3201.jpg";
    a->PriceBuyNow = 0;
    a->PriceStandard = 12.99f;
    a->Quantity = 1;
    a->SideID = 77;
    a->MarketPlaceName = "eBay.de & Co";
    a->MarketPlaceID = 1;
    a->NeverEnding = false;
    a->FullKey = "K<1>&2";
    a->FeedBack = 1520;
    a->Location = "München";
    // Midnight, which the locale test expects to find as a bare date, 06.05.2003.
    a->MemberSince = EncodeDateTime(2003, 5, 6, 0, 0, 0, 0);
    a->PositiveFeedB = 99.7f;
    a->Priority = 4;
    a->QuestionLink = "http://contact.ebay.de/ws?ask=1&item=2";
    a->Region = "Süd";
    a->Reminded = true;
    a->RemindTime = EncodeDateTime(2026, 12, 24, 19, 25, 0, 0);
    a->RemindType = 2;
    a->SellerName = "käufer<3";
    a->ShippingAmount = 4.9f;
    a->Stars = 3.7f;
    a->LastUpdate = EncodeDateTime(2026, 12, 20, 8, 15, 42, 0);
    a->ShippingUnknown = false;
    // One above the smallest 64-bit number. A conversion through double would round it to
    // -9223372036854775808, and the comparison after loading would fail.
    a->RelatedGroup = -9223372036854775807LL;
    a->ShippingTo = "DE, AT & CH";
    a->DetailImageLink = "http://i.ebayimg.com/00/s/big.jpg?set_id=8800005007";
    for (const char* link : {"http://i.ebayimg.com/1.jpg?set=2&w=400", "http://i.ebayimg.com/2.jpg",
                             "http://i.ebayimg.com/r?u=http://x/3.jpg?y=1"})
        a->GetDetailGalleryLinks().Add(link);
    list.Add(std::move(a));

    // A fixed-price shop article without bid price, with defaults elsewhere.
    auto b = std::make_unique<TSearchResultAuctionDetails>();
    b->ArticleID = "200";
    b->Description = "Shop";
    b->BuyNow = true;
    // A price keeps NeverEnding set through a load even when there is no end time. The comparison
    // of this article after loading depends on that.
    b->PriceBuyNow = 8.99f;
    b->NeverEnding = true;
    b->Priority = 0;
    b->CurrencyID = 3;
    list.Add(std::move(b));
}

// Uses EXPECT, so one run reports every differing field instead of stopping at the first. Floats
// and dates are compared exactly: the text written for 12.99f has to parse back to the identical
// float, not just a close one.
void ExpectSameArticle(const TSearchResultAuctionDetails& x, const TSearchResultAuctionDetails& y)
{
    EXPECT_EQ(x.ArticleID, y.ArticleID);
    EXPECT_EQ(x.BidCount, y.BidCount);
    EXPECT_EQ(x.BuyNow, y.BuyNow);
    EXPECT_EQ(x.Category, y.Category);
    EXPECT_EQ(x.CurrencyID, y.CurrencyID);
    EXPECT_EQ(x.Description, y.Description);
    EXPECT_EQ(x.EndTime, y.EndTime);
    EXPECT_EQ(x.GaleryLink, y.GaleryLink);
    EXPECT_EQ(x.HasGaleryPic, y.HasGaleryPic);
    EXPECT_EQ(x.HasPic, y.HasPic);
    EXPECT_EQ(x.Link, y.Link);
    EXPECT_EQ(x.MinimumToBid, y.MinimumToBid);
    EXPECT_EQ(x.PictureFilename, y.PictureFilename);
    EXPECT_EQ(x.PriceBuyNow, y.PriceBuyNow);
    EXPECT_EQ(x.PriceStandard, y.PriceStandard);
    EXPECT_EQ(x.Quantity, y.Quantity);
    EXPECT_EQ(x.SideID, y.SideID);
    EXPECT_EQ(x.MarketPlaceName, y.MarketPlaceName);
    EXPECT_EQ(x.MarketPlaceID, y.MarketPlaceID);
    EXPECT_EQ(x.NeverEnding, y.NeverEnding);
    EXPECT_EQ(x.FullKey, y.FullKey);
    EXPECT_EQ(x.FeedBack, y.FeedBack);
    EXPECT_EQ(x.Location, y.Location);
    EXPECT_EQ(x.MemberSince, y.MemberSince);
    EXPECT_EQ(x.PositiveFeedB, y.PositiveFeedB);
    EXPECT_EQ(x.Priority, y.Priority);
    EXPECT_EQ(x.QuestionLink, y.QuestionLink);
    EXPECT_EQ(x.Region, y.Region);
    EXPECT_EQ(x.Reminded, y.Reminded);
    EXPECT_EQ(x.RemindTime, y.RemindTime);
    EXPECT_EQ(x.RemindType, y.RemindType);
    EXPECT_EQ(x.SellerName, y.SellerName);
    EXPECT_EQ(x.ShippingAmount, y.ShippingAmount);
    EXPECT_EQ(x.Stars, y.Stars);
    EXPECT_EQ(x.LastUpdate, y.LastUpdate);
    EXPECT_EQ(x.RelatedGroup, y.RelatedGroup);
    EXPECT_EQ(x.ShippingTo, y.ShippingTo);
    EXPECT_EQ(x.DetailImageLink, y.DetailImageLink);
    // Compares the links line by line, so a lost, split or reordered link shows up.
    EXPECT_EQ(x.GetDetailGalleryLinks().Lines(), y.GetDetailGalleryLinks().Lines());
}

TEST_F(RemindListTest, SavedListLoadsBackFieldByField)
{
    TDetailsList saved;
    FillList(saved);
    saved.SaveToFile(fileName_);

    TDetailsList loaded;
    ASSERT_TRUE(loaded.LoadFromFile(fileName_));
    // Stops here on a different count, because the loop uses the same index for both lists.
    ASSERT_EQ(loaded.GetCount(), saved.GetCount());
    for (int i = 0; i < saved.GetCount(); ++i) {
        SCOPED_TRACE("article " + std::to_string(i));
        ExpectSameArticle(*loaded.GetAuction(i), *saved.GetAuction(i));
    }
}

TEST_F(RemindListTest, SavedFileIsWellFormedXml)
{
    TDetailsList list;
    FillList(list);
    list.SaveToFile(fileName_);
    // Needs the xmllint program on the machine; exit code 0 means the file parsed. Loading the
    // file with TDetailsList would prove less, since that reader also accepts unescaped text from
    // older files. The file's content is printed on failure.
    EXPECT_EQ(RunProgram({"xmllint", "--noout", fileName_}), 0) << ReadWholeFile(fileName_);
}

TEST_F(RemindListTest, FileDoesNotDependOnTheUserLocale)
{
    TDetailsList list;
    FillList(list);
    // Declared outside the block so that the text is still there for the comparison once the
    // settings are restored.
    std::string written;
    {
        ScopedSettings restore;
        // A writer that followed these settings would produce 12,99 for the price and 12/24/2026
        // for the end date.
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
        FormatSettings().DateSeparator = '/';
        FormatSettings().ShortDateFormat = "m/d/yyyy";
        list.SaveToFile(fileName_);
        written = ReadWholeFile(fileName_);

        // Loads while the foreign settings are still active, so the reader is tested against them
        // as well as the writer.
        TDetailsList loaded;
        ASSERT_TRUE(loaded.LoadFromFile(fileName_));
        ASSERT_EQ(loaded.GetCount(), 2);
        ExpectSameArticle(*loaded.GetAuction(0), *list.GetAuction(0));
    }
    EXPECT_NE(written.find("12.99"), std::string::npos);
    EXPECT_NE(written.find("24.12.2026 18:30:15"), std::string::npos);
    EXPECT_NE(written.find("06.05.2003"), std::string::npos); // no time at midnight
    EXPECT_EQ(written.find("12,99"), std::string::npos);

    // The usual settings are back by now. Identical bytes from both saves show that no part of the
    // file follows them, including values not searched for above.
    list.SaveToFile(fileName_);
    EXPECT_EQ(ReadWholeFile(fileName_), written);
}

TEST_F(RemindListTest, ElementsComeInTheFileOrder)
{
    TDetailsList list;
    FillList(list);
    list.SaveToFile(fileName_);
    // The first article alone: the second one's elements must not stand in for missing ones.
    const std::string file = ReadWholeFile(fileName_);
    // The closing tag is kept because it is the last entry looked up below. If it were missing,
    // npos + 10 would wrap around to 9, and those nine characters would fail on the first tag.
    const std::string text = file.substr(0, file.find("</Auction>") + std::strlen("</Auction>"));
    // MinimumToBid is listed twice because the file holds it twice, after SideID and again after
    // ShippingTo.
    const char* order[] = {
        "<Auction ArticleID=\"320123456789\">", "<Description>", "<Category>", "<MarketPlaceID>",
        "<MarketPlaceName>", "<BuyNow>", "<BidCount>", "<HasPic>", "<HasGaleryPic>", "<PictureFilename>",
        "<EndTime>", "<PriceStandard>", "<PriceBuyNow>", "<ArticleNumber>", "<Link>", "<GaleryLink>",
        "<CurrencyID>", "<Quantity>", "<SideID>", "<MinimumToBid>", "<ShippingAmount>", "<ShippingTo>",
        "<MinimumToBid>", "<Stars>", "<Region>", "<Location>", "<FeedBack>", "<PositiveFeedB>",
        "<MemberSince>", "<QuestionLink>", "<SellerName>", "<Reminded>", "<RemindType>", "<RemindTime>",
        "<Priority>", "<NeverEnding>", "<DetailImageLink>", "<DetailGalleryLinks>", "<RelatedGroup>",
        "<FullKey>", "<LastUpdate>", "</Auction>",
    };
    std::size_t at = 0;
    for (const char* tag : order) {
        const std::size_t found = text.find(tag, at);
        // Has to be an ASSERT: going on after a miss would compute npos + 1, which is 0, and
        // restart the search at the top.
        ASSERT_NE(found, std::string::npos) << tag << " missing or out of order";
        // The next search starts one character past the start of this match. The same element
        // therefore cannot count twice, and one that stands too early is reported as missing.
        // Additional elements in between go unnoticed.
        at = found + 1;
    }
    // Flags as the earlier files wrote them.
    EXPECT_NE(text.find("<BuyNow>\nFalse\n</BuyNow>"), std::string::npos) << text;
    // Searches the whole file, because the never-ending article is the second one. The two flags
    // are spelled differently: BuyNow as a word, NeverEnding as -1 or 0.
    EXPECT_NE(file.find("<NeverEnding>\n-1\n</NeverEnding>"), std::string::npos);
}

TEST_F(RemindListTest, EmptyListWritesTheBareRoot)
{
    TDetailsList list;
    list.SaveToFile(fileName_);
    const std::string text = ReadWholeFile(fileName_);
    EXPECT_NE(text.find("<Reminder>"), std::string::npos);
    EXPECT_NE(text.find("</Reminder>"), std::string::npos);
    // The tag is left open so that the search finds an entry with or without attributes.
    EXPECT_EQ(text.find("<Auction"), std::string::npos);
    EXPECT_EQ(RunProgram({"xmllint", "--noout", fileName_}), 0);
    TDetailsList loaded;
    // An empty list is a successful load with nothing added, unlike a missing or broken file,
    // which returns false.
    EXPECT_TRUE(loaded.LoadFromFile(fileName_));
    EXPECT_EQ(loaded.GetCount(), 0);
}

TEST_F(RemindListTest, SaveReplacesTheFileAndLeavesNoTemporaryFile)
{
    TDetailsList list;
    FillList(list);
    list.SaveToFile(fileName_);
    // Leaves the shop article alone, so the second save is shorter than the first. Remains of the
    // longer file would break the load below.
    list.Delete(0);
    list.SaveToFile(fileName_);
    // Lists the scratch directory; any helper file a save left behind would appear as a second
    // name.
    EXPECT_EQ(Listing(), std::vector<std::string>{"Remindlist.xml"});
    TDetailsList loaded;
    ASSERT_TRUE(loaded.LoadFromFile(fileName_));
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded.GetAuction(0)->ArticleID, "200");
}

TEST_F(RemindListTest, FailedSaveKeepsTheOldFile)
{
    TDetailsList list;
    FillList(list);
    list.SaveToFile(fileName_);
    const std::string before = ReadWholeFile(fileName_);

    // An item that is no watched article cannot be written: the save fails half-way through.
    list.Add(std::make_unique<TSearchResultAuction>());
    EXPECT_THROW(list.SaveToFile(fileName_), Exception);
    EXPECT_EQ(ReadWholeFile(fileName_), before);
    EXPECT_EQ(Listing(), std::vector<std::string>{"Remindlist.xml"});

    EXPECT_THROW(list.SaveToFile(Path("missing/Remindlist.xml")), Exception);
}

TEST_F(RemindListTest, WriteThatBreaksOffKeepsTheOldFile)
{
    TDetailsList list;
    FillList(list);
    // The old file holds one article and the next save would hold four, so the count at the end
    // tells which of the two is on disk.
    list.Delete(1);
    list.SaveToFile(fileName_);
    const std::string before = ReadWholeFile(fileName_);

    // The disk fills up half-way through the next save: files may grow to 512 bytes only.
    TDetailsList longer;
    FillList(longer);
    FillList(longer);
    // The old file is itself larger than the limit, so the longer list cannot fit below it, and a
    // file cut off at 512 bytes cannot be mistaken for the old one.
    ASSERT_GT(before.size(), 512u);
    struct rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit fail with
    // an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    struct rlimit small = saved;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Carries the outcome past the restore below. The limit applies to the whole process, so a
    // check that printed a failure to a log file in between could itself hit the 512 bytes.
    bool failed = false;
    try {
        longer.SaveToFile(fileName_);
    } catch (const Exception&) {
        failed = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadWholeFile(fileName_), before);
    EXPECT_EQ(Listing(), std::vector<std::string>{"Remindlist.xml"});
    TDetailsList loaded;
    ASSERT_TRUE(loaded.LoadFromFile(fileName_));
    EXPECT_EQ(loaded.GetCount(), 1);
}

TEST_F(RemindListTest, MissingOrBrokenFileLoadsNothing)
{
    TDetailsList list;
    // One article is already there, so the counts below show that a failed load neither clears the
    // list nor adds to it.
    list.Add(std::make_unique<TSearchResultAuctionDetails>());
    EXPECT_FALSE(list.LoadFromFile(Path("none.xml")));
    EXPECT_EQ(list.GetCount(), 1);

    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the load. It breaks off inside a closing tag, after an article has begun; that
    // partial article must not reach the list.
    std::ofstream(fileName_) << "<Reminder><Auction ArticleID=\"1\"><Description>x</Description";
    EXPECT_FALSE(list.LoadFromFile(fileName_));
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(RemindListTest, TheArticleIdIsReadFromItsElementNotTheAttribute)
{
    // The attribute is written for other readers only; an edited or older file may disagree.
    std::ofstream(fileName_) << "<Reminder>"
                                "<Auction ArticleID=\"999\"><ArticleNumber>111</ArticleNumber></Auction>"
                                "<Auction><ArticleNumber>222</ArticleNumber></Auction>"
                                "<Auction ArticleID=\"333\"><Description>ohne Nummer</Description></Auction>"
                                "</Reminder>";
    TDetailsList list;
    ASSERT_TRUE(list.LoadFromFile(fileName_));
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAuction(0)->ArticleID, "111");
    EXPECT_EQ(list.GetAuction(1)->ArticleID, "222");
    // An entry without ArticleNumber is still loaded, with an empty number; 333 from the attribute
    // is no fallback.
    EXPECT_EQ(list.GetAuction(2)->ArticleID, "");
}

// Older builds stored an article whose update lacked its end time as never-ending, without end time
// and price. Read back, such an entry has an unknown end, so the next refresh asks for it; a real
// never-ending offer keeps its flag. A save writes the entry as before but for that flag.
TEST_F(RemindListTest, ABlankedNeverEndingEntryLoadsWithAnUnknownEnd)
{
    // The flag is dropped on loading only if the end time and both prices are 0. The last three
    // rows each set one of these values, and that alone keeps the flag. The blanked row has to
    // stay first, because the replacement at the end of the test changes the first flag in the
    // file.
    const struct {
        const char* id;
        TDateTime endTime;
        float priceStandard;
        float priceBuyNow;
        bool neverEndingAfterLoad;
    } cases[] = {
        {"blanked", 0, 0, 0, false},
        {"shop with buy-now price", 0, 0, 8.99f, true},
        {"shop with bid price", 0, 3.5f, 0, true},
        {"with an end time", EncodeDateTime(2026, 1, 2, 3, 4, 5, 0), 0, 0, true},
    };
    TDetailsList written;
    for (const auto& c : cases) {
        auto a = std::make_unique<TSearchResultAuctionDetails>();
        a->ArticleID = c.id;
        a->Description = std::string("Artikel ") + c.id;
        a->EndTime = c.endTime;
        a->PriceStandard = c.priceStandard;
        a->PriceBuyNow = c.priceBuyNow;
        a->BuyNow = c.priceBuyNow > 0;
        a->NeverEnding = true;
        written.Add(std::move(a));
    }
    // Saving does not correct the flag: all four entries are written with -1, and the change
    // happens on loading.
    written.SaveToFile(fileName_);
    const std::string before = ReadWholeFile(fileName_);

    TDetailsList loaded;
    ASSERT_TRUE(loaded.LoadFromFile(fileName_));
    ASSERT_EQ(loaded.GetCount(), int(std::size(cases)));
    for (int i = 0; i < loaded.GetCount(); ++i) {
        SCOPED_TRACE(cases[i].id);
        const TSearchResultAuctionDetails& a = *loaded.GetAuction(i);
        EXPECT_EQ(a.NeverEnding, cases[i].neverEndingAfterLoad);
        // In these rows the end counts as known exactly when the flag survived, even for the shop
        // rows that have no end time.
        EXPECT_EQ(a.IsEndTimeKnown(), cases[i].neverEndingAfterLoad);
        EXPECT_EQ(a.GetEndTimeText(), cases[i].endTime == 0 ? "-" : written.GetAuction(i)->GetEndTimeText());
        EXPECT_EQ(a.GetPriceText(), written.GetAuction(i)->GetPriceText());
    }

    // Saved again, the file differs in the blanked entry's flag alone.
    loaded.SaveToFile(fileName_);
    std::string expected = before;
    const std::string flag = "<NeverEnding>\n-1\n</NeverEnding>";
    // Finds the first of the four flags, which belongs to the blanked entry. The other three have
    // to remain -1.
    const std::size_t at = expected.find(flag);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, flag.size(), "<NeverEnding>\n0\n</NeverEnding>");
    EXPECT_EQ(ReadWholeFile(fileName_), expected);
}

TEST_F(RemindListTest, LoadAppendsToTheList)
{
    TDetailsList list;
    FillList(list);
    list.SaveToFile(fileName_);
    ASSERT_TRUE(list.LoadFromFile(fileName_));
    // Two articles plus the same two from the file: entries with an article number already in the
    // list are neither merged nor skipped. A caller that wants just the file's content needs an
    // empty list.
    EXPECT_EQ(list.GetCount(), 4);
}

TEST(RemindListFile, MissingElementsReadAsDefaults)
{
    // No fixture is needed, since the sample file is read and nothing is written.
    TDetailsList list;
    ASSERT_TRUE(list.LoadFromFile(DataFile("Remindlist-minimal.xml")));
    ASSERT_EQ(list.GetCount(), 2);
    const TSearchResultAuctionDetails& a = *list.GetAuction(0);
    EXPECT_EQ(a.ArticleID, "111");
    EXPECT_EQ(a.Description, "Nur das Nötigste");
    EXPECT_EQ(a.BidCount, 0);
    EXPECT_FALSE(a.BuyNow);
    EXPECT_EQ(a.EndTime, 0);
    EXPECT_EQ(a.PriceStandard, 0);
    EXPECT_EQ(a.MarketPlaceID, 0);
    EXPECT_EQ(a.MarketPlaceName, "");
    EXPECT_EQ(a.Priority, 0); // a missing element reads as 0, whatever a new article starts with
    EXPECT_FALSE(a.GetReminded());
    EXPECT_EQ(a.RemindTime, 0);
    EXPECT_FALSE(a.NeverEnding);
    EXPECT_EQ(a.RelatedGroup, 0);
    EXPECT_EQ(a.LastUpdate, 0);
    EXPECT_EQ(a.GetDetailGalleryLinks().Count(), 0);

    const TSearchResultAuctionDetails& b = *list.GetAuction(1);
    EXPECT_EQ(b.ArticleID, "222");
    EXPECT_EQ(b.BidCount, 4);
    EXPECT_EQ(b.PriceStandard, 7.5f);
    EXPECT_EQ(b.Priority, 2);
    EXPECT_TRUE(b.GetReminded());
    EXPECT_EQ(b.RemindTime, EncodeDateTime(2026, 2, 1, 10, 0, 0, 0));
    EXPECT_EQ(b.RelatedGroup, 0);
    EXPECT_EQ(b.GetDetailGalleryLinks().Count(), 0);
}

TEST(RemindListFile, ReadsFilesOfEarlierVersions)
{
    // Numbers with decimal commas, the short last-update date, links joined by "?", unescaped text,
    // a damaged entry between two good ones.
    TDetailsList list;
    ASSERT_TRUE(list.LoadFromFile(DataFile("Remindlist-old.xml")));
    // The damaged entry is left out and the one after it moves up, so 9003 is at index 1. The load
    // still succeeds, unlike that of a file that breaks off in the middle of a tag.
    ASSERT_EQ(list.GetCount(), 2);

    const TSearchResultAuctionDetails& a = *list.GetAuction(0);
    EXPECT_EQ(a.ArticleID, "9001");
    EXPECT_EQ(a.Description, "Kaffeemühle & Mühle");
    EXPECT_EQ(a.Link, "http://cgi.ebay.de/ws/eBayISAPI.dll?ViewItem&item=9001");
    EXPECT_EQ(a.EndTime, EncodeDateTime(2025, 12, 24, 18, 30, 0, 0));
    EXPECT_EQ(a.PriceStandard, 12.5f);
    EXPECT_EQ(a.MinimumToBid, 13.0f); // the first of the two elements
    EXPECT_EQ(a.ShippingAmount, 4.9f);
    EXPECT_EQ(a.Stars, 2.5f);
    EXPECT_EQ(a.PositiveFeedB, 99.8f);
    EXPECT_EQ(a.MemberSince, EncodeDate(2004, 3, 1));
    EXPECT_EQ(a.Location, "München");
    EXPECT_TRUE(a.GetReminded());
    EXPECT_EQ(a.RemindType, 2);
    EXPECT_EQ(a.RemindTime, EncodeDateTime(2025, 12, 24, 19, 25, 0, 0));
    EXPECT_EQ(a.Priority, 3);
    EXPECT_FALSE(a.NeverEnding);
    // Larger than 32 bits can hold, so a narrower conversion while reading would change it.
    EXPECT_EQ(a.RelatedGroup, 9876543210LL);
    EXPECT_EQ(a.LastUpdate, EncodeDateTime(2025, 12, 23, 8, 15, 0, 0));
    // The query of the first link survives: the second part is a link of its own.
    EXPECT_EQ(a.GetDetailGalleryLinks().Lines(),
              (std::vector<std::string>{"http://i.ebayimg.com/9001/1.jpg?set=2", "http://i.ebayimg.com/9001/2.jpg"}));

    const TSearchResultAuctionDetails& c = *list.GetAuction(1);
    EXPECT_EQ(c.ArticleID, "9003");
    EXPECT_TRUE(c.NeverEnding);
    EXPECT_TRUE(c.BuyNow);
    EXPECT_EQ(c.PriceBuyNow, 8.99f);
    EXPECT_EQ(c.GetDetailGalleryLinks().Lines(), (std::vector<std::string>{"a", "b"}));
}

} // namespace

namespace {

// Dates no page may give any more, but that an older list, a bad answer or arithmetic can leave in
// an article: the list still saves and loads with every article, and their texts never fail.
TEST_F(RemindListTest, ArticlesWithDatesOutsideTheCalendarStillSaveAndLoad)
{
    // Dates count in days, so adding 400 leads to 3 February 10001.
    const TDateTime past9999 = EncodeDate(9999, 12, 31) + 400;
    const struct {
        const char* what;
        TDateTime value;
    } dates[] = {
        {"past 9999", past9999},
        {"far past 9999", 1e9},
        {"before year 1", -1e9},
        {"not a number", std::nan("")},
        {"infinite", HUGE_VAL},
    };
    TDetailsList list;
    for (const auto& d : dates) {
        auto a = std::make_unique<TSearchResultAuctionDetails>();
        a->ArticleID = d.what;
        a->EndTime = d.value;
        a->RemindTime = d.value;
        a->MemberSince = d.value;
        a->LastUpdate = d.value;
        // The price takes the same value, so not-a-number and infinity pass through the number
        // output as well as the date output.
        a->PriceStandard = static_cast<float>(d.value);
        // The text calls come before the Add below, which moves the article away and leaves the
        // pointer empty.
        EXPECT_NO_THROW(a->GetEndTimeText()) << d.what;
        EXPECT_NO_THROW(a->GetEndTimeUTCText()) << d.what;
        EXPECT_NO_THROW(a->GetTimeLeftText(true)) << d.what;
        EXPECT_NO_THROW(a->GetTimeLeftText(false)) << d.what;
        list.Add(std::move(a));
    }
    // A valid article after the five odd ones, at index 5, shows that they do not disturb what
    // follows them.
    auto good = std::make_unique<TSearchResultAuctionDetails>();
    good->ArticleID = "gut";
    good->EndTime = EncodeDateTime(2026, 12, 24, 18, 30, 15, 0);
    list.Add(std::move(good));

    ASSERT_NO_THROW(list.SaveToFile(fileName_));
    TDetailsList loaded;
    ASSERT_TRUE(loaded.LoadFromFile(fileName_));
    ASSERT_EQ(loaded.GetCount(), list.GetCount());
    // An end past the calendar stays in the far future instead of turning into "ended".
    EXPECT_EQ(loaded.GetAuction(0)->ArticleID, "past 9999");
    // Only a lower bound is checked, so the loaded end may differ from the one saved as long as it
    // is not before the last day of 9999.
    EXPECT_GE(loaded.GetAuction(0)->EndTime, EncodeDate(9999, 12, 31));
    EXPECT_GE(loaded.GetAuction(1)->EndTime, EncodeDate(9999, 12, 31));
    EXPECT_EQ(loaded.GetAuction(5)->EndTime, EncodeDateTime(2026, 12, 24, 18, 30, 15, 0));
}

} // namespace
