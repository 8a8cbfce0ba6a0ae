/*
 * Turns a search record and a page position into the address of one result page. SetParams
 * converts the record into member strings, the word fields already percent-encoded, and
 * BuildSearchString then sends these members through GetQueryPart, which finds the template of a
 * criterion and puts the value in. The variants differ in the leading search string and, for the
 * bargain search, in the sequence of criteria. The members carry the state between the calls, so
 * SetParams has to run before an address is built, and the setters called after it replace what it
 * stored. The price comparison stores no criteria and fills its template straight from the record.
 */
#include "Parser/UnitSearchStringBuilder.h"

#include "Parser/UnitTimeFile.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitPreferences.h"

namespace {

// Compares ASCII ranges directly, so the answer does not depend on the locale and bytes from 128
// up, such as the parts of a UTF-8 letter, do not count as letters.
bool IsAlnum(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The marketplaces' own encoding of wildcard searches: blank, star and minus of the encoded words as
// "Q20", "Q2a" and "Q2d".
std::string WildcardForm(const std::string& encodedWords)
{
    // Expects text from URLEncode, whose upper-case hexadecimal digits these patterns match:
    // "%2Aab%20c" becomes "Q2aabQ20c".
    std::string s = StringReplace(encodedWords, "%20", "Q20", rfReplaceAll);
    s = StringReplace(s, "%2A", "Q2a", rfReplaceAll);
    return StringReplace(s, "%2D", "Q2d", rfReplaceAll);
}

} // namespace

std::string URLEncode(const std::string& text, bool plusForSpace)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // The bytes must be unsigned: a negative char would give a negative index into Hex after the
    // shift.
    for (unsigned char c : text) {
        if (IsAlnum(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += plusForSpace ? "+" : "%20";
        } else {
            // The high four bits give the first digit and the low four the second, so the byte
            // 0x2D (minus) becomes "%2D".
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0x0F];
        }
    }
    return out;
}

TSearchStringBuilder::TSearchStringBuilder(const TSearchStrings& searchStrings, bool flag,
                                           const TSearchStringQueriesList& queries)
    : searchStrings_(searchStrings), queries_(queries), flag_(flag)
{
}

void TSearchStringBuilder::SetClusterSize(int clusterSize)
{
    clusterSize_ = clusterSize;
}

int TSearchStringBuilder::ClusterSize() const
{
    // A size set here wins over the settings even when it is 0; it then becomes 50 and does not
    // fall back to the settings.
    int size = clusterSize_ ? *clusterSize_ : Preferences().ClusterSize();
    // The page size divides the offset; a settings file with 0 or less must not break the search.
    return size > 0 ? size : 50;
}

void TSearchStringBuilder::SetParams(const TUserInputParams& params)
{
    timeSpanRow_ = params.TimeSpanRow;
    // The words are encoded once, here. BuildQuery inserts them as they are and relies on blanks
    // being "%20" and stars "%2A", so plusForSpace has to stay false.
    keyWords_ = URLEncode(params.KeyWords, false);
    excludeKeyWords_ = URLEncode(params.ExcludeKeyWords, false);
    exactWord_ = params.ExactWord;
    titleAndDescription_ = params.TitleAndDescription;
    searchFlag_ = params.SearchFlag;
    minPrice_ = FloatToStr(params.PriceFrom);
    maxPrice_ = FloatToStr(params.PriceTo);
    // Numbers are kept as text because GetQueryPart recognises an unset criterion by its text: a
    // CategoryID of 0 becomes "0" and selects the template's Default.
    category_ = IntToStr(params.CategoryID);
    maxResults_ = IntToStr(params.WantedResults);
    postalCode_ = params.PostalCode;
    maxBids_ = IntToStr(params.BidCount);
    itemKind_ = params.SearchIn;
    locationMode_ = params.LocationMode;
    countryCode_ = params.CountryCode;
    proximityMode_ = params.ProximityMode;
    distance_ = params.MaxDistance;
    timeMode_ = params.TimeMode;
    hours_ = params.Hours;
    dateFrom_ = params.DateFrom == 0 ? IncSecond(ExactTime().Now(), 30) : params.DateFrom;
    dateTo_ = params.DateTo;
    sellerMode_ = params.SellerMode;
    sellerNames_ = URLEncode(params.SellerNames, false);
}

