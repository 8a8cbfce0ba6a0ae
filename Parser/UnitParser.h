// The readers of marketplace pages: each applies a marketplace's named regular expressions to a
// result page, an article's detail page or its picture gallery, and a price-comparison service's
// answer is split into offers. A marketplace bundle holds the parsers and address builders of one
// marketplace for a running search. A parser runs in the worker thread that fetched its page and is
// used by one thread at a time.
#pragma once

#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitSearchStringBuilder.h"
#include "Shared/Exceptions.h"
#include "Shared/RegExpr.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>


ZV_DECLARE_EXCEPTION(EParseTimeBudget, Exception);
// A detail page that does not belong to the article it was fetched for.
ZV_DECLARE_EXCEPTION(EWrongDetailPage, Exception);
// The article's own detail page without what the article cannot do without: its end and its price.
ZV_DECLARE_EXCEPTION(EIncompleteDetailPage, Exception);
class TResultList;
class TSearchResultAuction;
class TSearchResultAuctionDetails;

// The text of a page with its character references replaced by their characters, in UTF-8: the named
// ones of HTML 4, "&apos;" and numeric ones. Each is replaced once, so "&amp;lt;" is the text "&lt;";
// an unknown or broken one stays as it stands.
std::string DecodeHtmlEntities(std::string text);
// The reverse mapping, "&" first.
std::string EncodeHtmlEntities(const std::string& text);
// "EUR" 7, "CHF" 13, "$" 1, "£" or "GBP" 3, anything else 7.
std::int32_t CurrencyTextToID(const std::string& text);

namespace zv {

// A page in the program's code set (UTF-8): a marketplace that serves UTF-8 keeps its text, with any
// byte that is no valid UTF-8 read as Windows-1252; any other page is Windows-1252.
std::string PageTextToUtf8(std::string page, bool servesUtf8);

} // namespace zv

class TParserBase {
public:
    // The expressions belong to the marketplace parameters and outlive the parser.
    explicit TParserBase(const TRegExpressionsList* expressions);
    virtual ~TParserBase();
    TParserBase(const TParserBase&) = delete;
    TParserBase& operator=(const TParserBase&) = delete;

    // Fills one result from the text of its article block.
    virtual void ParseItem(std::string_view block, TSearchResultAuction& item);
    // Reads the page text into the list (a TSearchResultList): its total hit count and its articles.
    virtual void ParseSearchResults(TResultList* list);

    // The page as fetched; it is brought into the program's code set when it is parsed.
    void SetPageText(const std::string& text);
    const std::string& GetPageText() const { return pageText_; }
    std::int32_t GetTotalHits() const { return totalHits_; }
    std::int32_t GetArticleCount() const { return articleCount_; }
    // Whether the last result page bore the marks of one: its hit count or its article block. A
    // page with neither is no empty result but a page this parser does not understand (an error or
    // login page, a changed layout).
    bool PageUnderstood() const { return pageUnderstood_; }
    std::int32_t GetMarketPlaceID() const { return marketPlaceID_; }
    void SetMarketPlaceID(std::int32_t id) { marketPlaceID_ = id; }
    // The bundle hands its marketplace over directly; other ids are looked up in the parameters.
    void SetMarketplace(const TMarketPlaceParameter* marketplace);

    // Runs the expression over the input: the template with $0..$9 filled from the first match,
    // trimmed; empty when it does not match.
    static std::string ExtractByRegex(const std::string& expression, const std::string& input,
                                      const std::string& templ);

    // How long one page may take to read. Past it every further expression finds nothing and the
    // page ends with EParseTimeBudget, the parse failure of that page.
    static constexpr std::chrono::milliseconds DefaultParseTimeBudget{5000};
    std::chrono::nanoseconds ParseTimeBudget() const { return budget_; }
    void SetParseTimeBudget(std::chrono::nanoseconds budget) { budget_ = budget; }

protected:
    // Starts the page's time budget; ThrowIfOverBudget ends the page when it is used up.
    void StartParseBudget();
    void ThrowIfOverBudget() const;

