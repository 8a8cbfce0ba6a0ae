// Everything the program knows about its marketplaces, price-comparison services and web searches:
// how search addresses are assembled, the named regular expressions that read the pages, number and
// date formats, time zones and the addresses for bidding, visiting and updating an article. It is
// data, read once at start from the encrypted parameter file into one process-wide object and only
// read afterwards (also by the worker threads' parsers).
#pragma once

#include "Shared/Exceptions.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitIntegerList.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TRegExpr;
class TSimpleXMLDocument;
class TSimpleXMLNode;
class TSearchResultAuction;

// Which bundle of address builders and page parsers a marketplace gets.
enum TParserTyp : std::uint8_t { ptEbay = 0, ptStandard = 1 };

// The kinds of search criterion a query template stands for; the numbers are stored.
enum TQueryTyp : std::uint8_t {
    qtPreFix = 0,
    qtKeyword = 1,
    qtExactWord = 2,
    qtExclude = 3,
    qtExcludeSingleWord = 4,
    qtSearchDest = 5,
    qtCategory = 6,
    qtRegion = 7,
    qtMinPrice = 8,
    qtMaxPrice = 9,
    qtCount = 10,
    qtSkipCount = 11,
    qtSkipPage = 12,
    qtPostFix = 13,
    qtMinBit = 14,
    qtMaxBit = 15,
    qtItemFilterAuc = 16,
    qtItemFilterBuyNow = 17,
    qtLocationLocatedIn = 18,
    qtLocationltAvailableTo = 19,
    qtRegionZIP = 20,
    qtRegionCity = 21,
    qtDateEndingWithin = 22,
    qtDateEndingInMoreThan = 23,
    qtDateModifiedSince = 24,
    qtSellerInclude = 25,
    qtSellerExclude = 26,
    qtDistanz = 27,
    qtWildCardInUse = 28,
};

// "eBay" or "standard" in any case; anything else is logged and raises "Unzulässiger Typ".
TParserTyp StringToParserTyp(const std::string& text);
// The exact name of a query type; an unknown name gives qtPreFix.
TQueryTyp StringToQueryTyp(const std::string& text);

namespace zv {

// The pass phrase of the shipped parameter file.
inline constexpr const char* SearchRegExpressionsPassPhrase = "{5B2E9C41-0D7A-4F36-B8E1-27C4A90F6D3B}";

// The format record under which a price-comparison service's answers are read when the parameter
// file gives none: German numbers ("1.234,56") and dates (dd.mm.yyyy).
TFormatSettings GermanFormatSettings();

} // namespace zv

// One query template: a fixed text whose Replacement part takes the criterion's value.
class TQueryParam {
public:
    bool InUse = false;
    std::string Text;
    TQueryTyp type = qtPreFix;
    std::string Default;
    std::string Replacement;
};

// One named expression with its substitution template. The pattern is compiled (and checked) when
// the parameters are read; readers match with TRegExpr objects of their own over the same pattern,
// which share the compiled code, so parsers in different threads never share match state.
class TRegExpressionParam {
public:
    TRegExpressionParam(std::string name, std::string regExpression, std::string subsitute);
    ~TRegExpressionParam();
    TRegExpressionParam(const TRegExpressionParam&) = delete;
    TRegExpressionParam& operator=(const TRegExpressionParam&) = delete;

    std::string Subsitute;
    std::string Name;
    std::string RegExpression;

    // Compiles the pattern with the engine's defaults and, when asked, also with every quantifier
    // lazy; a bad pattern raises ERegExpr.
    void Compile(bool alsoLazy);

private:
    std::unique_ptr<TRegExpr> greedy_;
    std::unique_ptr<TRegExpr> lazy_;
};

class TRegExpressionsList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TRegExpressionParam* Get(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }
    void Add(std::unique_ptr<TRegExpressionParam> param) { items_.push_back(std::move(param)); }
    // The first expression of exactly that name; nullptr (and a log line) when there is none.
    TRegExpressionParam* GetParam(const std::string& name) const;
    // The same without the log line, for the expressions a page may lack.
    TRegExpressionParam* FindParam(const std::string& name) const;

private:
    std::vector<std::unique_ptr<TRegExpressionParam>> items_;
};

class TSearchStringQueriesList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TQueryParam* Get(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }
    void Add(std::unique_ptr<TQueryParam> query) { items_.push_back(std::move(query)); }
    // The first query of that type, nullptr when none.
    TQueryParam* FindByType(TQueryTyp type) const;

private:
    std::vector<std::unique_ptr<TQueryParam>> items_;
};

// The leading parts of the search addresses, in file order.
enum TSearchStringKind : int { ssStandard = 0, ssStandardStar = 1, ssDescript = 2, ssSnaepp = 3 };
using TSearchStrings = std::array<std::string, 4>;

class TMarketPlaceParameter {
public:
    TMarketPlaceParameter();
    ~TMarketPlaceParameter();
    TMarketPlaceParameter(const TMarketPlaceParameter&) = delete;
    TMarketPlaceParameter& operator=(const TMarketPlaceParameter&) = delete;

    TSearchStrings SearchStrings;
    // Absent (nullptr) when the file has no such group or it is empty.
    std::unique_ptr<TRegExpressionsList> FeedbackRegExpressions;
    std::unique_ptr<TRegExpressionsList> SearchRegExpressions;
    std::unique_ptr<TRegExpressionsList> DetailRegExpressions;
    std::string VisitURL;
    std::string UpdateURL;  // followed by an ArticleID: the article's detail page
    std::string Name;
    TSearchStringQueriesList Queries;
    TParserTyp ParserType = ptEbay;
    std::int32_t position = 0;
    std::int32_t id = 0;
    std::int32_t PriceCompareID = 0;
    std::int32_t APISiteID = 0;
    std::string FeedbackServer;
    std::string TimeZoneName;
    TFormatSettings FormatSettings;
    std::string DomainForLinkReplace;
    std::string BiddingURL;
    std::unique_ptr<TRegExpressionParam> ArticleIDFromLink;
    bool UsesUTF8 = false;  // the marketplace serves UTF-8; any other serves Windows-1252

