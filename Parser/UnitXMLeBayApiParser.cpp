/*
 * Reads the XML answers of the eBay API into the program's own result objects. Both parsers first
 * run LoadAndCheck, which loads the answer, looks for reported errors and leaves root_ pointing at
 * the tree; only then do they pick out fields. The search parser refills a whole list and
 * tolerates damaged items, while the detail parser updates one article and checks the essential
 * fields before it changes anything. Failures are logged and kept as a result code, of which the
 * first error stays. The converter turns the API's text codes into the numeric ids the objects
 * store.
 */
#include "Parser/UnitXMLeBayApiParser.h"

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/UnitAPIErrorParser.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitParser.h"
#include "Shared/Streams.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitSimpleXML.h"
#include "Shared/UnitUtils.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace {

struct CodeEntry {
    const char* text;
    std::int32_t id;
};

// Searched from the front with an exact, case-sensitive comparison; a code that is not listed is
// treated like "DE".
constexpr std::array<CodeEntry, 23> SiteCodes = {{
    {"DE", 77}, {"US", 0}, {"CA", 2}, {"UK", 3}, {"AU", 15}, {"AT", 16}, {"BEFR", 23}, {"FR", 71},
    {"IT", 101}, {"IE", 205}, {"PH", 211}, {"SE", 218}, {"BENL", 123}, {"NL", 146}, {"ES", 186},
    {"CH", 193}, {"TW", 196}, {"HK", 201}, {"SG", 216}, {"IN", 203}, {"CN", 223}, {"MY", 207}, {"PL", 212},
}};

constexpr std::array<CodeEntry, 13> CurrencyCodes = {{
    {"USD", 1}, {"CAD", 2}, {"GBP", 3}, {"AUD", 5}, {"EUR", 7}, {"CHF", 13}, {"RMB", 14},
    {"HK", 22}, {"PHP", 34}, {"ZL", 35}, {"KR", 38}, {"SGD", 39}, {"TW", 44},
}};

// The position is the star number, so "Red" is 4 and "Blue" is 10. Inserting or reordering entries
// would change the numbers given to the articles.
constexpr std::array<const char*, 11> FeedbackStars = {
    "None", "Yellow", "Turquoise", "Purple", "Red", "Green",
    "YellowShooting", "TurquoiseShooting", "PurpleShooting", "RedShooting", "Blue",
};

// The first ".com" of the link, in any case, replaced.
std::string ReplaceFirstCom(const std::string& link, const std::string& domain)
{
    // The search runs on a lower-case copy but the cut is made in the original, so the rest of the
    // link keeps its case: "shop.COM/Item" with ".de" becomes "shop.de/Item".
    const std::size_t at = LowerCase(link).find(".com");
    if (at == std::string::npos)
        return link;
    return link.substr(0, at) + domain + link.substr(at + 4);
}

} // namespace

// ---- TLegacyAPIToNewAPIValueConverter -------------------------------------------------------

std::int32_t TLegacyAPIToNewAPIValueConverter::SiteCodeToSiteID(const std::string& code)
{
    for (const CodeEntry& e : SiteCodes)
        if (code == e.text)
            return e.id;
    // An empty or unknown code ends up here, so callers cannot tell it from a real "DE".
    return 77;
}

std::int32_t TLegacyAPIToNewAPIValueConverter::CurrencyCodeToCurrencyID(const std::string& code)
{
    for (const CodeEntry& e : CurrencyCodes)
        if (code == e.text)
            return e.id;
    // The same id as "EUR", also for a missing currency.
    return 7;
}

std::int32_t TLegacyAPIToNewAPIValueConverter::FeedbackStarToStars(const std::string& star)
{
    // Unlike the site and currency codes, the star names are compared without regard to case; an
    // unknown name gives 0, the same as "None".
    for (std::size_t i = 0; i < FeedbackStars.size(); ++i)
        if (SameText(star, FeedbackStars[i]))
            return static_cast<std::int32_t>(i);
    return 0;
}

// ---- TXMLeBayApiResultParser ----------------------------------------------------------------

