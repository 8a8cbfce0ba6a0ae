// Parsers run in the worker threads of their pages: several searches on one marketplace parse side
// by side over the same (read-only) parameters. Also run under ThreadSanitizer by scripts/test.sh.
#include "ObjectList/UnitResultList.h"
#include "ObjectList/UnitSearchResult.h"
#include "Parser/tests/ParserTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zv::test;

TEST(ParserThreads, ParsersOfOneMarketplaceRunSideBySide)
{
    const TMarketPlaceParameter& mp = *Shipped().GetMarketplaceByID(1007700);
    const std::string results = ReadFixture("ebay_de_results.html");
    const std::string detail = ReadFixture("ebay_de_detail.html");
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                TMarketPlaceParserEbay bundle(mp);
                bundle.SearchParser()->SetPageText(results);
                TSearchResultList list;
                bundle.SearchParser()->ParseSearchResults(&list);
                bundle.DetailsParser()->SetPageText(detail);
                TSearchResultAuctionDetails article;
                bundle.DetailsParser()->ParseDetails(&article);
                if (list.GetCount() != 5 || list.TotalHits != 1234 || article.SellerName != "kamerafreund" ||
                    article.GetDetailGalleryLinks().Count() != 2)
                    ++failures;
            }
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(failures.load(), 0);
}
