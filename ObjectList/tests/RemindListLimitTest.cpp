// What the watch-list reader refuses and what the writer bounds: the reader takes everything the
// writer can produce and no file it could not have produced, and says why it refuses one.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitXMLReaderAndWriter.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitSimpleXML.h"
#include "testsupport/PaddedDocument.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WatchListContent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

using zv::TLocalFileRead;
using zv::test::PaddedDocument;

class RemindListLimitTest : public zv::test::ScratchDirTest {};

std::string Repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST_F(RemindListLimitTest, FileIsReadUpToTheWatchListLimit)
{
    const std::size_t limit = XMLLimits(TXMLDocumentKind::WatchList).MaxBytes;
    // A reader left on another kind's limit fails one side or the other.
    ASSERT_NE(limit, XMLLimits(TXMLDocumentKind::General).MaxBytes);
    // The filler comes first: the articles are the Auction elements.
    const std::string head = "<Reminder>";
    const std::string tail = "<Auction><ArticleNumber>42</ArticleNumber></Auction></Reminder>";

    TDetailsList atLimit;
    ASSERT_TRUE(atLimit.LoadFromFile(WriteFile("at.xml", PaddedDocument(head, tail, limit))));
    ASSERT_EQ(atLimit.GetCount(), 1);
    EXPECT_EQ(atLimit.GetAuction(0)->ArticleID, "42");

    TDetailsList beyond;
    EXPECT_FALSE(beyond.LoadFromFile(WriteFile("beyond.xml", PaddedDocument(head, tail, limit + 1))));
    EXPECT_EQ(beyond.GetCount(), 0);
}

// Every kind of file the reader refuses: nothing is loaded, and the reason is there for the user.
TEST_F(RemindListLimitTest, RefusedFilesLoadNothingAndSayWhy)
{
    const std::string auction = "<Auction><ArticleNumber>1</ArticleNumber></Auction>";
    struct Case {
        const char* name;
        std::function<std::string(const zv::test::ScratchDir&)> make;  // the file's name
        TLocalFileRead result;
        const char* reason;
    };
    const Case cases[] = {
        {"a directory",
         [](const zv::test::ScratchDir& t) {
             std::filesystem::create_directory(t.Path("dir.xml"));
             return t.Path("dir.xml");
         },
         TLocalFileRead::NotAFile, "keine gewöhnliche Datei"},
        {"one article more than the list holds",
         [&](const zv::test::ScratchDir& t) {
             return t.WriteFile("many.xml", "<Reminder>" + Repeated(auction, zv::MaxWatchedArticles + 1) +
                                                "</Reminder>");
         },
         TLocalFileRead::Read, "10001 Artikel"},
        {"more elements than the largest list",
         [](const zv::test::ScratchDir& t) {
             return t.WriteFile("nodes.xml", "<Reminder>" + Repeated("<x/>", zv::WatchListLimits().MaxNodes) +
                                                 "</Reminder>");
         },
         TLocalFileRead::Read, "Elemente"},
        {"a tag that never closes", [](const zv::test::ScratchDir& t) { return t.WriteFile("open.xml", "<Reminder><Auction"); },
         TLocalFileRead::Read, "kein lesbares XML"},
        {"random bytes",
         [](const zv::test::ScratchDir& t) { return t.WriteFile("random.xml", std::string("\x93\x07\xff\x00Zq\x81", 7)); },
         TLocalFileRead::Read, "keine Liste"},
        {"another program's XML",
         [](const zv::test::ScratchDir& t) { return t.WriteFile("other.xml", "<UPDATE><TASKS/></UPDATE>"); },
         TLocalFileRead::Read, "keine Liste"},
    };
    const zv::test::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.make(dir);
        TDetailsList list;
        TXMLReaderAndWriterRemindList reader;
        EXPECT_FALSE(reader.Load(file, list));
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_EQ(reader.LoadResult(), c.result);
        EXPECT_NE(reader.LoadError().find(c.reason), std::string::npos) << reader.LoadError();
    }
    // A missing file is no refusal: there is nothing to keep.
    TDetailsList list;
    TXMLReaderAndWriterRemindList reader;
    EXPECT_FALSE(reader.Load(Path("missing.xml"), list));
    EXPECT_EQ(reader.LoadResult(), TLocalFileRead::Missing);
    EXPECT_EQ(reader.LoadError(), "");
}

