#include "Shared/RegExpr.h"
#include "Shared/TextSearch.h"
#include "Shared/UnitLogging.h"

#include "Shared/StringList.h"

#include <gtest/gtest.h>

#include "testsupport/Pcre2Reference.h"

#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every match of the pattern over the input, one after the other, as the offsets of all its groups
// (-1 for a group that took no part).
using Matches = std::vector<std::vector<long>>;

Matches AllMatches(TRegExpr& rx, const std::string& input)
{
    Matches out;
    for (bool found = rx.Exec(input); found && out.size() < 100; found = rx.ExecNext()) {
        std::vector<long> groups;
        for (int n = 0; n <= rx.SubExprMatchCount(); ++n)
            groups.insert(groups.end(), {static_cast<long>(rx.MatchPos(n)), static_cast<long>(rx.MatchLen(n))});
        out.push_back(groups);
    }
    return out;
}

// The same read by the engine in its character form alone, the meaning of a pattern on UTF-8 text.
Matches AllMatchesByCharacters(const std::string& pattern, const std::string& input)
{
    Matches out;
    if (pcre2_code* code = CompileByCharacters(pattern)) {
        EngineMatches(code, input, 0, 100, 0, nullptr, out);
        pcre2_code_free(code);
    }
    return out;
}

} // namespace

TEST(RegExpr, DefaultAndSwitchedModifiers)
{
    struct Case {
        const char* pattern;
        const char* modifiers; // applied by ModifierStr; "" keeps the defaults
        const char* input;
        const char* match;     // nullptr: no match
    } cases[] = {
        // case matters by default, "i" folds
        {"abc", "", "xABCx", nullptr},
        {"abc", "i", "xABCx", "ABC"},
        {"(?i)abc", "", "xABCx", "ABC"},
        {"(?i)straße", "", "STRASSE STRAßE", "STRAßE"},
        {"ä", "i", "xÄx", "Ä"},
        // "." takes line breaks by default
        {"a.b", "", "a\nb", "a\nb"},
        {"a.b", "-s", "a\nb", nullptr},
        {"a.b", "-s", "a\rb", nullptr},
        {"a.b", "-s", "a-b", "a-b"},
        // "^" and "$" only at the ends of the input, even before a final line break
        {"^b", "", "a\nb", nullptr},
        {"a$", "", "a\nb", nullptr},
        {"b$", "", "a\nb\n", nullptr},
        {"^a.*b$", "", "a\nb", "a\nb"},
        {"^b", "m", "a\nb", "b"},
        {"a$", "m", "a\r\nb", "a"},
        // greedy by default, "g" off makes every quantifier lazy
        {"<.*>", "", "<a><b>", "<a><b>"},
        {"<.*>", "-g", "<a><b>", "<a>"},
        {"<.+?>", "", "<a><b>", "<a>"},
        {"(?-g)<.*>", "", "<a><b>", "<a>"},
        {"(?g)<.*>", "-g", "<a><b>", "<a><b>"},
        {"<(?-g:.*)>x", "", "<a><b>x", "<a><b>x"},
        {"a{2,3}", "-g", "aaaa", "aa"},
        {"<.*?>", "-g", "<a><b>", "<a>"},         // an explicit lazy mark stays lazy
        {"<.*?>x", "-g", "<a><b>x", "<a><b>x"},
        {"a*+a", "-g", "aaa", nullptr},            // possessive stays possessive
        {"(?g)<.*>", "", "<a><b>", "<a><b>"},
        {"a+(?-g)a+", "", "aaaa", "aaaa"},          // the switch acts from where it stands
        {"((?-g)a+)a+", "", "aaaa", "aaaa"},        // and ends with its group
        {"(?-g:a+)a+", "", "aaaa", "aaaa"},
        {"((?-g)<.*>)$", "", "<a><b>", "<a><b>"},
        {"(?-g)(<.+>)+", "", "<a><b>", "<a>"},
        {"\\x{41}", "-g", "A", "A"},              // braces of an escape are no quantifier
        {"\\x{41}+", "-g", "AAA", "A"},
        {"\\d{2,3}", "-g", "1234", "12"},        // a class escape takes no braces: a count follows it
        {"\\s{1,}x|\\w{2,}", "-g", "abc", "ab"},
        {"\\d{,a}|a+", "-g", "aa", "a"},          // nor does a brace that starts no count
        {"a{,2}", "-g", "a{,2}", "a{,2}"},          // not a counted quantifier: literal
        {"[*+?]+", "-g", "x*+?", "*"},
        {"(?#a*)b+", "-g", "bbb", "b"},
        {"(?x) a + # many a*\n b", "", "aaab", "aaab"},
        {"(?x-g) a + # many a*\n b", "", "aaab", "aaab"},
        // blanks are literal unless "x"
        {"a b", "", "ab a b", "a b"},
        {"a b # note", "x", "ab", "ab"},
        // "r" is accepted and changes nothing
        {"[а-я]+", "r", "xпривет", "привет"},
        {"(?r)a", "-r", "a", "a"},
        {"(?ir)A", "", "a", "a"},
        // option-like text inside a class or escaped stays as it is
        {"[(?g)]+", "", "x(?g)", "(?g)"},
        {"\\(\\?i\\)", "", "x(?i)", "(?i)"},
    };
    for (const Case& c : cases) {
        TRegExpr r(c.pattern);
        r.SetModifierStr(c.modifiers);
        const bool found = r.Exec(c.input);
        EXPECT_EQ(found, c.match != nullptr) << c.pattern << " /" << c.modifiers << " on " << testing::PrintToString(c.input);
        if (found && c.match) {
            EXPECT_EQ(r.Match(0), c.match) << c.pattern << " /" << c.modifiers;
        }
    }
}

