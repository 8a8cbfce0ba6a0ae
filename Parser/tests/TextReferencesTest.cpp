// The texts of pages and API answers reach the article as the seller wrote them: every character
// reference is decoded exactly once, on every road an article comes in by, and a watched article's
// texts are stored escaped once and read back as they were.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitXMLeBayApiParser.h"
#include "Parser/tests/ParserTestSupport.h"
#include "Shared/Streams.h"
#include "Shared/UnitSimpleXML.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zv::test;

namespace {

// The road decides both where SourceText reads the input and which parser Parse runs on it. A new
// road needs a branch in both.
enum class Road { ResultPage, DetailPage, ApiSearch, ApiItem };

// One text field on one road: where it stands in a fixture, and the text put there in its place.
struct FieldOnRoad {
    const char* name;
    Road road;
    // The API roads leave this at 0, as Parse does not look at it there.
    int marketplace;  // of the page roads
    std::string source;  // a fixture page, or an API answer of testsupport/data/api
    // Must match the source byte for byte, or Replaced throws. That is why one eBay row writes its
    // capital Ö as the single byte D6 while the rows for the other marketplace use UTF-8.
    std::string original;  // the piece of the source that is replaced
    // Must contain "{}": the test replaces at the position found without checking it, and a
    // missing marker would end in an out_of_range exception.
    std::string replacement;  // the piece put there: "{}" stands for the field's text
    // The reference is put between the two without extra spaces, so blanks belong in these
    // strings: "Kamera " and " Tasche" give "Kamera &amp; Tasche", while "sammler" and "co" give
    // "sammler&amp;co".
    std::string before, after;  // the field's text around the reference
    // A pointer to the member lets one loop read a different field for each row, both from the
    // parsed article and from the one loaded back.
    std::string TSearchResultAuctionDetails::*field;
    // Must name the element that the watch list writes for this very field, because the test
    // searches the saved file for it.
    const char* element;  // of the watch-list file
    bool link;  // an address: only "&amp;" is tried, as pages write it in queries
};

struct Reference {
    const char* written;
    const char* meant;
};

// Named, decimal and doubly written references are mixed on purpose. The last row tells one
// decoding from two: "&amp;lt;" must end as "&lt;", and a second pass would turn it into "<".
constexpr Reference References[] = {
    {"&amp;", "&"},
    {"&#39;", "'"},
    {"&lt;", "<"},
    {"&quot;", "\""},
    {"&#228;", "ä"},
    // A seller who typed a reference: decoded once, it is still that reference.
    {"&amp;lt;", "&lt;"},
};

using D = TSearchResultAuctionDetails;
constexpr int Ebay = 1007700;
constexpr int Standard = 2300000;

// The table is built at the first call and lives until the program ends, so the returned reference
// stays valid for the loop in the test.
const std::vector<FieldOnRoad>& Fields()
{
    static const std::vector<FieldOnRoad> fields = {
        // eBay-type result page
        {"ebay result title", Road::ResultPage, Ebay, "ebay_de_results.html",
         "class=\"vip\">Canon EOS 400D <b>Kamera</b> &amp; Tasche &quot;neu&quot;</a>", "class=\"vip\">{}</a>", "Kamera ",
         " Tasche", &D::Description, "Description", false},
        {"ebay result link", Road::ResultPage, Ebay, "ebay_de_results.html",
         "<a href=\"http://cgi.ebay.de/Artikel_W0QQitemZ110000000001QQcmdZViewItem\" class=\"vip\">",
         "<a href=\"{}\" class=\"vip\">", "http://cgi.ebay.de/ws/eBayISAPI.dll?ViewItem", "item=110000000001", &D::Link,
         "Link", true},
        {"ebay result gallery", Road::ResultPage, Ebay, "ebay_de_results.html",
         "<img src=\"http://thumbs.ebaystatic.com/pict/1100000000018080_1.jpg\"", "<img src=\"{}\"",
         "http://thumbs.ebaystatic.com/pict/1100000000018080_1.jpg?set=8", "x=1", &D::GaleryLink, "GaleryLink", true},
        // standard result page
        {"standard result title", Road::ResultPage, Standard, "peltoria_results.html",
         ">Öllampe Jugendstil – Messing</a></h3>", ">{}</a></h3>", "Öllampe ", " Messing", &D::Description, "Description",
         false},
        {"standard result link", Road::ResultPage, Standard, "peltoria_results.html",
         "<h3><a href=\"http://www.peltoria.net/angebot/P-778812\">", "<h3><a href=\"{}\">",
         "http://www.peltoria.net/angebot?nr=P-778812", "seite=1", &D::Link, "Link", true},
        // eBay-type detail page
        {"ebay detail seller", Road::DetailPage, Ebay, "ebay_de_detail.html", ">kamerafreund</a> (", ">{}</a> (",
         "sammler", "co", &D::SellerName, "SellerName", false},
        {"ebay detail title", Road::DetailPage, Ebay, "ebay_de_detail.html",
         "<h1 class=\"vi-title\">Canon EOS 400D Kamera &amp; Tasche</h1>", "<h1 class=\"vi-title\">{}</h1>", "Kamera ",
         " Tasche", &D::Description, "Description", false},
        {"ebay detail location", Road::DetailPage, Ebay, "ebay_de_detail.html", "<td>Berlin, Deutschland</td>",
         "<td>{}</td>", "Berlin ", " Mitte", &D::Location, "Location", false},
        {"ebay detail shipping", Road::DetailPage, Ebay, "ebay_de_detail.html",
         "<td>Deutschland, \xD6" "sterreich</td>", "<td>{}</td>", "Deutschland ", " Schweiz", &D::ShippingTo,
         "ShippingTo", false},
        {"ebay detail question", Road::DetailPage, Ebay, "ebay_de_detail.html",
         "href=\"http://contact.ebay.de/kamerafreund/frage\"", "href=\"{}\"",
         "http://contact.ebay.de/ws/eBayISAPI.dll?ShowAsk", "requested=kamerafreund", &D::QuestionLink, "QuestionLink",
         true},
        {"ebay detail picture", Road::DetailPage, Ebay, "ebay_de_detail.html",
         "<img id=\"mainImg\" src=\"http://i1.ebayimg.com/01/i/110000000001_1.JPG\"", "<img id=\"mainImg\" src=\"{}\"",
         "http://i1.ebayimg.com/01/i/110000000001_1.JPG?set=1", "w=400", &D::DetailImageLink, "DetailImageLink", true},
        // standard detail page
        {"standard detail seller", Road::DetailPage, Standard, "peltoria_detail.html",
         "<span class=\"anbieter\">lampen-lütke</span>", "<span class=\"anbieter\">{}</span>", "lampen", "lütke",
         &D::SellerName, "SellerName", false},
        {"standard detail title", Road::DetailPage, Standard, "peltoria_detail.html",
         "<h1 class=\"titel\">Öllampe Jugendstil – Messing</h1>", "<h1 class=\"titel\">{}</h1>", "Öllampe ", " Messing",
         &D::Description, "Description", false},
        {"standard detail location", Road::DetailPage, Standard, "peltoria_detail.html",
         "<td class=\"ort\">Düsseldorf</td>", "<td class=\"ort\">{}</td>", "Düsseldorf ", " Altstadt", &D::Location,
         "Location", false},
        {"standard detail shipping", Road::DetailPage, Standard, "peltoria_detail.html",
         "<td class=\"versandziel\">Deutschland, Österreich, Schweiz</td>", "<td class=\"versandziel\">{}</td>",
         "Deutschland ", " Schweiz", &D::ShippingTo, "ShippingTo", false},
        {"standard detail question", Road::DetailPage, Standard, "peltoria_detail.html",
         "href=\"http://www.peltoria.net/angebot/P-778812/frage\"", "href=\"{}\"",
         "http://www.peltoria.net/frage?nr=P-778812", "an=anbieter", &D::QuestionLink, "QuestionLink", true},
        // API search answer
        {"api search title", Road::ApiSearch, 0, "GetSearchResults",
         "<Title>Spiegelreflex &amp; Objektiv für Anfänger</Title>", "<Title>{}</Title>", "Spiegelreflex ",
         " Objektiv", &D::Description, "Description", false},
        {"api search link", Road::ApiSearch, 0, "GetSearchResults",
         "<ViewItemURL>http://cgi.ebay.COM/ws/eBayISAPI.dll?ViewItem&amp;item=4561237890&amp;site=.com</ViewItemURL>",
         "<ViewItemURL>{}</ViewItemURL>", "http://cgi.ebay.de/ws/eBayISAPI.dll?ViewItem", "item=4561237890",
         &D::Link, "Link", true},
        // API item answer
        {"api item title", Road::ApiItem, 0, "GetItem", "<Title>Spiegelreflex &amp; Objektiv</Title>",
         "<Title>{}</Title>", "Spiegelreflex ", " Objektiv", &D::Description, "Description", false},
        {"api item seller", Road::ApiItem, 0, "GetItem", "<UserID>kamera_haendler</UserID>", "<UserID>{}</UserID>",
         "sammler", "co", &D::SellerName, "SellerName", false},
        {"api item location", Road::ApiItem, 0, "GetItem", "<Location>Wien, Österreich</Location>",
         "<Location>{}</Location>", "Wien ", " Favoriten", &D::Location, "Location", false},
        {"api item shipping", Road::ApiItem, 0, "GetItem", "<ShipToLocations>Europe</ShipToLocations>",
         "<ShipToLocations>{}</ShipToLocations>", "Europe ", " Asia", &D::ShippingTo, "ShippingTo", false},
    };
    return fields;
}

// Works on its own copy of the text and replaces the first occurrence only, so a piece that stands
// several times in a source must be given with enough text around it to hit the right place.
std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    const std::size_t at = text.find(what);
    // A fixture that has changed stops the test here with the missing piece in the message,
    // instead of being parsed without the reference in it.
    if (at == std::string::npos)
        throw std::runtime_error("not in the fixture: " + what);
    return text.replace(at, what.size(), with);
}