TEST_F(RemindListLimitTest, ElementsOtherThanArticlesAreSkipped)
{
    TDetailsList list;
    ASSERT_TRUE(list.LoadFromFile(WriteFile(
        "mixed.xml", "<Reminder><Auction><ArticleNumber>1</ArticleNumber></Auction><Notiz>x</Notiz>"
                     "<Auction><ArticleNumber>2</ArticleNumber></Auction></Reminder>")));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAuction(0)->ArticleID, "1");
    EXPECT_EQ(list.GetAuction(1)->ArticleID, "2");
}

// The largest article stays within the size the reader's limits are made of, and reads back as it was.
TEST_F(RemindListLimitTest, TheLargestArticleFitsItsShareOfTheLimit)
{
    TDetailsList list;
    list.Add(zv::test::LargestWatchedArticle(1));
    const std::string file = Path("one.xml");
    list.SaveToFile(file);
    const std::size_t bareList = zv::test::ReadWholeFile(Path("one.xml")).size();
    TDetailsList none;
    none.SaveToFile(Path("none.xml"));
    const std::size_t article = bareList - zv::test::ReadWholeFile(Path("none.xml")).size();
    EXPECT_LE(article, zv::MaxWatchedArticleBytes);
    EXPECT_GT(article, zv::MaxWatchedArticleBytes * 3 / 4) << "the share is far above what an article takes";

    TDetailsList back;
    ASSERT_TRUE(back.LoadFromFile(file));
    ASSERT_EQ(back.GetCount(), 1);
    const TSearchResultAuctionDetails& x = *list.GetAuction(0);
    const TSearchResultAuctionDetails& y = *back.GetAuction(0);
    EXPECT_EQ(y.ArticleID, x.ArticleID);
    EXPECT_EQ(y.Description, x.Description);
    EXPECT_EQ(y.Link, x.Link);
    EXPECT_EQ(y.FullKey, x.FullKey);
    EXPECT_EQ(y.GetDetailGalleryLinks().Lines(), x.GetDetailGalleryLinks().Lines());
    EXPECT_EQ(y.PriceStandard, x.PriceStandard);
    EXPECT_EQ(y.RelatedGroup, x.RelatedGroup);
    EXPECT_EQ(y.RemindTime, x.RemindTime);
}

