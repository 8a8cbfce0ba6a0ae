// The readers of eBay XML API answers: a GetSearchResults answer becomes the auctions of a result
// list, a GetItem answer the fresh values of one watched article. Every answer is checked for its
// error block first (UnitAPIErrorParser.h); the answer's country, currency and feedback-star codes
// become the numbers the result model uses.
#pragma once

#include "Shared/UnitParserBaseSimpleXML.h"

#include <cstdint>
#include <memory>
#include <string>

class TSearchResultAuctionDetails;
class TSearchResultList;
class TSimpleXMLDocument;
class TSimpleXMLNode;
class TStream;
class TStringList;

// The answer's codes as the result model numbers them.
class TLegacyAPIToNewAPIValueConverter {
public:
    // "DE" 77, "US" 0 ... (exact texts); any other 77.
    static std::int32_t SiteCodeToSiteID(const std::string& code);
    // "USD" 1, "EUR" 7 ... (exact texts); any other 7.
    static std::int32_t CurrencyCodeToCurrencyID(const std::string& code);
    // "None" 0 ... "Blue" 10 (any case); any other 0.
    static std::int32_t FeedbackStarToStars(const std::string& star);
};

class TXMLeBayApiResultParser : public TParserBaseSimpleXML {
public:
    TXMLeBayApiResultParser();
    ~TXMLeBayApiResultParser() override;

    // The code kept from the answers read so far: the first error stays (0 before any answer).
    std::uint8_t ResultCode() const { return resultCode_; }

    // An API time ("2005-08-14T18:35:04.000Z") as UTC; the current local time when unreadable.
    TDateTime ApiDateTime(const std::string& text) const;
    // The same, false for a text that is no API time.
    bool TryApiDateTime(const std::string& text, TDateTime& value) const;
    // The display name of an eBay site id.
    static std::string SiteName(std::int32_t siteID);

protected:
    // Loads the answer (from position 0) and checks its error block; true when it may be read.
    bool LoadAndCheck(TStream& stream);
    // Keeps the code unless an error is kept already.
    void StoreResult(std::uint8_t code);
    virtual const char* ClassName() const { return "TXMLeBayApiResultParser"; }

    std::unique_ptr<TSimpleXMLDocument> document_;
    TSimpleXMLNode* root_ = nullptr;
    std::uint8_t resultCode_ = 0;
};

class TXMLeBayApiSearchParser : public TXMLeBayApiResultParser {
public:
    // domain: what ".com" in the items' links becomes (".de" when empty).
    explicit TXMLeBayApiSearchParser(const std::string& domain);

    // Reads a GetSearchResults answer: on success the list is emptied and filled with its items and
    // the hit count; false for an error answer or one without an item array.
    bool Parse(TStream& stream, TSearchResultList* list);

    // Items with more bids are left out; -1: no limit.
    std::int32_t HighestBidCount() const { return highestBidCount_; }
    void SetHighestBidCount(std::int32_t count) { highestBidCount_ = count; }

protected:
    const char* ClassName() const override { return "TXMLeBayApiSearchParser"; }

private:
    std::string domain_;
    std::int32_t highestBidCount_ = -1;
};

class TXMLeBayApiDetailParser : public TXMLeBayApiResultParser {
public:
    // Reads a GetItem answer into the article and returns the result code (1 or 9: read). An answer
    // about another article, or without the end time or the current price, changes nothing of the
    // article and gives code 3.
    std::uint8_t GetItem(TStream& stream, TSearchResultAuctionDetails* article);

    // The pictures of the item: the large picture and the gallery links.
    virtual void ReadGallery(const TSimpleXMLNode& item, TSearchResultAuctionDetails& article);
    // Each gallery line (link=link) gets the preview address of its picture as its name, by the
    // marketplace's expression "APIGalleryRenameToPreviewLink"; without it the lines stay.
    virtual void RenameDetailGalleryLinks(TStringList& list, std::int32_t marketplaceID);

protected:
    const char* ClassName() const override { return "TXMLeBayApiDetailParser"; }
};