TXMLeBayApiResultParser::TXMLeBayApiResultParser() : document_(std::make_unique<TSimpleXMLDocument>(TXMLDocumentKind::ApiAnswer))
{
    // Fixed separators make the API's numbers and times read the same whatever the regional
    // settings of the computer are.
    formatSettings_.DecimalSeparator = '.';
    formatSettings_.ThousandSeparator = ',';
    formatSettings_.DateSeparator = '-';
    formatSettings_.TimeSeparator = ':';
    formatSettings_.ShortDateFormat = "yyyyy-mm-dd";
}

TXMLeBayApiResultParser::~TXMLeBayApiResultParser() = default;

void TXMLeBayApiResultParser::StoreResult(std::uint8_t code)
{
    // The first error sticks: a code is replaced only while it is 0 or OK, so a later success
    // cannot hide an earlier failure.
    if (resultCode_ == 0 || TXMLParserResult::IsOK(resultCode_))
        resultCode_ = code;
}

bool TXMLeBayApiResultParser::LoadAndCheck(TStream& stream)
{
    // The answer is copied before its whitespace is compacted, so the caller's stream keeps its
    // content. Going back to position 0 first makes sure that the whole stream is copied.
    TMemoryStream answer;
    stream.SetPosition(0);
    answer.CopyFrom(stream, stream.Size());
    CompactTagWhitespace(answer);
    answer.SetPosition(0);
    // The old tree goes away with this assignment, so root_ is cleared at once and does not keep
    // pointing into it.
    document_ = std::make_unique<TSimpleXMLDocument>(TXMLDocumentKind::ApiAnswer);
    root_ = nullptr;
    std::uint8_t code;
    try {
        document_->LoadFromStream(answer, true);
        root_ = document_->GetRoot();
        TAPIErrorParser errors;
        // The API can report an error in well-formed XML, so the root is examined before any
        // caller looks for data in it.
        errors.ParseRoot(*root_);
        code = errors.GetResult();
    } catch (const std::exception& e) {
        // Not even readable as tags.
        LogException(e, std::string(ClassName()) + ".LoadAndCheck", true);
        // The exception may come after root_ was set, for instance from the error parser.
        root_ = nullptr;
        code = aeUnknownAnswer;
    }
    StoreResult(code);
    // Judges this answer alone: after an earlier error a good answer is still read, although
    // resultCode_ keeps the error.
    return TXMLParserResult::IsOK(code);
}

TDateTime TXMLeBayApiResultParser::ApiDateTime(const std::string& text) const
{
    TDateTime value = 0;
    // An unreadable time becomes the current time. Callers that must notice the difference use
    // TryApiDateTime.
    return TryApiDateTime(text, value) ? value : ExactTime().Now();
}

bool TXMLeBayApiResultParser::TryApiDateTime(const std::string& text, TDateTime& value) const
{
    // A time ending in "T12:30:45.000Z" first becomes " 12:30:45.000"; cutting the last four
    // characters then leaves " 12:30:45".
    std::string t = StringReplace(text, "T", " ", rfReplaceAll);
    t = StringReplace(t, "Z", "", rfReplaceAll);
    // The milliseconds go; a text too short to have them is no API time.
    if (t.size() < 4)
        return false;
    t.erase(t.size() - 4);
    // NaN serves as the failure mark because any ordinary number could be a valid time. It is
    // unequal even to itself, hence the isnan test; on failure the caller's value stays untouched.
    const TDateTime read = StrToDateTimeDefFS(Trim(t), formatSettings_, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(read))
        return false;
    value = read;
    return true;
}

// Ids without a case, such as 146 for "NL", get the plain name.
std::string TXMLeBayApiResultParser::SiteName(std::int32_t siteID)
{
    switch (siteID) {
    case 0: return "eBay (US)";
    case 2: return "eBay (CA)";
    case 3: return "eBay (UK)";
    case 15: return "eBay (AU)";
    case 16: return "eBay (AT)";
    case 23: return "eBay ()";
    case 71: return "eBay (FR)";
    case 77: return "eBay (DE)";
    case 101: return "eBay (IT)";
    case 193: return "eBay (CH)";
    default: return "eBay";
    }
}

// ---- TXMLeBayApiSearchParser ----------------------------------------------------------------

TXMLeBayApiSearchParser::TXMLeBayApiSearchParser(const std::string& domain) : domain_(domain) {}