// Texts longer than they may be written are cut at a character: what is read back is the longest
// whole-character beginning that fits, and the links beyond the last one the list keeps are left out.
TEST_F(RemindListLimitTest, LongerTextsAreCutWhereACharacterEnds)
{
    TDetailsList list;
    list.Add(zv::test::LargestWatchedArticle(1, true));
    auto cut = zv::test::LargestWatchedArticle(1, true);
    // An umlaut across the limit goes as a whole; so does an entity.
    cut->Description = std::string(zv::MaxWatchedDescriptionBytes - 1, 'a') + "ä";
    cut->SellerName = std::string(zv::MaxWatchedNameBytes - 3, 'a') + "&";
    list.Add(std::move(cut));
    list.SaveToFile(Path("cut.xml"));

    TDetailsList back;
    ASSERT_TRUE(back.LoadFromFile(Path("cut.xml")));
    ASSERT_EQ(back.GetCount(), 2);
    const TSearchResultAuctionDetails& full = *list.GetAuction(0);
    const TSearchResultAuctionDetails& read = *back.GetAuction(0);
    struct Field {
        const char* name;
        std::string TSearchResultAuctionDetails::*member;
        std::size_t limit;
    };
    const Field fields[] = {
        {"ArticleID", &TSearchResultAuctionDetails::ArticleID, zv::MaxWatchedIDBytes},
        {"Description", &TSearchResultAuctionDetails::Description, zv::MaxWatchedDescriptionBytes},
        {"MarketPlaceName", &TSearchResultAuctionDetails::MarketPlaceName, zv::MaxWatchedNameBytes},
        {"Link", &TSearchResultAuctionDetails::Link, zv::MaxWatchedLinkBytes},
        {"ShippingTo", &TSearchResultAuctionDetails::ShippingTo, zv::MaxWatchedShippingToBytes},
        {"Location", &TSearchResultAuctionDetails::Location, zv::MaxWatchedPlaceBytes},
        {"SellerName", &TSearchResultAuctionDetails::SellerName, zv::MaxWatchedNameBytes},
        {"FullKey", &TSearchResultAuctionDetails::FullKey, zv::MaxWatchedLinkBytes},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        const std::string& original = full.*f.member;
        const std::string& back = read.*f.member;
        EXPECT_LT(back.size(), original.size());
        EXPECT_EQ(original.compare(0, back.size(), back), 0);
        EXPECT_LE(zv::XMLEscape(back).size(), f.limit);
        // Longest: the next character would not have fitted.
        EXPECT_GT(zv::XMLEscape(original.substr(0, back.size() + 1)).size(), f.limit);
    }
    ASSERT_EQ(read.GetDetailGalleryLinks().Count(), zv::MaxWatchedGalleryLinks);

    const TSearchResultAuctionDetails& chars = *back.GetAuction(1);
    EXPECT_EQ(chars.Description, std::string(zv::MaxWatchedDescriptionBytes - 1, 'a'));
    EXPECT_EQ(chars.SellerName, std::string(zv::MaxWatchedNameBytes - 3, 'a'));
}

// Texts of any letters come back as they were written, "n" and backslashes alone among them; the
// blanks and line breaks of an indented file are dropped, a CDATA section after them is still one.
TEST_F(RemindListLimitTest, EveryTextComesBackAndIndentationIsDropped)
{
    TDetailsList list;
    for (const char* text : {"n", "\\", "n n\\n", "\\n", " nein "}) {
        auto a = std::make_unique<TSearchResultAuctionDetails>();
        a->ArticleID = std::to_string(list.GetCount() + 1);
        a->Description = text;
        a->SellerName = text;
        a->Region = text;
        list.Add(std::move(a));
    }
    list.SaveToFile(Path("letters.xml"));
    TDetailsList back;
    ASSERT_TRUE(back.LoadFromFile(Path("letters.xml")));
    ASSERT_EQ(back.GetCount(), list.GetCount());
    for (int i = 0; i < list.GetCount(); ++i) {
        SCOPED_TRACE(list.GetAuction(i)->Description);
        const std::string expected = Trim(list.GetAuction(i)->Description);
        EXPECT_EQ(back.GetAuction(i)->Description, expected);
        EXPECT_EQ(back.GetAuction(i)->SellerName, expected);
        EXPECT_EQ(back.GetAuction(i)->Region, expected);
    }

    TDetailsList indented;
    ASSERT_TRUE(indented.LoadFromFile(WriteFile(
        "indented.xml", "<Reminder>\r\n  <Auction ArticleID=\"7\">\r\n    <ArticleNumber> 7 </ArticleNumber>\r\n"
                        "    <Description>\r\n      <![CDATA[x &amp; y]]>\r\n    </Description>\r\n  </Auction>\r\n"
                        "</Reminder>\r\n")));
    ASSERT_EQ(indented.GetCount(), 1);
    EXPECT_EQ(indented.GetAuction(0)->ArticleID, "7");
    EXPECT_EQ(indented.GetAuction(0)->Description, "x &amp; y");  // literal: no entity in it is decoded
}

} // namespace