TEST(RegExpr, ModifierStrRoundTripAndBadLetters)
{
    TRegExpr r("a");
    EXPECT_EQ(r.ModifierStr(), "rsg-imx");
    r.SetModifierStr("i-g");
    EXPECT_TRUE(r.ModifierI());
    EXPECT_FALSE(r.ModifierG());
    EXPECT_TRUE(r.ModifierS()) << "letters not named keep their state";
    EXPECT_EQ(r.ModifierStr(), "irs-gmx");
    EXPECT_THROW(r.SetModifierStr("q"), ERegExpr);
    EXPECT_TRUE(r.ModifierI()) << "a rejected string changes nothing";
}

TEST(RegExpr, SuccessiveMatchesAndGroups)
{
    TRegExpr r("(\\d+)(?:-(\\w))?");
    ASSERT_TRUE(r.Exec("a 12-x 7 345-y"));
    std::vector<std::string> all;
    std::vector<int> counts;
    do {
        all.push_back(r.Match(0) + "|" + r.Match(1) + "|" + r.Match(2));
        counts.push_back(r.SubExprMatchCount());
    } while (r.ExecNext());
    EXPECT_EQ(all, (std::vector<std::string>{"12-x|12|x", "7|7|", "345-y|345|y"}));
    EXPECT_EQ(counts, (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(r.SubExprMatchCount(), -1) << "after the last failed search";
    EXPECT_THROW(r.ExecNext(), ERegExpr);

    ASSERT_TRUE(r.Exec("xx 7 yy"));
    EXPECT_EQ(r.MatchPos(0), 3);
    EXPECT_EQ(r.MatchLen(0), 1);
    EXPECT_EQ(r.MatchPos(2), -1) << "a group that took no part";
    EXPECT_EQ(r.MatchLen(2), -1);
    EXPECT_EQ(r.Match(2), "");
    EXPECT_EQ(r.Match(9), "") << "beyond the groups";

    ASSERT_TRUE(r.ExecPos(4) == false);
    ASSERT_TRUE(r.ExecPos(3));
    EXPECT_FALSE(r.ExecPos(100));
    EXPECT_THROW(r.ExecPos(-1), ERegExpr);
}

TEST(RegExpr, EmptyMatchesAdvanceByOneCharacter)
{
    TRegExpr r("x*");
    ASSERT_TRUE(r.Exec("aäx"));
    std::vector<std::ptrdiff_t> positions;
    do
        positions.push_back(r.MatchPos(0));
    while (r.ExecNext());
    // 'ä' is two bytes: the empty match is not tried inside it.
    EXPECT_EQ(positions, (std::vector<std::ptrdiff_t>{0, 1, 3, 4}));
    EXPECT_EQ(ReplaceRegExpr("x*", "ab", "-"), "-a-b-");
}

TEST(RegExpr, InputInASingleByteEncodingMatchesByteByByte)
{
    // "Schöne" in Latin-1: not UTF-8, yet "." and lazy runs must cross the ö.
    const std::string latin1 = "<td>Sch\xF6ne Uhr</td>";
    TRegExpr r("<td>(.*?)</td>");
    ASSERT_TRUE(r.Exec(latin1));
    EXPECT_EQ(r.Match(1), "Sch\xF6ne Uhr");
    TRegExpr dot("h.n");
    EXPECT_TRUE(dot.Exec(latin1));
    // A pattern holding a Latin-1 byte works on Latin-1 input.
    TRegExpr byte("Sch\xF6ne");
    EXPECT_TRUE(byte.Exec(latin1));
    EXPECT_FALSE(byte.Exec("Schöne"));
}

TEST(RegExpr, InputTakenFromAnotherObjectKeepsItsEncoding)
{
    // The same text matches alike whether set directly or taken over: by characters when it is
    // UTF-8, byte by byte when it is not.
    const std::pair<std::string, std::string> cases[] = {{"<td>Schöne Uhr</td>", "ö"}, {"<td>Sch\xF6ne Uhr</td>", "\xF6"}};
    for (const auto& [text, middle] : cases) {
        TRegExpr carrier;
        carrier.SetInputString(text);
        TRegExpr dot("Sch(.)ne");
        dot.SetInputFrom(carrier);
        ASSERT_TRUE(dot.ExecPos(0)) << text;
        EXPECT_EQ(dot.Match(1), middle);
        EXPECT_EQ(dot.InputString(), text);
        EXPECT_FALSE(dot.ExecNext());
    }
    // A new input forgets the last match.
    TRegExpr r("U(h)r");
    ASSERT_TRUE(r.Exec("Uhr"));
    TRegExpr other;
    other.SetInputString("nichts");
    r.SetInputFrom(other);
    EXPECT_EQ(r.SubExprMatchCount(), -1);
    EXPECT_FALSE(r.ExecPos(0));
}

TEST(RegExpr, APieceOfALargerTextIsSearchedAsIfItWereTheWholeInput)
{
    // A parser searches each article block in place: what lies before or after the piece must not
    // count, exactly as when the piece was a copy of its own.
    const std::string page = "91 Std|<td>Sch\xF6ne</td>|ab";
    TRegExpr hours("(?<!\\d)(\\d++)\\s*+Std\\b");
    hours.SetInputView(std::string_view(page).substr(1, 5));
    ASSERT_TRUE(hours.ExecPos(0));
    EXPECT_EQ(hours.MatchPos(1), 0);
    EXPECT_EQ(hours.MatchView(1), "1");
    EXPECT_EQ(hours.MatchView(1).data(), page.data() + 1);  // not a copy

    TRegExpr end("b$");
    end.SetInputView(std::string_view(page).substr(page.size() - 2, 1));
    EXPECT_FALSE(end.ExecPos(0));

    // A piece not known to be UTF-8 is checked: this Latin-1 one is matched byte by byte.
    TRegExpr dot("Sch(.)ne");
    dot.SetInputView(std::string_view(page).substr(7, 15));
    ASSERT_TRUE(dot.ExecPos(0));
    EXPECT_EQ(dot.Match(1), "\xF6");

    // Another object takes the same piece over, still without a copy.
    TRegExpr next("</(td)>");
    next.SetInputFrom(dot);
    ASSERT_TRUE(next.ExecPos(0));
    EXPECT_EQ(next.MatchView(1).data(), page.data() + 19);

    // An empty piece of nothing is an empty input.
    TRegExpr empty("^$");
    empty.SetInputView(std::string_view());
    EXPECT_TRUE(empty.ExecPos(0));
}

TEST(RegExpr, Utf8SearchedByBytesFindsWhatTheCharactersFind)
{
    // Runs of "." and of negated classes are searched byte by byte in UTF-8 text when that cannot
    // change a match; anything that could take part of a character keeps to the character form.
    struct Case {
        const char* pattern;
        bool byBytes;
    } cases[] = {
        {"<tr class=\"single\".*?</tr>", true},
        {"<b>(.*)</b>", true},
        {"<a href=\"[^\"]*\" class=\"v\">(.*?)</a>", true},
        {"<td>[^<\\d]*([\\d.,']+)", true},
        {"<img [^>]*class=\"s\"", true},
        {"x(?:[^y]+|z)y", true},
        {"^[^;]*+;", true},
        {"a.*", true},
        {"a.*?", true},
        {"(?:ab|c[^<]*)<", true},
        {"<tr>[^<]*+(?:<(?!/tr>)[^<]*+)*+</tr>", true},  // a lookahead of ASCII after ASCII
        {"a(?=b|\\d)[^c]*c", true},
        {".*x", false},        // a match could start inside a character
        {"<td>.</td>", false}, // one character, not one byte
        {"a.", false},         // the same at the pattern's end
        {"a[^b]", false},
        {"<td>.{2}</td>", false},
        {"[^<]{3}", false},
        {"a.+?", false},       // would end after one byte
        {"a[^b]*[^c]*d", false},
        {"a(?:.x?)*b", false},
        {"a.*?\\B", false},
        {"ä.*ö", false},
        {"(?i)k.*", false},
        {"a(?=.)", false},
        {"a.*(?!$)", false},        // failing at the end, it would make the run give back a byte
        {"a[^b]*(?!c)[^d]*e", false}, // two runs with nothing between them that takes a character
        {"a(?=b)?c", false},
    };
    const std::string inputs[] = {
        "<tr class=\"single\">Ärmel 😀 für €</tr><tr class=\"single\">ü</tr>",
        "<b>Grüße</b> und <b>€</b>",
        "<a href=\"/ä\" class=\"v\">Blitzgerät</a>",
        "<td>ca. € 1.234,50</td><td>£7</td>",
        "<img alt=\"Öl\" class=\"s\">",
        "xäüy x€y xzy xy",
        "Schöne;Uhr;",
        "aä aéa a€ a😀x",
        "<td>ä</td><td>äö</td><td>ab</td><td>😀</td>",
        "kK\xE2\x84\xAA",
        "cäö<ab<",
        "<tr>ä<td>ö</td></tr><tr>😀</t</tr>",
        "a😀",
        "aä€e ab1é€c",
    };
    for (const Case& c : cases) {
        TRegExpr rx(c.pattern);
        EXPECT_EQ(rx.ReadsUtf8AsBytes(), c.byBytes) << c.pattern;
        for (const std::string& input : inputs)
            EXPECT_EQ(AllMatches(rx, input), AllMatchesByCharacters(c.pattern, input)) << c.pattern << " on " << input;
    }
}

TEST(RegExpr, SubstitutionTemplates)
{
    TRegExpr r("(\\w+)@(\\w+)\\.(\\w+)");
    ASSERT_TRUE(r.Exec("mail: anna@example.org!"));
    struct Case {
        const char* templ;
        const char* result;
    } cases[] = {
        {"$1 at $2", "anna at example"},
        {"$0", "anna@example.org"},
        {"$&", "anna@example.org"},
        {"${1}0", "anna0"},
        {"$10", "anna0"},          // one digit only
        {"${12}x", "x"},           // no such group
        {"$9|$", "|$"},
        {"\\$1 \\\\ $x", "$1 \\ $x"},
        {"${1", "${1"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.Substitute(c.templ), c.result) << c.templ;
}

TEST(RegExpr, ReplaceAndSplit)
{
    TRegExpr r("(\\d+)");
    EXPECT_EQ(r.Replace("a1b22c", "<$1>", true), "a<1>b<22>c");
    EXPECT_EQ(r.Replace("a1b22c", "<$1>", false), "a<$1>b<$1>c");
    EXPECT_EQ(r.Replace("abc", "#", true), "abc");
    EXPECT_EQ(r.Replace("", "#", true), "");

    // The whitespace between tags: blank, backslash, n, CR, LF; a tab is not among them.
    const std::string compact = ">[ \\\\n\r\n]+<";
    EXPECT_EQ(ReplaceRegExpr(compact, "<a> \r\n <b>\\n<c>x <d>\t<e>", "><"), "<a><b><c>x <d>\t<e>");

    TStringList pieces;
    TRegExpr sep("\\s*,\\s*");
    sep.Split("a , b,,c", pieces);
    EXPECT_EQ(pieces.Lines(), (std::vector<std::string>{"a", "b", "", "c"}));
    sep.Split("", pieces);
    EXPECT_EQ(pieces.Lines(), (std::vector<std::string>{""}));
}

TEST(RegExpr, BadPatternsRaiseWithTheReason)
{
    for (const char* bad : {"(abc", "[a", "a{2,1}", "*a", "a)", "\\", "(?<n>a)(?<n>b)"}) {
        TRegExpr r(bad);
        try {
            r.Exec("abc");
            ADD_FAILURE() << "no error for " << bad;
        } catch (const ERegExpr& e) {
            EXPECT_NE(e.Message().find(bad), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find("offset"), std::string::npos) << e.Message();
            EXPECT_STREQ(e.ClassName(), "ERegExpr");
        }
    }
    TRegExpr empty;
    EXPECT_THROW(empty.Exec("x"), ERegExpr);
    TRegExpr r("(");
    EXPECT_THROW(r.Compile(), ERegExpr);
    r.SetExpression("(a)");
    EXPECT_NO_THROW(r.Compile());
}

TEST(RegExpr, ChangingExpressionOrModifiersRecompiles)
{
    TRegExpr r("a+");
    ASSERT_TRUE(r.Exec("caaat"));
    EXPECT_EQ(r.Match(0), "aaa");
    r.SetModifierG(false);
    ASSERT_TRUE(r.Exec("caaat"));
    EXPECT_EQ(r.Match(0), "a");
    r.SetExpression("t");
    ASSERT_TRUE(r.Exec("caaat"));
    EXPECT_EQ(r.MatchPos(0), 4);
}

TEST(RegExpr, DistinctObjectsOnDistinctThreadsShareCompiledCode)
{
    const std::string page = [] {
        std::string s;
        for (int i = 0; i < 500; ++i)
            s += "<item id=\"" + std::to_string(i) + "\">x</item>";
        return s;
    }();
    std::vector<int> sums(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                TRegExpr r("<item id=\"(\\d+)\">");
                int sum = 0;
                if (r.Exec(page))
                    do
                        sum += std::stoi(r.Match(1));
                    while (r.ExecNext());
                sums[static_cast<std::size_t>(t)] = sum;
            }
        });
    for (auto& th : threads)
        th.join();
    for (int s : sums)
        EXPECT_EQ(s, 499 * 500 / 2);
}

TEST(RegExpr, LargeInputWithBacktrackingDoesNotFail)
{
    std::string page(500'000, 'a');
    page += "<end>";
    TRegExpr r("(a|b)*<end>");
    ASSERT_TRUE(r.Exec(page));
    EXPECT_EQ(r.MatchLen(0), static_cast<std::ptrdiff_t>(page.size()));
}

// A pattern that backtracks exponentially on a near miss ends at the match limit: no match, a
// logged line, and the object still works for the next input.
TEST(RegExpr, RunawaySearchEndsAtTheLimitAsNoMatchAndIsLogged)
{
    zv::SetLoggingSwitch(true);
    TLoggingThread queue;
    zv::SetLoggingThread(&queue);
    auto logging = std::make_unique<TLogging>(1, "", 0);

    TRegExpr r("^(a+)+$");
    EXPECT_FALSE(r.Exec(std::string(40, 'a') + "b"));
    EXPECT_TRUE(r.LimitHit());
    EXPECT_EQ(r.SubExprMatchCount(), -1);
    const std::vector<std::string> lines = queue.TakeMessages().Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("^(a+)+$"), std::string::npos) << lines[0];

    EXPECT_TRUE(r.Exec("aaa"));
    EXPECT_FALSE(r.LimitHit());
    EXPECT_FALSE(r.Exec("aab"));
    EXPECT_FALSE(r.LimitHit());

    // A limit of the caller's own applies to its object only.
    const std::string nearMiss = std::string(12, 'a') + "b";
    TRegExpr tight("^(a+)+$");
    tight.SetMatchLimit(100);
    EXPECT_FALSE(tight.Exec(nearMiss));
    EXPECT_TRUE(tight.LimitHit());
    TRegExpr normal("^(a+)+$");
    EXPECT_FALSE(normal.Exec(nearMiss));
    EXPECT_FALSE(normal.LimitHit());
    queue.TakeMessages();

    logging.reset();
    zv::SetLoggingThread(nullptr);
    zv::SetLoggingSwitch(false);
    FreeLogging();
}

// Runs a text-search test once in the AVX2 form (where the processor has it) and once in the
// portable form, which every processor runs.
class TextSearch : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { zv::SetWideSearch(GetParam()); }
    void TearDown() override { zv::SetWideSearch(true); }
};