    // BiddingURL with every "$ITEMID$" and "$FULLKEY$" filled from the article.
    std::string GetBiddingURL(const TSearchResultAuction& article) const;
};

class TPriceCompareParameter {
public:
    std::string SearchServer;  // address template with KEYWORD, MINPREIS and MAXPREIS
    std::string Country;       // the name shown to the user
    std::int32_t id = 0;
    std::string DefaultCurrency;
    // How the service writes prices and dates (an optional element; German when absent).
    TFormatSettings FormatSettings = zv::GermanFormatSettings();
};

class TWebSearchParameter {
public:
    std::string SearchServer;
};

// An entry of the parameter file that could not be read and was left out, as the file names it.
struct TSkippedParamEntry {
    enum TGroup { sgMarketplace, sgPriceCompare };
    TGroup Group = sgMarketplace;
    int Index = 0;       // 0-based position in its group
    std::string ID;      // the id attribute as written; empty when the entry has none
    std::string Name;    // its Name (a price comparison's Country) as written; empty when none
    std::string Reason;  // the message of the failure that dropped it
};

class TMarketPlaceParameterList {
public:
    // Loads the file; with a pass phrase that is not blank it is decrypted and decompressed first.
    // A failure is logged and leaves the document empty: the reading then fails.
    TMarketPlaceParameterList(const std::string& fileName, const std::string& passPhrase);
    ~TMarketPlaceParameterList();
    TMarketPlaceParameterList(const TMarketPlaceParameterList&) = delete;
    TMarketPlaceParameterList& operator=(const TMarketPlaceParameterList&) = delete;

    // Reads marketplaces, price comparisons and web searches. An order list that names ids keeps
    // only those entries, in its order; a missing or empty list keeps the file's entries and order.
    void InitParserParams(const TIntegerList* marketplaceOrder, const TIntegerList* priceCompareOrder);

    // True when the reading finished without an error.
    bool ParamsLoaded() const { return paramsLoaded_; }
    // The marketplace and price-comparison entries the reading left out, in file order. The program
    // logs nothing by default, so this is how whoever wrote the file learns why an entry is missing.
    const std::vector<TSkippedParamEntry>& SkippedEntries() const { return skipped_; }

    int GetMarketplaceCount() const { return static_cast<int>(marketplaces_.size()); }
    TMarketPlaceParameter* GetMarketplace(int index) const;
    int IndexOfMarketplaceID(std::int32_t id) const;
    bool HasMarketplaceID(std::int32_t id) const { return IndexOfMarketplaceID(id) >= 0; }
    // Never nullptr: an unknown id is logged and answered with the empty fallback marketplace.
    TMarketPlaceParameter* GetMarketplaceByID(std::int32_t id) const;

    int GetPriceCompareCount() const { return static_cast<int>(priceCompares_.size()); }
    // nullptr when the index is not below the count.
    TPriceCompareParameter* GetPriceCompare(int index) const;
    int IndexOfPriceCompareID(std::int32_t id) const;
    bool HasPriceCompareID(std::int32_t id) const { return IndexOfPriceCompareID(id) >= 0; }
    // Never nullptr: an unknown id is logged and answered with the first entry, or the empty
    // fallback when there is none.
    TPriceCompareParameter* GetPriceCompareByID(std::int32_t id) const;

    int GetWebSearchCount() const { return static_cast<int>(webSearches_.size()); }
    TWebSearchParameter* GetWebSearch(int index) const;

    // The ids in list order after an order was applied; empty when no order was given.
    TIntegerList PriceCompareIDs;
    TIntegerList MarketplaceIDs;

private:
    void ReadMarketplaces(const TIntegerList* order);
    void ReadPriceCompares(const TIntegerList* order);
    void ReadWebSearches();
    std::unique_ptr<TMarketPlaceParameter> ReadMarketplace(const TSimpleXMLNode& node);
    void AdjustOrderOfMarketplaceParams(const TIntegerList& order);
    void AdjustOrderOfPriceCompareParams(const TIntegerList& order);

    void Skip(TSkippedParamEntry::TGroup group, int index, const TSimpleXMLNode& node, const std::exception& cause);

    bool paramsLoaded_ = false;
    std::vector<TSkippedParamEntry> skipped_;
    std::vector<std::unique_ptr<TMarketPlaceParameter>> marketplaces_;
    std::vector<std::unique_ptr<TPriceCompareParameter>> priceCompares_;
    std::vector<std::unique_ptr<TWebSearchParameter>> webSearches_;
    std::unique_ptr<TSimpleXMLDocument> document_;
    TSimpleXMLNode* root_ = nullptr;
};

// The fallbacks handed out for unknown ids.
TMarketPlaceParameter& EmptyMarketplaceParams();
TPriceCompareParameter& EmptyPriceCompareParams();

// The process-wide parameters. Creating them twice raises "Objekt existiert bereits."; the pass
// phrase is the shipped file's unless a caller (a test reading a plain XML file) gives another.
TMarketPlaceParameterList& CreateMarketPlaceParams(const std::string& fileName, const TIntegerList* marketplaceOrder,
                                                   const TIntegerList* priceCompareOrder,
                                                   const std::string& passPhrase = zv::SearchRegExpressionsPassPhrase);
// Raises when they do not exist yet.
TMarketPlaceParameterList& MarketPlaceParams();
bool MarketPlaceParamsExist();
void FreeMarketPlaceParams();
