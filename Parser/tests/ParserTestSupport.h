// Shared pieces of the parser tests: the shipped parameters read from their XML source, fixture
// pages, and a pinned program clock.
#pragma once

#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitParser.h"
#include "Shared/Streams.h"
#include "Shared/UnitConvert.h"
#include "testsupport/ZoneGuard.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace zv::test {

inline std::string ReadFixture(const std::string& name)
{
    TMemoryStream stream;
    stream.LoadFromFile(std::string(ZV_TEST_DATA_DIR) + "/" + name);
    return stream.DataString();
}

inline std::string ShippedXml()
{
    return std::string(ZV_SOURCE_DIR) + "/data/src/SearchRegExpressions2.xml";
}

// The shipped marketplaces, read once from the plain XML source.
inline const TMarketPlaceParameterList& Shipped()
{
    static const std::unique_ptr<TMarketPlaceParameterList> params = [] {
        auto p = std::make_unique<TMarketPlaceParameterList>(ShippedXml(), "");
        p->InitParserParams(nullptr, nullptr);
        return p;
    }();
    return *params;
}

inline std::unique_ptr<TMarketPlaceParserBase> BundleFor(const TMarketPlaceParameter& mp)
{
    if (mp.ParserType == ptEbay)
        return std::make_unique<TMarketPlaceParserEbay>(mp);
    return std::make_unique<TMarketPlaceParserDefault>(mp);
}

// The program clock stands still at a known local time while the object lives.
class PinnedClock {
public:
    explicit PinnedClock(TDateTime now) : now_(now) { ExactTime().SetClock([now] { return now; }); }
    ~PinnedClock() { ExactTime().SetClock({}); }
    TDateTime Now() const { return now_; }

private:
    TDateTime now_;
};


} // namespace zv::test
