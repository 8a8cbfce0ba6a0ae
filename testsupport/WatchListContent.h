// Watch lists at the program's bounds, for the tests and the benchmark of the watch-list file: the
// largest article the list can hold (every text as long as it may be written, every number at its
// widest, every gallery link), and an article of the size the marketplaces give.
#pragma once

#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "ObjectList/UnitXMLReaderAndWriter.h"
#include "Shared/SysUtils.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace zv::test {

// A text that takes exactly `bytes` bytes once written: umlauts, characters written as entities and
// letters, filled up with letters. `tag` makes texts of different articles differ.
inline std::string TextOfWrittenLength(std::size_t bytes, const std::string& tag = {})
{
    std::string text = tag;
    std::size_t written = tag.size();
    static const char* const pieces[] = {"ä", "&", "x", "\"", "ß", "<", "y"};
    static const std::size_t writtenLengths[] = {2, 5, 1, 6, 2, 4, 1};
    for (std::size_t i = 0;; i = (i + 1) % 7) {
        if (written + writtenLengths[i] > bytes)
            break;
        text += pieces[i];
        written += writtenLengths[i];
    }
    return text + std::string(bytes - written, 'z');
}

// The article id of the n-th article: as long as an id may be, all digits.
inline std::string LongestArticleID(int n)
{
    std::string digits = std::to_string(n);
    return std::string(MaxWatchedIDBytes - digits.size(), '9') + digits;
}

// The largest article the watch list writes, read back as it is. With `onePast`, every text is one
// byte longer than it may be written and there is one gallery link more.
inline std::unique_ptr<TSearchResultAuctionDetails> LargestWatchedArticle(int n, bool onePast = false)
{
    const std::size_t more = onePast ? 1 : 0;
    const std::string tag = std::to_string(n) + "-";
    auto a = std::make_unique<TSearchResultAuctionDetails>();
    a->ArticleID = LongestArticleID(n) + std::string(more, '7');
    a->Description = TextOfWrittenLength(MaxWatchedDescriptionBytes + more, tag);
    a->Category = std::numeric_limits<std::int32_t>::min();
    a->MarketPlaceID = std::numeric_limits<std::int32_t>::min();
    a->MarketPlaceName = TextOfWrittenLength(MaxWatchedNameBytes + more, tag);
    a->BuyNow = false;
    a->BidCount = std::numeric_limits<std::int32_t>::min();
    a->HasPic = false;
    a->HasGaleryPic = false;
    a->PictureFilename = TextOfWrittenLength(MaxWatchedLinkBytes + more, tag);
    a->EndTime = EncodeDateTime(2099, 12, 31, 23, 59, 58, 0);
    a->PriceStandard = -std::numeric_limits<float>::max();
    a->PriceBuyNow = -std::numeric_limits<float>::max();
    a->Link = TextOfWrittenLength(MaxWatchedLinkBytes + more, tag);
    a->GaleryLink = TextOfWrittenLength(MaxWatchedLinkBytes + more, tag);
    a->CurrencyID = std::numeric_limits<std::int32_t>::min();
    a->Quantity = std::numeric_limits<std::int32_t>::min();
    a->SideID = std::numeric_limits<std::int32_t>::min();
    a->MinimumToBid = -std::numeric_limits<float>::max();
    a->ShippingAmount = -std::numeric_limits<float>::max();
    a->ShippingTo = TextOfWrittenLength(MaxWatchedShippingToBytes + more, tag);
    a->Stars = -1234567.9f;
    a->Region = TextOfWrittenLength(MaxWatchedNameBytes + more, tag);
    a->Location = TextOfWrittenLength(MaxWatchedPlaceBytes + more, tag);
    a->FeedBack = std::numeric_limits<std::int32_t>::min();
    a->PositiveFeedB = -99.99999f;
    a->MemberSince = EncodeDateTime(2011, 11, 11, 11, 11, 11, 0);
    a->QuestionLink = TextOfWrittenLength(MaxWatchedLinkBytes + more, tag);
    a->SellerName = TextOfWrittenLength(MaxWatchedNameBytes + more, tag);
    a->Reminded = true;
    a->RemindType = 255;
    a->RemindTime = EncodeDateTime(2099, 12, 30, 22, 22, 22, 0);
    a->Priority = std::numeric_limits<std::int32_t>::min();
    a->NeverEnding = false;
    a->DetailImageLink = TextOfWrittenLength(MaxWatchedLinkBytes + more, tag);
    for (int i = 0; i < MaxWatchedGalleryLinks + int(more); ++i)
        a->GetDetailGalleryLinks().Add(TextOfWrittenLength(MaxWatchedGalleryLineBytes + more, tag + std::to_string(i)));
    a->RelatedGroup = std::numeric_limits<std::int64_t>::min();
    a->FullKey = TextOfWrittenLength(MaxWatchedLinkBytes + more, tag);
    a->LastUpdate = EncodeDateTime(2026, 12, 12, 12, 12, 12, 0);
    return a;
}

