// zvwatchlist: the watch-list file of a data directory, written and read with the program's own list
// code, for the tests that drive the real program and look at what it left on disk.
//
//   zvwatchlist add FILE ID MARKETPLACE DESCRIPTION ENDS_IN_MINUTES [REMIND_TYPE REMIND_IN_MINUTES]
//       appends an article (with an armed reminder if a type is given) to the list in the file,
//       made if it is missing
//   zvwatchlist show FILE
//       one line per article: ID REMINDED REMIND_TYPE MINUTES_FROM_NOW_TO_THE_REMINDER UPDATED
//       (UPDATED: 1 once the article's details have been fetched from its marketplace)
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitConvert.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr double Minute = 1.0 / 1440;

int Usage()
{
    std::fprintf(stderr, "usage: zvwatchlist add FILE ID MARKETPLACE DESCRIPTION ENDS_IN_MINUTES "
                         "[REMIND_TYPE REMIND_IN_MINUTES]\n"
                         "       zvwatchlist show FILE\n");
    return 2;
}

int Add(int argc, char** argv)
{
    if (argc != 7 && argc != 9)
        return Usage();
    const std::string fileName = argv[2];
    TDetailsList list;
    if (FileExists(fileName) && !list.LoadFromFile(fileName)) {
        std::fprintf(stderr, "zvwatchlist: %s cannot be read\n", fileName.c_str());
        return 1;
    }
    const TDateTime now = ::Now();
    auto a = std::make_unique<TSearchResultAuctionDetails>();
    a->ArticleID = argv[3];
    a->MarketPlaceID = std::stoi(argv[4]);
    a->Description = argv[5];
    a->Link = "/artikel/" + a->ArticleID;
    a->EndTime = TimeZoneUtils().LocalToUTC(now + std::stod(argv[6]) * Minute);
    a->PriceStandard = 10;
    a->CurrencyID = 1;
    if (argc == 9) {
        a->Reminded = true;
        a->RemindType = static_cast<std::uint8_t>(std::stoi(argv[7]));
        a->RemindTime = now + std::stod(argv[8]) * Minute;
    }
    list.Add(std::move(a));
    list.SaveToFile(fileName);
    return 0;
}

int Show(int argc, char** argv)
{
    if (argc != 3)
        return Usage();
    TDetailsList list;
    if (!list.LoadFromFile(argv[2])) {
        std::fprintf(stderr, "zvwatchlist: %s cannot be read\n", argv[2]);
        return 1;
    }
    const TDateTime now = ::Now();
    for (int i = 0; i < list.GetCount(); ++i) {
        const TSearchResultAuctionDetails& a = *list.GetAuction(i);
        std::printf("%s %d %d %.1f %d\n", a.ArticleID.c_str(), a.Reminded ? 1 : 0, int(a.RemindType),
                    a.Reminded ? (a.RemindTime - now) / Minute : 0.0, a.LastUpdate != 0 ? 1 : 0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    try {
        if (command == "add")
            return Add(argc, argv);
        if (command == "show")
            return Show(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zvwatchlist: %s\n", e.what());
        return 1;
    }
    return Usage();
}