INSTANTIATE_TEST_SUITE_P(Forms, TextSearch, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "Portable"; });

TEST_P(TextSearch, FindTextFindsWhatAPlainSearchFinds)
{
    // The wide form compares thirty-two places at a time: parts and texts around that width,
    // parts whose first and last characters recur often, and starts near the end.
    std::mt19937 random(7);
    const std::string alphabet = "ab<\x80\xFF";
    const auto text = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s += alphabet[random() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = round % 40 == 0 ? 0 : random() % 90;
        const std::string haystack = text(size);
        std::string part = text(1 + random() % 20);
        // Often a piece of the text itself, so that there is something to find.
        if (round % 2 && size > 0) {
            const std::size_t from = random() % size;
            part = haystack.substr(from, 1 + random() % (size - from));
        }
        const std::size_t from = random() % (size + 2);
        EXPECT_EQ(zv::FindText(haystack, from, part), std::string_view(haystack).find(part, from))
            << "from " << from << " part size " << part.size() << " text size " << size;
    }
    EXPECT_EQ(zv::FindText("abc", 3, ""), 3u);
    EXPECT_EQ(zv::FindText("abc", 4, ""), std::string_view::npos);
}

TEST_P(TextSearch, FirstNonAsciiAndUtf8Checks)
{
    // ASCII runs of every length around the 64 bytes the wide form takes at once, with one byte
    // beyond ASCII (or none) at every place.
    for (std::size_t size = 0; size < 140; ++size)
        for (std::size_t at = 0; at <= size; ++at) {
            std::string text(size, 'a');
            if (at < size)
                text[at] = '\xC3';
            for (std::size_t from = 0; from <= size; from += 7)
                ASSERT_EQ(zv::FirstNonAscii(text, from), at < from ? size : at) << size << " " << at << " " << from;
        }
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"Gr\xFC\xDF" "e", false},          // Latin-1
        {"\xC0\xAF", false},              // overlong
        {"\xE0\x9F\xBF", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xED\xA0\x80", false},         // a surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xC3", false},                  // cut short
        {"\xE2\x82", false},
        {"\x80", false},
    };
    for (const auto& c : cases) {
        // Far into a long ASCII run as well, where the wide form takes over.
        for (const std::string& text : {std::string(c.text), std::string(100, 'x') + c.text + std::string(70, 'y')})
            EXPECT_EQ(zv::IsValidUtf8(text), c.valid) << testing::PrintToString(text);
    }
}