std::string SourceText(const FieldOnRoad& f)
{
    // Page sources are full file names for ReadFixture; API sources are bare call names, so
    // "GetItem" becomes GetItem.xml in the API data directory.
    if (f.road == Road::ResultPage || f.road == Road::DetailPage)
        return ReadFixture(f.source);
    return ReadWholeFile(std::string(ZV_SOURCE_DIR) + "/testsupport/data/api/" + f.source + ".xml");
}

// The article the source gives, as the watch list takes it.
std::unique_ptr<D> Parse(const FieldOnRoad& f, const std::string& text)
{
    auto article = std::make_unique<D>();
    switch (f.road) {
    case Road::ResultPage: {
        // A new bundle for each call keeps parser state from one text out of the next.
        auto bundle = BundleFor(*Shipped().GetMarketplaceByID(f.marketplace));
        bundle->SearchParser()->SetPageText(text);
        TSearchResultList list;
        bundle->SearchParser()->ParseSearchResults(&list);
        // Without this check an unrecognised page would lead to reading entry 0 of an empty list.
        if (list.GetCount() == 0)
            throw std::runtime_error("no article on the page");
        // The list is local to this branch, so the article is copied out before it goes. The first
        // entry is taken, which means the replaced piece must belong to the first article of the
        // source.
        article->CopyFrom(*list.GetSearchResult(0));
        break;
    }
    case Road::DetailPage: {
        auto bundle = BundleFor(*Shipped().GetMarketplaceByID(f.marketplace));
        bundle->DetailsParser()->SetPageText(text);
        // This parser writes straight into the article and nothing is checked here; a field it did
        // not find shows up later, when the test compares the texts.
        bundle->DetailsParser()->ParseDetails(article.get());
        break;
    }
    case Road::ApiSearch: {
        TStringStream answer(text);
        TXMLeBayApiSearchParser parser("");
        TSearchResultList list;
        // Two ways to fail are caught together: an answer the parser refuses, and one it accepts
        // without finding an article.
        if (!parser.Parse(answer, &list) || list.GetCount() == 0)
            throw std::runtime_error("search answer refused");
        article->CopyFrom(*list.GetSearchResult(0));
        break;
    }
    case Road::ApiItem: {
        TStringStream answer(text);
        TXMLeBayApiDetailParser parser;
        // The item parser reports a result code rather than a bool, so IsOK has to judge it. The
        // article is filled directly, as on the detail page.
        if (!TXMLParserResult::IsOK(parser.GetItem(answer, article.get())))
            throw std::runtime_error("item answer refused");
        break;
    }
    }
    return article;
}