bool TXMLeBayApiSearchParser::Parse(TStream& stream, TSearchResultList* list)
{
    if (!list || !LoadAndCheck(stream))
        return false;
    try {
        const TSimpleXMLNode* array = root_->FindChild("SearchResultItemArray");
        // This check comes before Clear, so an answer without the array leaves the previous
        // results in the list.
        if (!array)
            return false;
        list->Clear();
        list->TotalHits = 0;
        const std::string domain = domain_.empty() ? std::string(".de") : domain_;
        // The item HasPic marks: the last one kept (a dropped item is gone).
        TSearchResultAuction* last = nullptr;
        for (const TSimpleXMLNode* entry = array->FindChild("SearchResultItem"); entry; entry = entry->NextSibling()) {
            // NextSibling walks over neighbours of any name, so the name has to be tested again
            // for each entry.
            if (entry->GetName() != "SearchResultItem" || !entry->HasChildNodes())
                continue;
            const TSimpleXMLNodeList& children = entry->GetChildNodes();
            // The children are taken in document order because a SearchResultValues element is
            // applied to the item read before it.
            for (int i = 0; i < children.Count(); ++i) {
                const TSimpleXMLNode& child = *children.GetNode(i);
                if (child.GetName() == "Item") {
                    // Owned here until the list takes it over; an item dropped by the bid limit is
                    // freed at the end of the block.
                    auto item = std::make_unique<TSearchResultAuction>();
                    TSearchResultAuction& a = *item;
                    // A failure inside one item ends only the reading of that item; the fields
                    // after the failing one keep their initial values and the loop goes on.
                    try {
                        a.Description = GetChildString(child, "Title");
                        a.CurrencyID = TLegacyAPIToNewAPIValueConverter::CurrencyCodeToCurrencyID(
                            GetChildString(child, "Currency"));
                        a.ArticleID = GetChildString(child, "ItemID");
                        if (const TSimpleXMLNode* listing = child.FindChild("ListingDetails")) {
                            a.Link = ReplaceFirstCom(GetChildString(*listing, "ViewItemURL"), domain);
                            a.EndTime = ApiDateTime(GetChildString(*listing, "EndTime"));
                        }
                        if (const TSimpleXMLNode* selling = child.FindChild("SellingStatus")) {
                            a.PriceStandard = static_cast<float>(GetChildFloat(*selling, "CurrentPrice", 0));
                            a.BidCount = GetChildInteger(*selling, "BidCount", 0);
                        }
                        a.PriceBuyNow = static_cast<float>(GetChildFloat(child, "BuyItNowPrice", 0));
                        // A later element overwrites an earlier one, so PictureDetails has the
                        // last word, even when its GalleryURL is empty and resets HasGaleryPic.
                        for (const char* name : {"SiteHostedPicture", "VendorHostedPicture", "PictureDetails"}) {
                            if (const TSimpleXMLNode* picture = child.FindChild(name)) {
                                a.GaleryLink = GetChildString(*picture, "GalleryURL");
                                a.HasGaleryPic = !a.GaleryLink.empty();
                            }
                        }
                        // Buy-it-now counts only while there are no bids, so BidCount must have
                        // been read from SellingStatus before this line.
                        if (const TSimpleXMLNode* details = child.FindChild("SearchDetails"))
                            a.BuyNow = GetChildBoolean(*details, "BuyItNowEnabled") && a.BidCount == 0;
                        // Comes after the bid test and overrides it: a fixed-price item stays
                        // buy-it-now whatever its BidCount, with its standard price as the buy-now
                        // price.
                        if (GetChildString(child, "ListingType") == "FixedPriceItem") {
                            a.BuyNow = true;
                            a.PriceBuyNow = a.GetPriceStandard();
                        }
                        // Has to follow both decisions about BuyNow, so that an item that cannot
                        // be bought at once carries no buy-now price.
                        if (!a.BuyNow)
                            a.PriceBuyNow = 0;
                    } catch (const std::exception&) {
                        // The item keeps what was read.
                    }
                    // A negative limit switches the filter off. With a limit of 5 an item with 5
                    // bids stays and one with 6 is dropped; last is then cleared so that a
                    // following "Picture" does not mark the item before it.
                    if (highestBidCount_ >= 0 && a.BidCount > highestBidCount_) {
                        last = nullptr;
                    } else {
                        // The pointer is taken before the move, which leaves item empty.
                        last = item.get();
                        list->Add(std::move(item));
                    }
                } else if (child.GetName() == "SearchResultValues") {
                    if (last && Trim(child.GetText()) == "Picture")
                        last->HasPic = true;
                }
            }
        }
        // This is the service's count for the whole search, so it can exceed the items in the list
        // and still includes those dropped by the bid limit.
        if (const TSimpleXMLNode* pagination = root_->FindChild("PaginationResult"))
            list->TotalHits = GetChildInteger(*pagination, "TotalNumberOfEntries", 0);
        return true;
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + ".Parse", true);
        // Items added before the failure stay in the list, so after a false return its content may
        // be incomplete.
        StoreResult(aeUnreadable);
        return false;
    }
}