TEST(RegExpr, TheLastMatchTellsHowItWasFound)
{
    // A fixed text, the shortest run and a fixed text is found by substring searches, everything
    // else by the engine's search. Patterns that look alike but are not of the first kind stay with
    // the engine.
    const struct {
        const char* pattern;
        const char* modifiers;
        const char* input;
        TRegExpr::Path path;
    } cases[] = {
        {"<tr class=\"single\".*</tr>", "-g", "x<tr class=\"single\">a</tr>", TRegExpr::Path::Span},
        {"<li>.*?</li>", "", "<li>a</li>", TRegExpr::Path::Span},
        {"<li>.*?</li>", "-s", "<li>a</li>", TRegExpr::Path::Engine},
        {"<li>.*?</li>", "i", "<li>a</li>", TRegExpr::Path::Engine},
        {"<li>.*</li>", "", "<li>a</li>", TRegExpr::Path::Engine},
        {"<li>.*?(</li>)", "", "<li>a</li>", TRegExpr::Path::Engine},
        {"<li>.+?</li>", "", "<li>a</li>", TRegExpr::Path::Engine},
        {"<td class=\"prc\">(\\d+)", "", "<td class=\"prc\">7", TRegExpr::Path::Engine},
    };
    for (const auto& c : cases) {
        TRegExpr rx(c.pattern);
        rx.SetModifierStr(c.modifiers);
        EXPECT_TRUE(rx.Exec(c.input)) << c.pattern;
        EXPECT_EQ(rx.LastPath(), c.path) << c.pattern << " /" << c.modifiers;
    }
}