std::string TSearchStringBuilder::GetQueryPart(TQueryTyp type, const std::string& value) const
{
    const TQueryParam* query = queries_.FindByType(type);
    if (!query || !query->InUse)
        return {};
    // Callers that pass "" for the prefix, the postfix or an item filter therefore get the text
    // stored in Default, not the one in Text.
    if (value.empty() || value == "0" || value == "n")
        return query->Default;
    // Searching for an empty Replacement would match at position 0 and put the value in front of
    // the text, so such a template counts as fixed text.
    std::string::size_type at = query->Replacement.empty() ? std::string::npos : query->Text.find(query->Replacement);
    if (at == std::string::npos)
        return query->Text;
    // Only the first occurrence is filled: Text "&p=X1" with Replacement "X1" and value "5" gives
    // "&p=5".
    return query->Text.substr(0, at) + value + query->Text.substr(at + query->Replacement.size());
}

std::string TSearchStringBuilder::TimeSpanCode() const
{
    // The table is read from its file again on each call, so a failure to read it reaches the
    // caller of BuildSearchString.
    TTimeFile times(Environment().GetTimesFileName());
    return IntToStr(times.Lookup(hours_, timeSpanRow_));
}

std::string TSearchStringBuilder::BuildQuery(int offset, int count) const
{
    std::string q = GetQueryPart(qtPreFix, "");
    q += GetQueryPart(qtKeyword, keyWords_);

    // The template for the whole list is tried first; the words go out one by one only if it
    // contributes nothing.
    std::string exclude = GetQueryPart(qtExclude, excludeKeyWords_);
    if (exclude.empty()) {
        std::string words = StringReplace(excludeKeyWords_, "%20", " ", rfReplaceAll);
        std::string::size_type start = 0;
        // Empty pieces between blanks are skipped: in "red  blue" the second blank is found at
        // start itself, so only "red" and "blue" are added. An empty list never enters the loop,
        // which keeps the single-word Default out.
        while (start < words.size()) {
            std::string::size_type blank = words.find(' ', start);
            if (blank == std::string::npos)
                blank = words.size();
            if (blank > start)
                exclude += GetQueryPart(qtExcludeSingleWord, words.substr(start, blank - start));
            start = blank + 1;
        }
    }
    q += exclude;
    q += GetQueryPart(qtSearchDest, titleAndDescription_ ? "2" : "1");
    q += GetQueryPart(qtExactWord, exactWord_ ? "y" : "n");
    q += GetQueryPart(qtCategory, category_);
    q += GetQueryPart(qtMinPrice, minPrice_);
    q += GetQueryPart(qtMaxPrice, maxPrice_);

    const int clusterSize = ClusterSize();
    std::int32_t maxCount = StrToIntDef(maxResults_, clusterSize);
    // Asks for no more than the user wants: with 20 wanted and a count of 50 the value is "20".
    q += GetQueryPart(qtCount, count < maxCount ? IntToStr(count) : maxResults_);
    q += GetQueryPart(qtSkipCount, IntToStr(offset));
    // Page numbers start at 1: with 50 per page, offset 0 gives 51 / 50 = 1 and offset 50 gives
    // 101 / 50 = 2. The sum is taken in 64 bits so that a large offset cannot overflow.
    q += GetQueryPart(qtSkipPage, IntToStr((std::int64_t{offset} + clusterSize + 1) / clusterSize));

    if (itemKind_ == 1)
        q += GetQueryPart(qtItemFilterAuc, "");
    else if (itemKind_ == 2)
        q += GetQueryPart(qtItemFilterBuyNow, "");

    if (locationMode_ == 1)
        q += GetQueryPart(qtLocationLocatedIn, countryCode_);
    else if (locationMode_ == 2)
        q += GetQueryPart(qtLocationltAvailableTo, countryCode_);

    if (proximityMode_ == 1) {
        q += GetQueryPart(qtRegionZIP, postalCode_);
        q += GetQueryPart(qtDistanz, IntToStr(distance_));
    }

    // A search word with a wildcard asks the marketplace for its wildcard form of the words.
    if (keyWords_.find("%2A") != std::string::npos)
        q += GetQueryPart(qtWildCardInUse, WildcardForm(keyWords_));

    // TimeSpanCode is called only inside the branches, so searches without a time span do not
    // touch the table file.
    if (timeMode_ == 1)
        q += GetQueryPart(qtDateEndingWithin, TimeSpanCode());
    else if (timeMode_ == 2)
        q += GetQueryPart(qtDateEndingInMoreThan, TimeSpanCode());
    else if (timeMode_ == 4)
        q += GetQueryPart(qtDateModifiedSince, TimeSpanCode());

    if (sellerMode_ == 1)
        q += GetQueryPart(qtSellerInclude, sellerNames_);
    else if (sellerMode_ == 2)
        q += GetQueryPart(qtSellerExclude, sellerNames_);

    q += GetQueryPart(qtPostFix, "");
    return q;
}

