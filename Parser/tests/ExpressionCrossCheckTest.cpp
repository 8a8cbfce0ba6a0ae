// The shipped expressions run over the fixture pages by our regular-expression layer and by
// Python's re module must give the same extractions: a pattern that only our layer accepts, or that
// it reads differently, fails here. The Python side also fails for a pattern that matches on no page.
#include "Parser/tests/ParserTestSupport.h"
#include "Shared/RegExpr.h"
#include "Shared/StringList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <vector>

using namespace zv::test;

namespace {

// Keeps each record on one line with its fields separable by tab. The backslash is doubled so that
// a real newline, written as backslash and n, stays distinct from those two characters in a page,
// which come out as two backslashes and n.
std::string Escape(const std::string& v)
{
    std::string out;
    for (char c : v) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The same walk as the Python script, through our own layer.
class Walk {
public:
    // Records in the order they were emitted. The test compares them with the script's output by
    // index, so moving an Emit call here means moving its counterpart there.
    std::vector<std::string> lines;
    // Per article block: the article number of the block and the one read from its link.
    std::vector<std::pair<std::string, std::string>> idsFromLinks;

    // Sets the marketplace and file name that Emit puts into each record, so Results and Detail
    // must be reached through here. A kind other than "results" is walked as a detail page.
    void Page(const TMarketPlaceParameter& mp, const std::string& file, const std::string& kind)
    {
        mp_ = &mp;
        file_ = file;
        const std::string page = zv::PageTextToUtf8(ReadFixture(file), mp.UsesUTF8);
        if (kind == "results")
            Results(page);
        else
            Detail(page);
    }

private:
    // Throws on a missing name, so a lost or misspelt expression ends the test instead of passing
    // as an empty extraction. An expression that exists but is empty is not missing; Extract and
    // Test handle that case.
    const TRegExpressionParam& P(const TRegExpressionsList& list, const std::string& name)
    {
        const TRegExpressionParam* p = list.FindParam(name);
        if (!p)
            throw Exception("missing " + name);
        return *p;
    }
    std::string Extract(const TRegExpressionsList& list, const std::string& name, const std::string& input)
    {
        const TRegExpressionParam& p = P(list, name);
        return p.RegExpression.empty() ? std::string() : TParserBase::ExtractByRegex(p.RegExpression, input, p.Subsitute);
    }
    // An empty expression counts as no match and is never run.
    bool Test(const TRegExpressionsList& list, const std::string& name, const std::string& input)
    {
        const TRegExpressionParam& p = P(list, name);
        return !p.RegExpression.empty() && ExecRegExpr(p.RegExpression, input);
    }
    void Emit(const std::string& place, const std::string& name, const std::string& value)
    {
        lines.push_back(IntToStr(mp_->id) + "\t" + file_ + "\t" + place + "\t" + name + "\t" + Escape(value));
    }

    // Narrows step by step: page, auction block, top hit if there is one, single article blocks,
    // then the fields inside each block.
    void Results(const std::string& page)
    {
        const TRegExpressionsList& ex = *mp_->SearchRegExpressions;
        // An error page of this parser type yields no records at all, so the script has to skip it
        // too or the line counts differ.
        if (mp_->ParserType == ptStandard && page.find("<title>Fehler</title>") != std::string::npos)
            return;
        Emit("page", "ResultsAvailable", Extract(ex, "ResultsAvailable", page));
        std::string text = Extract(ex, "AuctionBlock", page);
        Emit("page", "AuctionBlock", text);
        if (Test(ex, "TopHit", text)) {
            // From here on the article blocks are searched only in the narrowed text.
            text = Extract(ex, "TopHit", text);
            Emit("page", "TopHit", text);
        }
        TRegExpr blocks(P(ex, "ArticleBlock").RegExpression);
        // Modifier G is greediness in TRegExpr. With it off, a match stops at the first possible
        // end instead of running on to the end of the last article.
        blocks.SetModifierG(false);
        int k = 0;
        for (bool found = blocks.Exec(text); found; found = blocks.ExecNext(), ++k) {
            const std::string block = blocks.Match(0);
            const std::string place = "block" + IntToStr(k);
            for (const char* n : {"ArticleNumber", "CategoryNumber", "FullKey", "Description", "Picture", "Gallery",
                                  "BidCount", "Price", "Currency", "BuyNow", "BuyNowPrice", "Link", "TimeString"}) {
                // A marketplace may lack some of these expressions and then gets no record for
                // them. ArticleNumber, Link and TimeString are still required, because the code
                // below extracts them without asking.
                if (!ex.FindParam(n))
                    continue;
                // These two are recorded as present or not, in the spelling Python uses for its
                // booleans.
                if (std::string(n) == "Picture" || std::string(n) == "BuyNow")
                    Emit(place, n, Test(ex, n, block) ? "True" : "False");
                else
                    Emit(place, n, Extract(ex, n, block));
            }
            const std::string time = Extract(ex, "TimeString", block);
            // Run over the extracted time text, not the block, so digits elsewhere in the article
            // cannot be taken for an hour or a day.
            for (const char* n : {"Hour", "Min", "Sek", "Day"})
                Emit("time" + IntToStr(k), n, Extract(ex, n, time));
            // The marketplace's reading of an article number from a link, over the article's own link.
            const TRegExpressionParam& fromLink = *mp_->ArticleIDFromLink;
            const std::string id =
                TParserBase::ExtractByRegex(fromLink.RegExpression, Extract(ex, "Link", block), fromLink.Subsitute);
            Emit(place, "ArticleIDFromLink", id);
            idsFromLinks.push_back({Extract(ex, "ArticleNumber", block), id});
        }
    }

    // Works on two scopes: the first group of fields is read from the whole page, the second only
    // from the item block cut out of it.
    void Detail(const std::string& page)
    {
        const TRegExpressionsList& ex = *mp_->DetailRegExpressions;
        for (const char* n : {"ShippingAmount", "ShippingCurrency", "ShippingTo", "Description", "Stars", "ItemBlock"})
            Emit("page", n, Extract(ex, n, page));
        const std::string item = Extract(ex, "ItemBlock", page);
        for (const char* n : {"ArticleNumber", "PriceAmount", "PriceCurrency", "EndDate", "Bids", "Region", "FeedBack",
                              "PositiveFeedB", "MemberSince", "Question", "SellerName", "BuyNow", "BuyNowAmount"}) {
            if (std::string(n) == "BuyNow")
                Emit("item", n, Test(ex, n, item) ? "True" : "False");
            else
                Emit("item", n, Extract(ex, n, item));
        }
        if (ex.FindParam("NeverEnding"))
            Emit("item", "NeverEnding", Test(ex, "NeverEnding", item) ? "True" : "False");
        // Without a gallery expression the page ends here; with one, GalleryImage and
        // GalleryPreview must exist too, or P throws.
        if (!ex.FindParam("GalleryBlock"))
            return;
        const std::string gallery = Extract(ex, "GalleryBlock", page);
        Emit("gallery", "GalleryImage", Extract(ex, "GalleryImage", gallery));
        TRegExpr previews(P(ex, "GalleryPreview").RegExpression);
        previews.SetModifierG(false);
        int k = 0;
        for (bool found = previews.Exec(gallery); found; found = previews.ExecNext(), ++k)
            Emit("gallery", "GalleryPreview" + IntToStr(k), previews.Match(2) + "=" + previews.Match(1));
    }

    const TMarketPlaceParameter* mp_ = nullptr;
    std::string file_;
};

TEST(ExpressionCrossCheck, PythonReadsEveryShippedPatternAsWeDo)
{
    const std::string manifest = std::string(ZV_TEST_DATA_DIR) + "/fixtures.txt";
    // The encoding is set because Python would otherwise choose the one for a pipe from the
    // locale. Error output joins the same stream, so a traceback appears in the failure message; a
    // warning on a successful run would count as an extra line.
    const std::string command = "PYTHONIOENCODING=utf-8 python3 '" + std::string(ZV_SOURCE_DIR) + "/Parser/tests/check_expressions.py' '" +
                                ShippedXml() + "' '" + ZV_TEST_DATA_DIR + "' '" + manifest + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reads to the end before pclose, since a script with more output than the pipe holds would
    // otherwise not get to finish writing.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    TStringList python;
    python.SetText(output);

    Walk ours;
    TStringList manifestLines;
    manifestLines.LoadFromFile(manifest);
    for (const std::string& line : manifestLines.Lines()) {
        if (line.empty() || line[0] == '#')
            continue;
        TStringList fields;
        fields.SetDelimiter(' ');
        fields.SetDelimitedText(line);
        // The fields are marketplace number, kind and file; Page takes the file before the kind.
        ASSERT_EQ(fields.Count(), 3) << line;
        ours.Page(*Shipped().GetMarketplaceByID(StrToInt(fields[0])), fields[2], fields[1]);
    }
    const std::vector<std::string> theirs = python.Lines();
    // Fatal, because the loop below indexes both lists with one counter.
    ASSERT_EQ(ours.lines.size(), theirs.size());
    for (std::size_t i = 0; i < theirs.size(); ++i)
        EXPECT_EQ(ours.lines[i], theirs[i]);

    // Every marketplace reads from its links the number its pages give the article.
    ASSERT_FALSE(ours.idsFromLinks.empty());
    // Checks our own two readings against each other, which agreement with Python alone would not
    // prove.
    for (const auto& [number, fromLink] : ours.idsFromLinks)
        EXPECT_EQ(fromLink, number);
}

} // namespace