TEST(RegExpr, AFixedTextAShortestRunAndAFixedTextFindWhatTheEngineFinds)
{
    // Such patterns are found by two substring searches; the engine's own reading of the same
    // pattern, written lazy where the object runs it with "g" off, is the reference. The last
    // rows look alike but are not of that form, and must still be read by the engine.
    struct Case {
        const char* pattern;
        const char* modifiers;
        const char* reference;
    } cases[] = {
        {"<tr class=\"single\".*</tr>", "-g", "<tr class=\"single\".*?</tr>"},
        {"<li>.*?</li>", "", "<li>.*?</li>"},
        {"a\\.b.*?c\\+d", "", "a\\.b.*?c\\+d"},
        {"aa.*?aa", "", "aa.*?aa"},
        {"<tr>.*</tr>", "", "<tr>.*</tr>"},         // greedy: the last end
        {"x.*?y", "-s", "(?-s)x.*?y"},               // "." stops at line breaks
        {"ab.*?cd", "i", "(?i)ab.*?cd"},
        {"ab.*?c{2}", "", "ab.*?c{2}"},
        {"ab.*?cd|x", "", "ab.*?cd|x"},
        {"ab.*?(cd)", "", "ab.*?(cd)"},
    };
    const std::string pieces[] = {"<tr class=\"single\"", "</tr>", "<tr>", "<li>", "</li>", "a", "aa", "a.b", "c+d",
                                  "cd", "cc", "AB", "CD", "x", "y", "\n", "ä", "😀", "<", "b"};
    std::mt19937 random(11);
    std::vector<std::string> inputs = {"", "aaaa", "aaa", "<tr class=\"single\"><tr class=\"single\">"};
    for (int n = 0; n < 400; ++n) {
        std::string input;
        for (std::size_t k = random() % 14; k > 0; --k)
            input += pieces[random() % std::size(pieces)];
        inputs.push_back(input);
    }
    for (const Case& c : cases) {
        TRegExpr rx(c.pattern);
        rx.SetModifierStr(c.modifiers);
        for (const std::string& input : inputs)
            EXPECT_EQ(AllMatches(rx, input), AllMatchesByCharacters(c.reference, input))
                << c.pattern << " (" << c.modifiers << ") on " << input;
    }
    // A page in a single-byte encoding is searched the same way.
    TRegExpr blocks("<tr class=\"single\".*</tr>");
    blocks.SetModifierG(false);
    const std::string page = "x<tr class=\"single\">\xC4rmel</tr>\xFC<tr class=\"single\">\xE4</tr>";
    EXPECT_EQ(AllMatches(blocks, page), (Matches{{1, 29}, {31, 25}}));
}