    const TMarketPlaceParameter& Marketplace() const;
    // Converts the page text once.
    void PreparePageText();
    bool HasExpression(const std::string& name) const;
    // The extraction and the test of a named expression; a name the list lacks raises.
    std::string Extract(std::string_view name, std::string_view input);
    bool Test(std::string_view name, std::string_view input);
    // The extraction as a view: into the input when the template is one group, else into holder.
    std::string_view ExtractView(std::string_view name, std::string_view input, std::string& holder);
    TRegExpr& Matcher(std::string_view name, bool lazy);
    const TRegExpressionParam& Param(const std::string& name) const;
    // Runs the matcher over the input from its start, in place: the input is not copied, and text
    // the parser knows to be UTF-8 (the prepared page and the pieces cut from it) is not checked
    // again however many expressions run over it.
    bool Run(TRegExpr& rx, std::string_view input);
    // Text that stays valid UTF-8 and in place until EndKnownText; Run searches it unchecked.
    void AddKnownText(std::string_view text) { knownText_.push_back(text); }
    void EndKnownText() { knownText_.clear(); }
    // Forgets the known text when a page's parse ends, however it ends.
    struct KnownTextScope {
        explicit KnownTextScope(TParserBase& p) : parser(p) { parser.EndKnownText(); }
        ~KnownTextScope() { parser.EndKnownText(); }
        KnownTextScope(const KnownTextScope&) = delete;
        KnownTextScope& operator=(const KnownTextScope&) = delete;
        TParserBase& parser;
    };

    // Numbers of the page under the marketplace's format record, thousand separators removed.
    double ReadNumber(const std::string& text, double def) const;
    std::int32_t ReadCount(const std::string& text) const;
    // "dd.mm.yyyy" or a date with month names, a blank and "hh:nn:ss" in the marketplace's zone, as
    // UTC; false when the text is no such date, or (with refused set) a date outside 1900-9999.
    bool ReadAbsoluteTime(std::string_view text, TDateTime& utc, bool* refused = nullptr) const;
    // An absolute end time, or a time left counted from the clock's moment in UTC: the zone's
    // offset when the time runs out plays no part.
    void ReadEndTime(std::string_view text, TSearchResultAuction& item);
    // Every article of a page counts its time left from the same moment, read once while the
    // object lives; an article read on its own reads the clock itself.
    struct PageClockScope {
        explicit PageClockScope(TParserBase& p);
        ~PageClockScope() { parser.pageNowUTC_.reset(); }
        PageClockScope(const PageClockScope&) = delete;
        PageClockScope& operator=(const PageClockScope&) = delete;
        TParserBase& parser;
    };
    std::optional<TDateTime> pageNowUTC_;

    std::int32_t totalHits_ = 0;
    std::string pageText_;
    const TRegExpressionsList* expressions_;
    std::int32_t marketPlaceID_ = 0;
    std::int32_t articleCount_ = 0;
    bool pageUnderstood_ = false;

private:
    // A named expression with the matchers this parser runs it with, found once per name.
    struct Matchers {
        const TRegExpressionParam* param = nullptr;
        std::unique_ptr<TRegExpr> greedy;
        std::unique_ptr<TRegExpr> lazy;
        // The template is nothing but one group ("$1", "${2}", "$&"): its text is the group's.
        int wholeGroup = -1;
    };
    Matchers& Named(std::string_view name);
    TRegExpr& Greedy(Matchers& m) { return m.greedy ? *m.greedy : CreateGreedy(m); }
    TRegExpr& CreateGreedy(Matchers& m);
    // The filled template of the matcher's last match, trimmed; a view into its input or holder.
    std::string_view Filled(const Matchers& m, const TRegExpr& rx, std::string& holder) const;
    // Runs the matcher's greedy expression.
    bool RunField(Matchers& m, std::string_view input);
    bool OverBudget()
    {
        // The clock is read every few runs only: a run over one article is short, and reading it
        // each time costs more than some of the expressions.
        if (overBudget_ || (++runsSinceClock_ % 64 == 0 && std::chrono::steady_clock::now() > deadline_))
            overBudget_ = true;
        return overBudget_;
    }
    std::string ExtractWith(Matchers& m, std::string_view input);
    std::string_view ExtractViewWith(Matchers& m, std::string_view input, std::string& holder);
    bool IsKnownText(std::string_view text) const;
    // The named expressions an article block is read with, looked up once per parser.
    enum ItemField { ifArticleNumber, ifCategoryNumber, ifFullKey, ifDescription, ifPicture, ifGallery, ifBidCount,
                     ifPrice, ifCurrency, ifBuyNow, ifBuyNowPrice, ifLink, ifTimeString, ifHour, ifMin, ifSek, ifDay,
                     ifCount };
    Matchers& Item(ItemField field)
    {
        Matchers* cached = itemMatchers_[field];
        return cached ? *cached : FindItem(field);
    }
    Matchers& FindItem(ItemField field);
    Matchers* itemMatchers_[ifCount] = {};
    int hasFullKey_ = -1;
    std::vector<std::string_view> knownText_;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, Matchers, NameHash, std::equal_to<>> matchers_;
    const TMarketPlaceParameter* marketplace_ = nullptr;
    bool pagePrepared_ = false;
    // The buffer of the page before its conversion, kept for the next page's.
    std::string spareText_;
    std::chrono::nanoseconds budget_ = DefaultParseTimeBudget;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    bool overBudget_ = false;
    unsigned runsSinceClock_ = 0;
};