// ---- TXMLeBayApiDetailParser ----------------------------------------------------------------

std::uint8_t TXMLeBayApiDetailParser::GetItem(TStream& stream, TSearchResultAuctionDetails* article)
{
    // With a null article nothing is read and the code left by earlier calls is returned.
    if (!article || !LoadAndCheck(stream))
        return resultCode_;
    try {
        // Everything that can reject the answer is checked before the first assignment to the
        // article, so a rejected answer leaves it unchanged.
        const TSimpleXMLNode* item = root_->FindChild("Item");
        if (!item)
            throw Exception("Item fehlt");
        TSearchResultAuctionDetails& a = *article;
        // An answer about another article must not overwrite this one.
        if (!a.ArticleID.empty() && GetChildString(*item, "ItemID") != a.ArticleID)
            throw Exception("Antwort betrifft Artikel " + GetChildString(*item, "ItemID") + ", nicht " + a.ArticleID);
        const TSimpleXMLNode* selling = item->FindChild("SellingStatus");
        if (!selling)
            throw Exception("SellingStatus fehlt");
        const TSimpleXMLNode* listing = item->FindChild("ListingDetails");
        if (!listing)
            throw Exception("ListingDetails fehlt");
        // An answer without the end or the current price is no update: the article keeps what it
        // had rather than ending now or costing nothing.
        TDateTime endTime = 0;
        if (!TryApiDateTime(GetChildString(*listing, "EndTime"), endTime))
            throw Exception("EndTime fehlt oder ist unlesbar");
        // NaN as the default tells a missing price apart from a real price of 0.
        const double currentPrice = GetChildFloat(*selling, "CurrentPrice", std::numeric_limits<double>::quiet_NaN());
        if (std::isnan(currentPrice))
            throw Exception("CurrentPrice fehlt oder ist unlesbar");

        a.SideID = TLegacyAPIToNewAPIValueConverter::SiteCodeToSiteID(GetChildString(*item, "Country"));
        // Derived from SideID, so it has to follow the line that sets it.
        a.MarketPlaceName = SiteName(a.SideID);
        a.BidCount = GetChildInteger(*selling, "BidCount", 0);
        a.PriceStandard = static_cast<float>(currentPrice);
        a.MinimumToBid = static_cast<float>(GetChildFloat(*selling, "MinimumToBid", 0));
        a.EndTime = endTime;

        a.Quantity = GetChildInteger(*item, "Quantity", 0);
        a.PriceBuyNow = static_cast<float>(GetChildFloat(*item, "BuyItNowPrice", 0));
        a.Description = GetChildString(*item, "Title");
        a.ArticleID = GetChildString(*item, "ItemID");
        a.Location = GetChildString(*item, "Location");
        if (GetChildString(*item, "ListingType") == "FixedPriceItem") {
            a.BuyNow = true;
            a.PriceBuyNow = a.GetPriceStandard();
        }
        // Runs after the fixed-price block and wins over it: with one bid or more, BuyNow ends up
        // false and the buy-now price 0.
        if (a.BidCount > 0) {
            a.BuyNow = false;
            a.PriceBuyNow = 0;
        }

        // Uses the article's MarketPlaceID, which is not set from the answer, so the caller must
        // have filled it in.
        ReadGallery(*item, a);
        if (const TSimpleXMLNode* pictures = item->FindChild("PictureDetails")) {
            a.GaleryLink = GetChildString(*pictures, "GalleryURL");
            a.HasGaleryPic = !a.GaleryLink.empty();
            a.HasPic = !GetChildString(*pictures, "PictureURL").empty();
        }

        a.CurrencyID = TLegacyAPIToNewAPIValueConverter::CurrencyCodeToCurrencyID(GetChildString(*item, "Currency"));
        if (const TSimpleXMLNode* category = item->FindChild("PrimaryCategory"))
            a.Category = GetChildInteger(*category, "CategoryID", 0);
        else
            a.Category = 0;

        const TSimpleXMLNode* shipping = item->FindChild("ShippingDetails");
        const TSimpleXMLNode* options = shipping ? shipping->FindChild("ShippingServiceOptions") : nullptr;
        // Cost and destination are reset together when no shipping option is given, so values from
        // an earlier update do not linger. The seller's fields, in contrast, keep their old values
        // when the Seller element is missing.
        if (options) {
            a.ShippingAmount = static_cast<float>(GetChildFloat(*options, "ShippingServiceCost", 0));
            a.ShippingTo = GetChildString(*item, "ShipToLocations");
        } else {
            a.ShippingAmount = 0;
            a.ShippingTo.clear();
        }

        if (const TSimpleXMLNode* seller = item->FindChild("Seller")) {
            a.MemberSince = ApiDateTime(GetChildString(*seller, "RegistrationDate"));
            a.Stars = static_cast<float>(
                TLegacyAPIToNewAPIValueConverter::FeedbackStarToStars(GetChildString(*seller, "FeedbackRatingStar")));
            a.FeedBack = GetChildInteger(*seller, "FeedbackScore", 0);
            a.SellerName = GetChildString(*seller, "UserID");
        }
        // Set last, so an update that fails part of the way does not look like a fresh one.
        a.LastUpdate = ExactTime().Now();
    } catch (const std::exception& e) {
        LogException(e, std::string(ClassName()) + "CreateDetailArticle", true);
        StoreResult(aeUnreadable);
    }
    return resultCode_;
}