TEST(RegExpr, LongAndDeeplyNestedPatternsAreReadAtOnce)
{
    // Whether a pattern may search UTF-8 by bytes is worked out once for each of its items: a
    // parameter file's pattern of many optional items, or of repeated groups nested deep, once
    // took twice as long for each item more (hours for these) before its first search.
    std::string optional;
    for (int n = 0; n < 36; ++n)
        optional += "a?";
    optional += "b.*";
    std::string nested;
    for (int n = 0; n < 36; ++n)
        nested += "(?:a";
    nested += "b";
    for (int n = 0; n < 36; ++n)
        nested += ")*";
    nested += ".*";
    TRegExpr first(optional);
    EXPECT_TRUE(first.ReadsUtf8AsBytes());
    EXPECT_TRUE(first.Exec("xaab\xC3\xA4"));
    EXPECT_EQ(first.MatchLen(0), 5);
    TRegExpr second(nested);
    EXPECT_FALSE(second.ReadsUtf8AsBytes());
    EXPECT_TRUE(second.Exec("aab\xC3\xA4"));
    EXPECT_EQ(second.MatchLen(0), 5);
}

TEST(RegExpr, AClassThatOnlyLooksLikeItHoldsAPosixNameEndsAtItsFirstBracket)
{
    // "[[:a]" is a class of "[", ":" and "a": the ":]" further on ends no POSIX name, because a
    // "]" comes first. What follows the class is read as pattern, not skipped as part of it.
    TRegExpr lazy("[[:a](b+)(b*)c:]");
    lazy.SetModifierG(false);
    ASSERT_TRUE(lazy.Exec(":bbbc:]"));
    EXPECT_EQ(lazy.Match(1), "b");
    EXPECT_EQ(lazy.Match(2), "bb");
    // An alternative after such a class is one of the pattern's.
    TRegExpr alternative("abcd[[:x]|yz:]");
    EXPECT_TRUE(alternative.Exec("yz:]"));
    // A real POSIX name stays one item.
    TRegExpr posix("abcd[[:alpha:]|]e");
    EXPECT_TRUE(posix.Exec("abcd|e"));
}

