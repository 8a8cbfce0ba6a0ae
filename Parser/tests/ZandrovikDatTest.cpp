// The product data file: values, yes/no texts, id lists, trackers and the process-wide object.
#include "Parser/UnitZandrovikDat.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The scratch directory lives only inside this function. That is enough, because LoadFromFile has
// read the values before the object is returned.
std::unique_ptr<TZandrovikDat> Load(const std::string& xml)
{
    zv::test::ScratchDir dir;
    auto dat = std::make_unique<TZandrovikDat>();
    dat->LoadFromFile(dir.WriteFile("product.xml", xml), "");
    return dat;
}

TEST(ZandrovikDat, YesNoTexts)
{
    // German and English words are both accepted, in different spellings of case. "10" counts as
    // yes; "0" and an empty text count as no.
    const std::pair<const char*, bool> cases[] = {{"Ja", true}, {"no", false}, {"10", true}, {"TRUE", true},
                                                  {"yes", true}, {"False", false}, {"", false}, {"0", false}};
    for (const auto& [text, yes] : cases) {
        EXPECT_EQ(Load(std::string("<Z><API><APIActive>") + text + "</APIActive></API></Z>")->APIActive, yes) << text;
    }
}

TEST(ZandrovikDat, ListsMainIdsAndTrackers)
{
    auto loaded = Load(
        "<Z>\n<URLs>\n  <ServerZandrovikDe> http://z.example/ </ServerZandrovikDe>\n</URLs>\n"
        "<Trackers><Tracker id=\"77\">http://t.example/a?u=</Tracker><Tracker id=\"3\">x</Tracker>"
        "<Tracker id=\"77\">http://t.example/b?u=</Tracker></Trackers>\n"
        "<Application><MarketplaceIDs>77;0; 3;abc</MarketplaceIDs><PriceCompareIDs>5</PriceCompareIDs>"
        "<MainPriceCompareID>9</MainPriceCompareID></Application>\n</Z>");
    const TZandrovikDat& dat = *loaded;
    EXPECT_TRUE(dat.Loaded());
    // The blanks around the address in the file are trimmed.
    EXPECT_EQ(dat.ServerZandrovikDe, "http://z.example/");
    // The text has four parts but gives three entries, so one part is not taken as an id.
    ASSERT_EQ(dat.MarketplaceIDs.GetCount(), 3);
    EXPECT_EQ(dat.MainMarketplaceID, 77);    // none given: the first of the list
    // An explicit main id wins even though the list itself holds only 5.
    EXPECT_EQ(dat.MainPriceCompareID, 9);
    EXPECT_EQ(dat.GetTracker(77), "http://t.example/b?u=");  // the later one wins
    EXPECT_EQ(dat.GetTracker(3), "x");
    EXPECT_EQ(dat.GetTracker(1), "");
    EXPECT_FALSE(dat.APIActive);             // no API node
}

TEST(ZandrovikDat, FileThatCannotBeReadLeavesTheApiOff)
{
    zv::test::ScratchDir dir;
    TZandrovikDat dat;
    // A missing file raises nothing here, so callers have to ask Loaded.
    dat.LoadFromFile(dir.Path("no_product.dat"), zv::ZandrovikDatPassPhrase);
    EXPECT_FALSE(dat.Loaded());
    EXPECT_FALSE(dat.APIActive);
    EXPECT_EQ(dat.MarketplaceIDs.GetCount(), 0);
}

TEST(ZandrovikDat, ProcessWideObject)
{
    // Removes an object another test in this process may have left; without that, the next line
    // would find one and not throw.
    FreeZandrovikDat();
    EXPECT_THROW(ZandrovikDat(), Exception);
    TZandrovikDat& dat = CreateZandrovikDat(std::string(ZV_BIN_DIR) + "/Zandrovik.dat", zv::ZandrovikDatPassPhrase);
    EXPECT_EQ(&ZandrovikDat(), &dat);
    EXPECT_TRUE(dat.Loaded());
    try {
        // A second creation is refused whatever its arguments are. ADD_FAILURE is reached only if
        // nothing was thrown.
        CreateZandrovikDat("x", "");
        ADD_FAILURE() << "created twice";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "CreateZandrovikDat: Objekt existiert bereits.");
    }
    FreeZandrovikDat();
}

} // namespace