// Fills the gallery as "preview=full picture" lines. Without PictureDetails the article keeps the
// links it had.
void TXMLeBayApiDetailParser::ReadGallery(const TSimpleXMLNode& item, TSearchResultAuctionDetails& article)
{
    const TSimpleXMLNode* pictures = item.FindChild("PictureDetails");
    if (!pictures)
        return;
    article.DetailImageLink = GetChildString(*pictures, "GalleryURL");
    TStringList& links = article.GetDetailGalleryLinks();
    // The picture addresses come in one text separated by semicolons; as line breaks they become
    // one list line each.
    links.SetText(StringReplace(GetChildString(*pictures, "PictureURL"), ";", "\n", rfReplaceAll));
    for (int i = 0; i < links.Count(); ++i) {
        const std::string link = links[i];
        // Name and value start out equal, so each line is usable even if the marketplace defines
        // no renaming: "a.jpg" becomes "a.jpg=a.jpg".
        links.Put(i, link + "=" + link);
    }
    RenameDetailGalleryLinks(links, article.MarketPlaceID);
}

// Replaces the name in each "name=value" line by the preview link that the marketplace's regular
// expression makes from it; the value, the full picture, stays.
void TXMLeBayApiDetailParser::RenameDetailGalleryLinks(TStringList& list, std::int32_t marketplaceID)
{
    const TMarketPlaceParameterList& marketplaces = MarketPlaceParams();
    // An unknown marketplace is only logged and the lines stay as they are. The test also has to
    // come before GetMarketplaceByID, whose result is dereferenced without a check.
    if (!marketplaces.HasMarketplaceID(marketplaceID)) {
        LogFmt(std::string(ClassName()) +
                   ".RenameDetailGalleryLinks: MarketplaceID (%d) nicht in geladenen Marktplätzen gefunden",
               {marketplaceID}, LogLevelWarning);
        return;
    }
    const TMarketPlaceParameter& marketplace = *marketplaces.GetMarketplaceByID(marketplaceID);
    // A marketplace without detail expressions and one without this parameter both give null,
    // which means that no renaming is wanted.
    const TRegExpressionParam* rename =
        marketplace.DetailRegExpressions ? marketplace.DetailRegExpressions->FindParam("APIGalleryRenameToPreviewLink")
                                         : nullptr;
    if (!rename)
        return;
    for (int i = 0; i < list.Count(); ++i) {
        // The expression is applied to the current name, so this must run once per freshly built
        // list; a second run would work on names that are already previews.
        const std::string preview = TParserBase::ExtractByRegex(rename->RegExpression, list.Names(i), rename->Subsitute);
        list.Put(i, preview + "=" + list.ValueFromIndex(i));
    }
}
