/*
 * Checks how category files are parsed and queried, from a single line up to the shipped data.
 * ParseLine is tested on its own, then TCategoryListing on a directory of numbered files, then
 * TCategories, which picks subcategories out of a listing. The file-based tests write their files
 * first and construct the listing afterwards, because the listing finds its sites at construction
 * but reads a file's lines only on first use. The last test runs the same calls on the data
 * directory of the source tree.
 */
#include "src/UnitKategorien.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class CategoryFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X in place, so it needs this writable string and not a
        // temporary's constant buffer.
        std::string tmpl = (fs::temp_directory_path() / "zvcatXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the text is on disk when
        // Write returns.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    fs::path dir_;
};

std::vector<std::string> Captions(const std::vector<TCategory>& list)
{
    std::vector<std::string> out;
    for (const TCategory& c : list)
        out.push_back(c.Caption);
    return out;
}

} // namespace

TEST(CategoryLine, FieldsAreSplitAsTheFileWritesThem)
{
    // A parent equal to the line's own id counts as none: 353 under 353 gives 0, while 28009 under
    // 550 keeps 550. An unreadable or absent parent also gives 0, an unreadable or absent level
    // -1. "###" is cut out wherever it stands and sets the flag.
    struct Case {
        const char* line;
        const char* caption;
        const char* id;
        int parent;
        int level;
        bool flag;
    } cases[] = {
        {"Kunst|353|353|1", "Kunst [353]", "353", 0, 1, false},
        {"Gemälde|28009|550|3", "Gemälde [28009]", "28009", 550, 3, false},
        {"Militaria|13956|1|2###", "Militaria [13956]", "13956", 1, 2, true},
        {"###Mi###litaria|13956|1|2", "Militaria [13956]", "13956", 1, 2, true},
        {"Defekt|77|abc|x", "Defekt [77]", "77", 0, -1, false},
        {"Ohne Eltern|12||2", "Ohne Eltern [12]", "12", 0, 2, false},
        {"X", " []", "", 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TCategory cat = TCategoryListingElement::ParseLine(c.line);
        EXPECT_EQ(cat.Caption, c.caption);
        EXPECT_EQ(cat.IdText, c.id);
        EXPECT_EQ(cat.ParentId, c.parent);
        EXPECT_EQ(cat.Level, c.level);
        EXPECT_EQ(cat.Flag, c.flag);
    }
}

TEST_F(CategoryFiles, SitesAreFoundRedirectsFollowedAndFilesReadOnFirstUse)
{
    // The blank line yields no entry, so four lines give three captions, in file order.
    Write("Categories77.txt", "Kunst|353|353|1\nGemälde|28009|353|2\n\nBücher|267|267|1\n");
    Write("Categories16.txt", "Same as 77\n");
    Write("Categories99.txt", "Same as ../../etc/passwd\n");
    Write("Categories5.txt", "Same as 4711\n");  // target missing
    Write("Other.txt", "Kunst|1|1|1\n");

    TCategoryListing listing(dir_.string());
    // 16, 77 and the empty element; the bad redirects are left out.
    ASSERT_EQ(listing.GetCount(), 3);
    EXPECT_FALSE(listing.ElementOf(77).Loaded());
    EXPECT_EQ(Captions(listing.GetListing(77)), (std::vector<std::string>{"Kunst [353]", "Gemälde [28009]", "Bücher [267]"}));
    EXPECT_TRUE(listing.ElementOf(77).Loaded());

    // The redirecting element keeps its own number and only borrows the list of 77.
    EXPECT_EQ(listing.ElementOf(16).SiteId(), 16);
    EXPECT_EQ(Captions(listing.GetListing(16)), Captions(listing.GetListing(77)));
    // Sites without a usable file give an empty list; they do not raise.
    EXPECT_TRUE(listing.GetListing(99).empty());
    EXPECT_TRUE(listing.GetListing(5).empty());
    EXPECT_TRUE(listing.GetListing(0).empty());

    EXPECT_EQ(listing.IdOfCaption(16, "Bücher [267]"), "267");
    // Captions compare exactly.
    EXPECT_EQ(listing.IdOfCaption(77, "bücher [267]"), "");
    // The bracketed id is part of the caption, so the bare name finds nothing.
    EXPECT_EQ(listing.IdOfCaption(77, "Bücher"), "");
    EXPECT_EQ(listing.IdOfCaption(12345, "Bücher [267]"), "");
}

TEST_F(CategoryFiles, AFileThatVanishesBeforeItsFirstUseRaises)
{
    Write("Categories77.txt", "Kunst|353|353|1\n");
    TCategoryListing listing(dir_.string());
    // The site is already known here, so the failure comes from the delayed read.
    fs::remove(dir_ / "Categories77.txt");
    EXPECT_THROW(listing.GetListing(77), Exception);
}

TEST_F(CategoryFiles, SubCategoriesAreTheDirectChildrenUpToTheNextMainCategory)
{
    // For "Kunst [353]", Öl is passed over because its parent is 28009, a grandchild's line.
    // Kaputt names 353 as parent but is not listed, since its level "?" reads as -1.
    Write("Categories77.txt",
          "Kunst|353|353|1\n"
          "Gemälde|28009|353|2\n"
          "Öl|1001|28009|3\n"
          "Skulpturen|553|353|2\n"
          "Kaputt|9|353|?\n"
          "Bücher|267|267|1\n"
          "Krimis|300|267|2\n"
          "Romane|301|267|2\n");
    TCategoryListing listing(dir_.string());
    TCategories categories(listing);
    EXPECT_EQ(categories.Selection(0).Paths().Count(), 0);

    struct Case {
        const char* main;
        std::vector<std::string> subs;
    } cases[] = {
        // A line with no level ends the walk like a category of a higher level.
        {"Kunst [353]", {"Gemälde [28009]", "Skulpturen [553]"}},
        {"Gemälde [28009]", {"Öl [1001]"}},
        // The last main category of the file takes the file's last line.
        {"Bücher [267]", {"Krimis [300]", "Romane [301]"}},
        {"Romane [301]", {}},
        {"Unbekannt [1]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main);
        TStringList result;
        // An entry present beforehand must survive: GetSubCategories appends, so a caller that
        // wants a fresh list clears it first.
        result.Add("schon da");
        categories.GetSubCategories(77, c.main, result);
        std::vector<std::string> expected{"schon da"};
        expected.insert(expected.end(), c.subs.begin(), c.subs.end());
        EXPECT_EQ(result.Lines(), expected);
    }
}

TEST(ShippedCategories, EverySiteListsMainCategoriesWithSubCategories)
{
    TCategoryListing listing(std::string(ZV_SOURCE_DIR) + "/data");
    TCategories categories(listing);
    for (int site : {77, 16, 193}) {
        SCOPED_TRACE(site);
        const auto& list = listing.GetListing(site);
        ASSERT_GE(list.size(), 30u);
        int mains = 0;
        for (const TCategory& c : list) {
            // A level of -1 would mark a line that ParseLine could not read fully, and such a line
            // would cut a subcategory walk short.
            EXPECT_GE(c.Level, 1) << c.Caption;
            if (c.Level == 1)
                ++mains;
        }
        EXPECT_GE(mains, 10);
        TStringList subs;
        categories.GetSubCategories(site, "Antiquitäten & Kunst [353]", subs);
        EXPECT_GT(subs.Count(), 0);
        EXPECT_EQ(listing.IdOfCaption(site, "Modellbau [22128]"), "22128");
    }
}