// Process-wide marketplaces for the API item parser, which looks up the article's marketplace.
class TextReferences : public ScratchDirTest {
protected:
    // A failed assertion here keeps the test body from running, so no API answer is parsed without
    // marketplaces. The page roads take theirs from Shipped() and do not depend on this.
    void SetUp() override { ASSERT_TRUE(CreateMarketPlaceParams(ShippedXml(), nullptr, nullptr, "").ParamsLoaded()); }
    // Frees the shared marketplaces after each test, so the next one starts by creating its own.
    void TearDown() override { FreeMarketPlaceParams(); }
};

// For each pair of field and reference, the reference is planted in the source, parsed and
// compared, then the article is saved, the raw file is checked and the list is loaded again.
// Checking the raw file matters: saving without escaping and loading without decoding could cancel
// out and still give the right text.
TEST_F(TextReferences, EveryFieldOnEveryRoadIsDecodedOnceAndStoredEscapedOnce)
{
    // One file serves all rounds. Each save has to replace the list before it, or the count of 1
    // after loading would fail.
    const std::string file = Path("Remindlist.xml");
    for (const FieldOnRoad& f : Fields()) {
        for (const Reference& r : References) {
            // Link fields skip the other references and go through the loop with "&amp;" alone.
            if (f.link && std::string_view(r.written) != "&amp;")
                continue;
            // Names the pair in any failure message below, since the same assertions run for many
            // pairs.
            SCOPED_TRACE(std::string(f.name) + " with " + r.written);
            // For the title with the last reference, the source gets "Kamera &amp;lt; Tasche" and
            // the article must hold "Kamera &lt; Tasche". Escaped once for the file, that is
            // "Kamera &amp;lt; Tasche" again.
            const std::string written = f.before + r.written + f.after;
            const std::string meant = f.before + r.meant + f.after;
            std::string replacement = f.replacement;
            replacement.replace(replacement.find("{}"), 2, written);
            std::unique_ptr<D> article;
            // The exceptions of Replaced and Parse become a test failure with the trace above.
            // Being an assertion, it ends the whole test, as the article would be null from here
            // on.
            ASSERT_NO_THROW(article = Parse(f, Replaced(SourceText(f), f.original, replacement)));
            EXPECT_EQ((*article).*f.field, meant);

            TDetailsList saved;
            // Not every road has to deliver a number; the article gets one here so that it goes
            // into the file with an ArticleID.
            if (article->ArticleID.empty())
                article->ArticleID = "1";
            // The list takes over the article and the pointer is null afterwards, so the parsed
            // field has to be compared before this line.
            saved.Add(std::move(article));
            saved.SaveToFile(file);
            // The watch list puts a text on a line of its own between the tags, so the line breaks
            // are part of the piece searched for. With them the whole field is compared, not just
            // its beginning.
            const std::string element = std::string("<") + f.element + ">\n" + zv::XMLEscape(meant) + "\n</" +
                                        f.element + ">";
            EXPECT_NE(ReadWholeFile(file).find(element), std::string::npos) << ReadWholeFile(file);
            // A second list is used for loading, so the comparison sees what came from the file
            // and not the article still in memory.
            TDetailsList loaded;
            ASSERT_TRUE(loaded.LoadFromFile(file));
            ASSERT_EQ(loaded.GetCount(), 1);
            EXPECT_EQ((*loaded.GetAuction(0)).*f.field, meant);
        }
    }
}