class TParserSearchEbay : public TParserBase {
public:
    using TParserBase::TParserBase;
    void ParseSearchResults(TResultList* list) override;
};

// Standard-type marketplaces answer a failed search with a page titled "Fehler"; it leaves the list
// as it is.
class TParserSearchDefault : public TParserBase {
public:
    using TParserBase::TParserBase;
    void ParseSearchResults(TResultList* list) override;
};

class TParserDetailsBase : public TParserBase {
public:
    using TParserBase::TParserBase;
    // The large picture and the further pictures of an article's gallery.
    virtual void ParseGallery(const std::string& gallery, TSearchResultAuctionDetails& article);
    // Fills the article from its detail page; a field that cannot be read leaves the others alone.
    // An article with a number takes only a page that carries that number (else EWrongDetailPage),
    // and only a page that gives its end (a time, "NEVERENDING", or the optional expression
    // "NeverEnding" for an offer without end) and its current price (the bid price, or the price of
    // an offer to buy at once; else EIncompleteDetailPage). Either way the article stays as it was.
    virtual void ParseDetails(TSearchResultAuctionDetails* article);

private:
    // The end and the price of an item block, read before anything of the article is changed.
    struct Essentials {
        bool neverEnding = false;
        TDateTime endTime = 0;
        float price = 0;        // 0 when the page shows a buy-now price only
        bool buyNow = false;
        float buyNowPrice = 0;  // 0 when unreadable
    };
    Essentials ReadEssentials(std::string_view item, const std::string& articleID);
};

class TParserDetailsEbay : public TParserDetailsBase {
public:
    using TParserDetailsBase::TParserDetailsBase;
    void ParseDetails(TSearchResultAuctionDetails* article) override;
};

class TParserDetailsDefault : public TParserDetailsBase {
public:
    using TParserDetailsBase::TParserDetailsBase;
    void ParseDetails(TSearchResultAuctionDetails* article) override;
};

class TParserFeedBackEbay : public TParserBase {
public:
    using TParserBase::TParserBase;
};

// A price-comparison answer: offers separated by "|||", fields by "|": description, price, shipping
// ("ab" for a lower bound, "-" for none), offer date dd.mm.yyyy, dealer, link.
class TParserPriceCompare : public TParserBase {
public:
    TParserPriceCompare();
    void ParseSearchResults(TResultList* list) override;

    const std::string& GetCurrency() const { return currency_; }
    void SetCurrency(const std::string& currency) { currency_ = currency; }
    // How the service writes its numbers (German unless set).
    void SetFormatSettings(const TFormatSettings& settings) { formatSettings_ = settings; }

private:
    std::string currency_;
    TFormatSettings formatSettings_;
};

// The parsers and address builders of one marketplace for a running search; owns them.
class TMarketPlaceParserBase {
public:
    explicit TMarketPlaceParserBase(const TMarketPlaceParameter& marketplace);
    virtual ~TMarketPlaceParserBase();
    TMarketPlaceParserBase(const TMarketPlaceParserBase&) = delete;
    TMarketPlaceParserBase& operator=(const TMarketPlaceParserBase&) = delete;

    TParserBase* SearchParser() const { return searchParser_.get(); }
    TParserDetailsBase* DetailsParser() const { return detailsParser_.get(); }
    TParserFeedBackEbay* FeedbackParser() const { return feedbackParser_.get(); }
    TSearchStringBuilder* SearchStringBuilder() const { return searchStringBuilder_.get(); }
    TSearchStringBuilder* SnaeppStringBuilder() const { return snaeppStringBuilder_.get(); }

protected:
    // Gives the parsers the marketplace they read for.
    void BindParsers(const TMarketPlaceParameter& marketplace);

    std::unique_ptr<TParserBase> searchParser_;
    std::unique_ptr<TParserDetailsBase> detailsParser_;
    std::unique_ptr<TParserFeedBackEbay> feedbackParser_;
    std::unique_ptr<TSearchStringBuilder> searchStringBuilder_;
    std::unique_ptr<TSearchStringBuilder> snaeppStringBuilder_;
};

class TMarketPlaceParserEbay : public TMarketPlaceParserBase {
public:
    explicit TMarketPlaceParserEbay(const TMarketPlaceParameter& marketplace);
};

class TMarketPlaceParserDefault : public TMarketPlaceParserBase {
public:
    explicit TMarketPlaceParserDefault(const TMarketPlaceParameter& marketplace);
};
