// The addresses of the result pages. A marketplace's query templates (one per kind of criterion,
// each a fixed text with a replaceable part) turn the user's search record and the page position into
// the address of one page: the search builders of the two marketplace types, the bargain-search
// builder, and the price-comparison builder that fills the three placeholders of a service's template.
#pragma once

#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitUserInputParams.h"

#include <cstdint>
#include <optional>
#include <string>

// Letters and digits as they are, a blank as "+" (or "%20"), every other byte as "%" and two
// upper-case hexadecimal digits.
std::string URLEncode(const std::string& text, bool plusForSpace);

class TSearchStringBuilder {
public:
    // The flag is kept as the bundles pass it (always True); nothing depends on it.
    TSearchStringBuilder(const TSearchStrings& searchStrings, bool flag, const TSearchStringQueriesList& queries);
    virtual ~TSearchStringBuilder() = default;
    TSearchStringBuilder(const TSearchStringBuilder&) = delete;
    TSearchStringBuilder& operator=(const TSearchStringBuilder&) = delete;

    // The address of the page whose first result is `offset`, with `count` results per page.
    virtual void BuildSearchString(int offset, int count, std::string& url);

    // Takes the criteria of a search record (called when a search starts).
    void SetParams(const TUserInputParams& params);
    // The part a query type contributes for a value: nothing when the marketplace has no such query
    // in use, its Default for an empty value, "0" or "n", else its Text with the value in place.
    std::string GetQueryPart(TQueryTyp type, const std::string& value) const;

    // The bargain handler sets the results per page and the category of each page itself.
    void SetMaxResults(const std::string& text) { maxResults_ = text; }
    void SetCategory(const std::string& text) { category_ = text; }
    // The page size: the settings' ClusterSize unless set here; 0 or less counts as the default 50.
    void SetClusterSize(int clusterSize);
    int ClusterSize() const;

protected:
    // The criteria part of the address, without the leading search string.
    std::string BuildQuery(int offset, int count) const;
    std::string TimeSpanCode() const;

    TSearchStrings searchStrings_;
    const TSearchStringQueriesList& queries_;
    std::int32_t timeSpanRow_ = 0;
    std::string keyWords_;
    std::string excludeKeyWords_;
    bool exactWord_ = false;
    bool titleAndDescription_ = false;
    bool searchFlag_ = false;
    std::string minPrice_;
    std::string maxPrice_;
    std::string category_;
    std::string maxResults_;
    std::string postalCode_;
    std::string minBids_;
    std::string maxBids_;
    std::int32_t itemKind_ = 0;
    bool flag_ = true;
    std::uint8_t locationMode_ = 0;
    std::string countryCode_;
    std::uint8_t proximityMode_ = 0;
    std::int32_t distance_ = 0;
    std::uint8_t timeMode_ = 0;
    std::int32_t hours_ = 0;
    TDateTime dateFrom_ = 0;
    TDateTime dateTo_ = 0;
    std::uint8_t sellerMode_ = 0;
    std::string sellerNames_;
    std::optional<int> clusterSize_;
};

// Standard-type marketplaces: always the Standard search string.
class TSearchStringBuilderDefault : public TSearchStringBuilder {
public:
    using TSearchStringBuilder::TSearchStringBuilder;
    void BuildSearchString(int offset, int count, std::string& url) override;
};

// eBay-type marketplaces: Descript for title-and-description searches, StandardStar unless the
// exact word is asked for, else Standard.
class TSearchStringBuilderEbay : public TSearchStringBuilder {
public:
    using TSearchStringBuilder::TSearchStringBuilder;
    void BuildSearchString(int offset, int count, std::string& url) override;
};

// The bargain search: no words, the Snaepp search string and its own sequence of criteria.
class TSearchStringBuilderDefaultSchnaepp : public TSearchStringBuilder {
public:
    using TSearchStringBuilder::TSearchStringBuilder;
    void BuildSearchString(int offset, int count, std::string& url) override;
};

class TSearchStringbuilderPriceCompare {
public:
    explicit TSearchStringbuilderPriceCompare(std::string searchServer) : searchServer_(std::move(searchServer)) {}
    void BuildURL(const TUserInputParams& params, std::string& url) const;

private:
    std::string searchServer_;
};