// An eBay article as the detail pages give it: a title of 70 characters, links of some 60 to 120
// bytes, eight gallery links (preview=picture).
inline std::unique_ptr<TSearchResultAuctionDetails> RealisticWatchedArticle(int n)
{
    const std::string id = std::to_string(320000000000LL + n);
    auto a = std::make_unique<TSearchResultAuctionDetails>();
    a->ArticleID = id;
    a->Description = "Canon EOS 550D Spiegelreflexkamera Gehäuse + Objektiv 18-55 mm, Nr. " + std::to_string(n);
    a->Category = 15032;
    a->MarketPlaceID = 1;
    a->MarketPlaceName = "eBay.de";
    a->BidCount = 7;
    a->HasPic = true;
    a->HasGaleryPic = true;
    a->PictureFilename = "/home/benutzer/.zandrovik/bilder/" + id + ".jpg";
    a->EndTime = EncodeDateTime(2026, 12, 24, 18, 30, 15, 0);
    a->PriceStandard = 212.5f;
    a->Link = "https://www.ebay.de/itm/Canon-EOS-550D-Spiegelreflexkamera/" + id + "?hash=item4a9f3c2e1b";
    a->GaleryLink = "https://i.ebayimg.com/thumbs/images/g/AbCdEfGhIjKlMnOp/s-l225.jpg";
    a->CurrencyID = 1;
    a->Quantity = 1;
    a->SideID = 77;
    a->MinimumToBid = 213.5f;
    a->ShippingAmount = 6.99f;
    a->ShippingTo = "Deutschland, Österreich, Schweiz";
    a->Stars = 4;
    a->Region = "Bayern";
    a->Location = "München, Deutschland";
    a->FeedBack = 1520;
    a->PositiveFeedB = 99.7f;
    a->MemberSince = EncodeDateTime(2003, 5, 6, 0, 0, 0, 0);
    a->QuestionLink = "https://contact.ebay.de/ws/eBayISAPI.dll?ShowSellerFAQ&requested=foto-haus&iid=" + id;
    a->SellerName = "foto-haus-muenchen";
    a->DetailImageLink = "https://i.ebayimg.com/images/g/AbCdEfGhIjKlMnOp/s-l500.jpg";
    for (int i = 0; i < 8; ++i)
        a->GetDetailGalleryLinks().Add("https://i.ebayimg.com/images/g/Pic" + std::to_string(i) +
                                       "AbCdEfGhIjKl/s-l64.jpg=https://i.ebayimg.com/images/g/Pic" +
                                       std::to_string(i) + "AbCdEfGhIjKl/s-l1600.jpg");
    a->RelatedGroup = 0;
    a->FullKey = "https://offer.ebay.de/ws/eBayISAPI.dll?MakeBid&item=" + id;
    a->LastUpdate = EncodeDateTime(2026, 12, 20, 8, 15, 0, 0);
    return a;
}

} // namespace zv::test
