// The search record: everything the user asked for in one search. The search mask fills it; the
// controller, sections, handlers and address builders receive it by value and only read it, so a
// running search never sees later edits of the mask.
#pragma once

#include "Shared/SysUtils.h"

#include <cstdint>
#include <string>

struct TUserInputParams {
    std::int32_t TimeSpanRow = 0;        // row of the time-span table in which Hours is looked up
    std::string KeyWords;
    std::string ExcludeKeyWords;         // separated by blanks
    std::string PostalCode;              // with ProximityMode 2: the region id
    bool ExactWord = false;              // no wildcard is added to the query
    bool TitleAndDescription = false;
    bool SearchFlag = false;             // kept for the record's layout; nothing acts on it
    double PriceFrom = 0;                // 0: no lower bound
    double PriceTo = 0;
    std::int32_t CategoryID = 0;         // 0: all categories
    std::int32_t BidCount = 0;           // highest bid count of a bargain
    std::int32_t WantedResults = 0;
    std::int32_t MarketPlaceID = 0;      // price comparison: the service id
    std::int32_t SearchIn = 0;           // 0 all offers, 1 auctions, 2 buy-it-now, 3 new items
    bool Gallery = false;                // only items with a gallery picture
    bool Lot = false;                    // only lots of several items
    std::string StoreName;
    std::uint8_t LocationMode = 0;       // 0 none, 1 located in CountryCode, 2 available in CountryCode
    std::string CountryCode;
    std::uint8_t ProximityMode = 0;      // 0 none, 1 PostalCode with MaxDistance, 2 region PostalCode
    std::int32_t MaxDistance = 0;        // 0: the marketplace's default
    std::uint8_t TimeMode = 0;           // 0 default, 1 ending within Hours, 2 ending after Hours,
                                         // 3 ending between DateFrom and DateTo, 4 changed within Hours
    std::int32_t Hours = 0;
    TDateTime DateFrom = 0;              // local time
    TDateTime DateTo = 0;                // local time
    std::uint8_t SellerMode = 0;         // 0 none, 1 only SellerNames, 2 all but SellerNames
    std::string SellerNames;

    // What the search mask uses for an upper bound or count left at "Alle".
    static constexpr std::int32_t Unlimited = 2147483647;
};