void TSearchStringBuilder::BuildSearchString(int offset, int count, std::string& url)
{
    url = BuildQuery(offset, count);
}

void TSearchStringBuilderDefault::BuildSearchString(int offset, int count, std::string& url)
{
    url = searchStrings_[ssStandard] + BuildQuery(offset, count);
}

void TSearchStringBuilderEbay::BuildSearchString(int offset, int count, std::string& url)
{
    // The first test wins, so a title-and-description search uses Descript even when the exact
    // word is asked for.
    const std::string& lead = titleAndDescription_ ? searchStrings_[ssDescript]
                              : !exactWord_        ? searchStrings_[ssStandardStar]
                                                   : searchStrings_[ssStandard];
    url = lead + BuildQuery(offset, count);
}

void TSearchStringBuilderDefaultSchnaepp::BuildSearchString(int offset, int /*count*/, std::string& url)
{
    std::string q = searchStrings_[ssSnaepp];
    q += GetQueryPart(qtCategory, category_);
    q += GetQueryPart(qtMinPrice, minPrice_);
    q += GetQueryPart(qtMaxPrice, maxPrice_);
    // The number of results comes from maxResults_, which SetMaxResults can change between pages;
    // the count argument has no effect here.
    q += GetQueryPart(qtCount, maxResults_);
    q += GetQueryPart(qtSkipCount, IntToStr(offset));
    q += GetQueryPart(qtMinBit, minBids_);
    q += GetQueryPart(qtMaxBit, maxBids_);
    if (timeMode_ == 1)
        q += GetQueryPart(qtDateEndingWithin, TimeSpanCode());
    // Without this test an empty list would still add the template's Default.
    if (!sellerNames_.empty())
        q += GetQueryPart(qtSellerExclude, sellerNames_);
    q += GetQueryPart(qtPostFix, "");
    url = q;
}

void TSearchStringbuilderPriceCompare::BuildURL(const TUserInputParams& params, std::string& url) const
{
    // Stars go before the encoding, which would turn them into "%2A".
    std::string words = StringReplace(params.KeyWords, "*", "", rfReplaceAll);
    // Without rfReplaceAll only the first placeholder is filled. KEYWORD is found in any case, the
    // two price placeholders only in capitals.
    url = StringReplace(searchServer_, "KEYWORD", URLEncode(words, true), rfIgnoreCase);
    url = StringReplace(url, "MINPREIS", FloatToStr(params.PriceFrom), 0);
    url = StringReplace(url, "MAXPREIS", FloatToStr(params.PriceTo), 0);
}