TEST_F(TextReferences, AWatchListOfAnOlderBuildIsReadAsItStands)
{
    // Builds that kept the page's references stored them escaped once more; what they meant to store
    // comes back, and nothing is decoded a second time.
    const std::string file = WriteFile("Remindlist.xml",
                                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Reminder>\n"
                                       "<Auction ArticleID=\"110000000001\">\n"
                                       "<Description>\nKamera &amp;amp; Tasche &amp;#39;neu&amp;#39;\n</Description>\n"
                                       "<ArticleNumber>\n110000000001\n</ArticleNumber>\n"
                                       "<SellerName>\nsammler&amp;amp;co\n</SellerName>\n"
                                       "<Location>\nA &amp;lt; B\n</Location>\n"
                                       "</Auction>\n</Reminder>\n");
    TDetailsList list;
    ASSERT_TRUE(list.LoadFromFile(file));
    ASSERT_EQ(list.GetCount(), 1);
    // The references must still be there: "Kamera & Tasche 'neu'" would mean that loading had
    // decoded twice.
    EXPECT_EQ(list.GetAuction(0)->Description, "Kamera &amp; Tasche &#39;neu&#39;");
    EXPECT_EQ(list.GetAuction(0)->SellerName, "sammler&amp;co");
    EXPECT_EQ(list.GetAuction(0)->Location, "A &lt; B");
}

} // namespace
