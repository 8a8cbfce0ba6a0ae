/*
 * Feeds texts to TSimpleXMLDocument and compares the resulting tree, the written text or the
 * raised exception with an expected value. Small trees are flattened to one string by Parsed and
 * Dump, while Nested, Elements, Attributes and Bytes build documents that sit exactly at a limit
 * or just past it. Other tests build a tree in code with CreateRoot and AddChild, save it and
 * partly load it again. Many expectations differ from what a full XML parser would give, so they
 * record the reader's own tolerant rules.
 */
#include "Shared/UnitSimpleXML.h"

#include "Shared/Streams.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A compact picture of a tree: name[attr=value,...]"text"(children...), texts trimmed.
std::string Dump(const TSimpleXMLNode& node)
{
    // Name, attributes, text and children are appended in a fixed order, and an absent part leaves
    // no brackets or quotes behind. A childless, textless element without attributes is therefore
    // just its name, as b in "r(a[x=1],b)".
    std::string out = node.GetName();
    if (node.AttributeCount() > 0) {
        out += '[';
        for (int i = 0; i < node.AttributeCount(); ++i) {
            if (i)
                out += ',';
            // An attribute that was read without an equals sign has an empty name, so it shows as
            // "=flag".
            out += node.Attribute(i).first + "=" + node.Attribute(i).second;
        }
        out += ']';
    }
    // Works on a copy, so trimming does not touch the node. Only blanks and line feeds go; tabs
    // stay visible in the dump.
    std::string text = node.GetText();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    while (!text.empty() && (text.front() == '\n' || text.front() == ' '))
        text.erase(0, 1);
    // Text made up of blanks and line feeds alone is empty by now and prints like no text at all,
    // so tests that care about such text must compare GetText directly.
    if (!text.empty())
        out += "\"" + text + "\"";
    if (node.HasChildNodes()) {
        out += '(';
        // Walks the children by First and NextSibling, so each dump also exercises the sibling
        // links.
        for (const TSimpleXMLNode* c = node.GetChildNodes().First(); c; c = c->NextSibling()) {
            if (c != node.GetChildNodes().First())
                out += ',';
            // Recurses once per level, which suits the shallow trees compared here but not the
            // 200,000-level ones below.
            out += Dump(*c);
        }
        out += ')';
    }
    return out;
}

// Returns a string instead of a node because the document, and with it the tree, is gone when the
// function ends.
std::string Parsed(const std::string& text)
{
    TSimpleXMLDocument doc;
    doc.LoadFromString(text, false);
    // The root is dereferenced even when the input has no tag. The case "just text" expects an
    // empty dump, so GetRoot must then still give a node, one with an empty name and no text.
    return Dump(*doc.GetRoot());
}

TEST(SimpleXMLReader, ReadsTheSubsetWithItsKnownLimits)
{
    struct Case {
        const char* what;
        std::string text;
        std::string tree;
    };
    const std::vector<Case> cases = {
        {"declaration and comment before the root are skipped",
         "<?xml version=\"1.0\"?>\n<!-- note -->\n<root><a>1</a><b x=\"2\">two</b></root>", "root(a\"1\",b[x=2]\"two\")"},
        {"an element inside a comment is read", "<r><!-- <b>x</b> --><c>y</c></r>", "r(b\"x\",c\"y\")"},
        {"a quoted attribute value keeps its blank", "<r><a v=\"two words\">t</a></r>", "r(a[v=two words]\"t\")"},
        {"an unquoted blank still separates", "<r><a v=two words>t</a></r>", "r(a[v=two,=words]\"t\")"},
        {"empty-element tags, with and without blank", "<r><a x=\"1\" /><b/></r>", "r(a[x=1],b)"},
        {"a slash inside the value makes a start tag", "<r><a href=\"http://x\"/><b>t</b></r>",
         "r(a[href=http://x/](b\"t\"))"},
        {"text beside child elements is dropped", "<r><a>text<b>1</b>more</a></r>", "r(a(b\"1\"))"},
        {"single quotes and tokens without equals sign stay", "<r a='x' flag><c/></r>", "r[a='x',=flag](c)"},
        {"a mismatched end tag sets no text", "<r><a>x</b><c>y</c></r>", "r(a,c\"y\")"},
        {"anything after the root's end is ignored", "<r><a>1</a></r><z>2</z>", "r(a\"1\")"},
        {"a root without children keeps its text", "<r>only</r>", "r\"only\""},
        {"CR LF and CR become line feeds", "<r><a>1\r\n2\r3</a></r>", "r(a\"1\n2\n3\")"},
        {"no tag at all", "just text", ""},
    };
    for (const auto& c : cases) {
        // Adds the row's description to any failure message, since all rows share one expectation
        // line.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parsed(c.text), c.tree);
    }
}

// Runs every sample through element text and through a quoted attribute value, as both must decode
// alike. Decoding in repeated passes would fail here: "&amp;lt;" would first turn into "&lt;" and
// then into "<".
TEST(SimpleXMLReader, DecodesEachEntityOnce)
{
    struct Case {
        std::string raw;
        std::string text;
    };
    // The numeric row mixes notations for the same characters: decimal 228 and hex E4 are both
    // "ä", and 128512 is hex 1F600, a character that needs four bytes in UTF-8. A capital X is
    // accepted as well as a small one.
    const std::vector<Case> cases = {
        {"&amp;&apos;&lt;&gt;&quot;", "&'<>\""},
        {"&Auml;&Ouml;&Uuml;&auml;&ouml;&uuml;&szlig;", "ÄÖÜäöüß"},
        // An encoded ampersand stays an ampersand: "&amp;lt;" is the text "&lt;", not "<".
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        // Numeric references, decimal and hex, as UTF-8; an escaped one is text.
        {"&#39;&#228;&#xE4;&#X20AC;&#128512;", "'ää€\U0001F600"},
        {"&amp;#39;", "&#39;"},
        // References to what no XML text may hold, and unknown or broken entities, stay as they are.
        {"&#0;&#8;&#xD800;&#x110000;&#xFFFE;&#;&#x;&#65", "&#0;&#8;&#xD800;&#x110000;&#xFFFE;&#;&#x;&#65"},
        {"&nbsp;&amp", "&nbsp;&amp"},
    };
    for (const auto& c : cases) {
        TSimpleXMLDocument doc;
        // The sample is placed twice in one document. A reference without its semicolon is
        // followed by "<" in the text and by a quote in the value, so neither may be swallowed
        // while looking for the end.
        doc.LoadFromString("<r><a>" + c.raw + "</a><b v=\"" + c.raw + "\"/></r>", false);
        EXPECT_EQ(doc.GetRoot()->GetChildText("a"), c.text) << c.raw;
        EXPECT_EQ(doc.GetRoot()->FindChild("b")->GetAttribute("v"), c.text) << c.raw;
    }
}

// The entity inside the section must survive as five characters, although the same "&amp;" in
// plain text would be decoded to one.
TEST(SimpleXMLReader, CDataContentIsTakenLiterally)
{
    TSimpleXMLDocument doc;
    doc.LoadFromString("<r><a><![CDATA[x &amp; y]]></a></r>", false);
    EXPECT_EQ(doc.GetRoot()->GetChildText("a"), "x &amp; y");
}

// The input stops after the attribute, before any ">", so the reader runs out of text inside a tag
// and must raise instead of accepting a half-read element.
TEST(SimpleXMLReader, StartTagWithoutEndRaisesARangeError)
{
    TSimpleXMLDocument doc;
    EXPECT_THROW(doc.LoadFromString("<r><a x=\"1\"", false), ERangeError);
}

// Wraps `innermost` in `depth` open elements. Nested(2, "x") gives <e><e>x</e></e>; an element
// passed as `innermost` sits one level deeper, at depth + 1.
std::string Nested(int depth, const std::string& innermost)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    text += innermost;
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

TEST(SimpleXMLReader, NestingBeyondTheLimitRaisesARangeError)
{
    // Taken from the parser itself, so the cases move along when the limit is changed.
    constexpr int limit = TSimplestXMLParser::MaxDepth;
    struct Case {
        const char* what;
        std::string text;
        bool raises;
    };
    // An empty element counts as a level of its own. With limit - 1 wrappers <f/> stands exactly
    // at the limit and is read; with limit wrappers it stands one below and raises, although the
    // number of open <e> tags alone would still be allowed.
    const std::vector<Case> cases = {
        {"start tags down to the limit", Nested(limit, "x"), false},
        {"an empty element at the limit", Nested(limit - 1, "<f/>"), false},
        {"one start tag too many", Nested(limit + 1, "x"), true},
        {"one empty element too deep", Nested(limit, "<f/>"), true},
        // The document that used to exhaust the stack when its tree was freed.
        {"200,000 levels", Nested(200000, ""), true},
        // Elements closed again do not count: depth is what is open at once.
        {"many siblings", "<r>" + [] {
             std::string s;
             for (int i = 0; i < 2 * limit; ++i)
                 s += "<a><b/></a>";
             return s;
         }() + "</r>",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSimpleXMLDocument doc;
        if (c.raises)
            EXPECT_THROW(doc.LoadFromString(c.text, false), ERangeError);
        else
            EXPECT_NO_THROW(doc.LoadFromString(c.text, false));
    }

    TSimpleXMLDocument doc;
    doc.LoadFromString(Nested(limit, "deepest"), false);
    const TSimpleXMLNode* node = doc.GetRoot();
    // The root is level 1, so limit - 1 steps down reach the innermost element. Finding its text
    // there shows that no level was dropped or merged on the way.
    for (int level = 1; level < limit; ++level)
        node = node->GetChildNodes().First();
    EXPECT_EQ(node->GetText(), "deepest");
}

// A tree built in code has no depth limit; freeing, clearing and writing it must not recurse.
TEST(SimpleXMLDocument, DeepTreeIsWrittenClearedAndFreedWithoutRecursion)
{
    constexpr int depth = 200000;
    // Creates `depth` nodes in one chain: the root and depth - 1 descendants. CreateRoot replaces
    // whatever root the document had, so the helper can be run again on a used document.
    auto build = [](TSimpleXMLDocument& doc) {
        TSimpleXMLNode* node = doc.CreateRoot("e");
        for (int i = 1; i < depth; ++i)
            node = node->AddChild("e");
        node->SetText("x");
    };
    {
        TSimpleXMLDocument doc;
        build(doc);
        const std::string& text = doc.SaveToString();
        // The expected text is built with plain loops. Each tag takes a line, and the text of the
        // innermost element takes one between the last start tag and the first end tag.
        EXPECT_EQ(text, [] {
            std::string s;
            for (int i = 0; i < depth; ++i)
                s += "<e>\n";
            s += "x\n";
            for (int i = 0; i < depth; ++i)
                s += "</e>\n";
            return s;
        }());
        // Frees the chain below the root while the root itself stays, which is why it can be asked
        // for children right after.
        doc.Clear();
        EXPECT_FALSE(doc.GetRoot()->HasChildNodes());
        build(doc);
        doc.CreateRoot("other"); // frees the old tree
    }
    TSimpleXMLDocument doc;
    build(doc);
} // and the destructor frees the last one

// The list is filled with five nodes, cleared and refilled with three. A sibling position
// remembered from before the clearing would end the walk early or run past b2.
TEST(SimpleXMLNode, SiblingWalkFollowsTheListAcrossClearAndRefill)
{
    TSimpleXMLDocument doc;
    TSimpleXMLNode* root = doc.CreateRoot("r");
    for (int i = 0; i < 5; ++i)
        root->AddChild("a" + std::to_string(i));
    root->GetChildNodes().Clear();
    for (int i = 0; i < 3; ++i)
        root->AddChild("b" + std::to_string(i));
    std::string names;
    for (const TSimpleXMLNode* c = root->GetChildNodes().First(); c; c = c->NextSibling())
        names += c->GetName() + ",";
    EXPECT_EQ(names, "b0,b1,b2,");
    // A node of another list at the same position is no member of this one.
    TSimpleXMLDocument another;
    // `foreign` is the first child of its own parent. A lookup that trusted the position alone
    // would take it for b0 and return b1.
    TSimpleXMLNode* foreign = another.CreateRoot("x")->AddChild("y");
    EXPECT_EQ(root->GetChildNodes().After(foreign), nullptr);
    EXPECT_EQ(root->GetChildNodes().After(nullptr), nullptr);
}

// The second document differs in root name, attribute and child, so any remains of the first tree
// would show in the dump.
TEST(SimpleXMLReader, LoadingAgainReplacesTheTree)
{
    TSimpleXMLDocument doc;
    doc.LoadFromString("<r><a>1</a></r>", false);
    doc.LoadFromString("<s x=\"1\"><b>2</b></s>", false);
    EXPECT_EQ(Dump(*doc.GetRoot()), "s[x=1](b\"2\")");
}

// With true as second argument the load decodes as well and reports whether that worked; with
// false the bytes stay as given until DecodeUtf8 is called.
TEST(SimpleXMLReader, Utf8DecodingFailsOnBrokenInputAndKeepsTheText)
{
    TSimpleXMLDocument doc;
    EXPECT_TRUE(doc.LoadFromString("<r><a>Grüße</a></r>", true));
    EXPECT_EQ(doc.GetRoot()->GetChildText("a"), "Grüße");
    // The byte FF occurs in no valid UTF-8 sequence, so decoding has to fail. The text must then
    // be the same as before the attempt, including the line feed that loading put at its end.
    doc.LoadFromString("<r><a>x\xff</a></r>", false);
    EXPECT_FALSE(doc.DecodeUtf8());
    EXPECT_EQ(doc.GetText(), "<r><a>x\xff</a></r>\n");
}

// The sample holds a repeated attribute, a repeated child name and one capital name, to show which
// match wins. Lookups by name take the first one, and a different case finds nothing.
TEST(SimpleXMLNode, LookupsAreExactAndCaseSensitive)
{
    TSimpleXMLDocument doc;
    doc.LoadFromString("<r><a v=\"1\" v=\"2\">x</a><a>y</a><B/></r>", false);
    TSimpleXMLNode* root = doc.GetRoot();
    TSimpleXMLNode* a = root->FindChild("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(root->FindChild("A"), nullptr);
    EXPECT_EQ(root->FindChild("b"), nullptr);
    EXPECT_EQ(root->GetChildText("a"), "x");
    // A missing child is reported in different ways: FindChild gives null, GetChildText raises. A
    // caller that treats the child as optional needs FindChild.
    EXPECT_THROW(root->GetChildText("A"), Exception);
    EXPECT_EQ(a->GetAttribute("v"), "1");
    EXPECT_EQ(a->GetAttribute("V"), std::nullopt);
    // Only the first of the two "v" attributes is changed. The second keeps "2" and stays
    // reachable by index alone.
    a->SetAttribute("v", "3");
    EXPECT_EQ(a->GetAttribute("v"), "3");
    EXPECT_EQ(a->Attribute(1).second, "2");
    EXPECT_THROW(a->Attribute(2), EListError);

    const TSimpleXMLNodeList& list = root->GetChildNodes();
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetNode(1)->GetText(), "y");
    EXPECT_EQ(list.GetNode("B"), list.GetNode(2));
    EXPECT_EQ(list.GetNode("missing"), nullptr);
    EXPECT_THROW(list.GetNode(3), EListError);
    EXPECT_EQ(a->NextSibling(), list.GetNode(1));
    EXPECT_EQ(list.GetNode(2)->NextSibling(), nullptr);
    // The root belongs to no child list, so it has no next sibling.
    EXPECT_EQ(root->NextSibling(), nullptr);
    EXPECT_EQ(a->GetParent(), root);
}

// Clear empties the document but keeps the root with its name and attributes, so a caller can
// refill it without calling CreateRoot again.
TEST(SimpleXMLDocument, CreateRootAndClear)
{
    TSimpleXMLDocument doc;
    TSimpleXMLNode* root = doc.CreateRoot("TASKS");
    root->SetAttribute("v", "1");
    root->AddChild("TASK");
    doc.Clear();
    EXPECT_EQ(doc.GetRoot()->GetName(), "TASKS");
    EXPECT_EQ(doc.GetRoot()->GetAttribute("v"), "1");
    EXPECT_FALSE(doc.GetRoot()->HasChildNodes());
}

TEST(SimpleXMLWriter, WritesOneLinePerTagAndText)
{
    TSimpleXMLDocument doc;
    // The blanks around the name do not reach the output, which starts with "<root".
    TSimpleXMLNode* root = doc.CreateRoot(" root ");
    root->SetAttribute("a", "1");
    root->AddChild("child")->SetText("text");
    root->AddChild("empty");
    // An element without text still gets its text line, here an empty one, so "empty" takes three
    // lines. Elements with children, like root, get no such line.
    EXPECT_EQ(doc.SaveToString(), "<root a=\"1\">\n<child>\ntext\n</child>\n<empty>\n\n</empty>\n</root>\n");
}

TEST(SimpleXMLWriter, EveryWrittenTextAndValueReadsBack)
{
    // Picked to upset a writer that escapes too little or twice: markup characters, text that
    // already looks like an entity, a CDATA section as plain text, a lone slash and the empty
    // string.
    const std::vector<std::string> texts = {
        "a < b", "x && y", "R&D", "\"quoted\"", "it's", "3 > 2", "&lt; stays literal", "&amp;",
        "Größe Äpfel Übel ß", "<tag>not a tag</tag>", "<![CDATA[x]]>", "line one\nline two", "/", "",
    };
    TSimpleXMLDocument doc;
    TSimpleXMLNode* root = doc.CreateRoot("r");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        TSimpleXMLNode* n = root->AddChild("t" + std::to_string(i));
        n->SetText(texts[i]);
        // The same string goes into text and attribute, because a quote or slash can end a value
        // early while it does no harm in text.
        n->SetAttribute("v", texts[i]);
    }
    const std::string written = doc.SaveToString();

    TSimpleXMLDocument back;
    back.LoadFromString(written, true);
    // Asserts instead of expecting, since the loop below would fetch missing nodes if markup in a
    // text had changed the number of children.
    ASSERT_EQ(back.GetRoot()->GetChildNodes().Count(), static_cast<int>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const TSimpleXMLNode* n = back.GetRoot()->GetChildNodes().GetNode(static_cast<int>(i));
        SCOPED_TRACE(texts[i]);
        // The writer puts the text on a line of its own.
        EXPECT_EQ(n->GetText(), "\n" + texts[i] + "\n");
        // Values get no added line feeds and must match exactly, even the one with a line break
        // inside.
        EXPECT_EQ(n->GetAttribute("v"), texts[i]);
    }
    EXPECT_EQ(back.SaveToString(), [&] {
        // Reading and writing again only adds the line feeds around each text.
        TSimpleXMLDocument again;
        again.LoadFromString(written, false);
        return again.SaveToString();
    }());
}

// The old content is longer than the new one, so writing over it without truncating would leave
// its tail behind.
TEST(SimpleXMLWriter, SaveToFileReplacesTheFileAndRemembersItsName)
{
    zv::test::ScratchDir scratch;
    const fs::path& dir = scratch.Dir();
    const fs::path file = scratch.WriteFile("Remindlist.xml", "old content that is longer than the new one");

    TSimpleXMLDocument doc;
    doc.CreateRoot("REMIND")->AddChild("A")->SetText("1 & 2");
    doc.SaveToFile(file.string());
    EXPECT_EQ(doc.GetFileName(), file.string());
    doc.GetRoot()->AddChild("B");
    // Without an argument the name from the previous save is used again, now with the second child
    // in the tree.
    doc.SaveToFile();

    EXPECT_EQ(zv::test::ReadWholeFile(file), "<REMIND>\n<A>\n1 &amp; 2\n</A>\n<B>\n\n</B>\n</REMIND>\n");
    // Exactly one directory entry may remain, so a save leaves no temporary or backup file beside
    // the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_THROW(doc.SaveToFile((dir / "missing" / "x.xml").string()), EFCreateError);
}

// Position 4 lies just behind "skip", and "head:" leaves the output at position 5. Loading must
// not rewind to the start, and saving must not overwrite what precedes it.
TEST(SimpleXMLDocument, StreamsAreReadFromTheirPositionAndWrittenAtIt)
{
    TStringStream in("skip<r><a>&lt;1&gt;</a></r>");
    in.SetPosition(4);
    TSimpleXMLDocument doc;
    EXPECT_TRUE(doc.LoadFromStream(in, true));
    EXPECT_EQ(doc.GetRoot()->GetChildText("a"), "<1>");

    TMemoryStream out;
    out.WriteString("head:");
    doc.SaveToStream(out);
    EXPECT_EQ(out.DataString(), "head:<r>\n<a>\n&lt;1&gt;\n</a>\n</r>\n");
}

// Runs through all 256 values of the byte, so a newly accepted code cannot slip in unnoticed.
TEST(XMLParserResult, OnlyCodesOneAndNineAreSuccess)
{
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(TXMLParserResult::IsOK(static_cast<std::uint8_t>(code)), code == 1 || code == 9) << code;
}

} // namespace

// ---- limits of the document kinds

// `piece` `count` times, by doubling: the documents below run to megabytes.
std::string Repeated(const std::string& piece, std::size_t count)
{
    std::string out;
    out.reserve(piece.size() * count);
    out = piece;
    // Doubles while the result still fits, then appends the missing part from its own start. For
    // "ab" five times the target is 10: the size goes 2, 4, 8, and two more characters complete
    // it.
    while (out.size() * 2 <= piece.size() * count)
        out += out;
    out.append(out, 0, piece.size() * count - out.size());
    // A count of 0 needs this check because `out` started with one piece. Attributes relies on it
    // when its count is a multiple of 1000.
    return count == 0 ? std::string() : out;
}

// `count` empty elements in a root, the root counting as the first.
std::string Elements(std::size_t count)
{
    // The count must be at least 1. Each further element adds four bytes to the seven of the
    // root's tags.
    return "<r>" + Repeated("<a/>", count - 1) + "</r>";
}

// A root with `count` attributes, spread over tags of 1000 each and one with the rest.
std::string Attributes(std::size_t count)
{
    const std::string full = "<a" + Repeated(" x=1", 1000) + "/>";
    // For 2500 this gives two full tags and one with 500 attributes. For 2000 the last tag is a
    // bare <a/>, which adds an element but no attribute.
    return "<r>" + Repeated(full, count / 1000) + "<a" + Repeated(" x=1", count % 1000) + "/></r>";
}

// A document of exactly `bytes` bytes: one element of filler text.
std::string Bytes(std::size_t bytes)
{
    // The two root tags take 7 bytes, so the smallest possible size is 7.
    return "<r>" + std::string(bytes - 7, 'x') + "</r>";
}

TEST(SimpleXMLReader, EveryDocumentKindIsReadUpToItsLimitsAndRefusedBeyond)
{
    const std::pair<TXMLDocumentKind, const char*> kinds[] = {
        {TXMLDocumentKind::General, "general"},
        {TXMLDocumentKind::UpdateInfo, "update information"},
        {TXMLDocumentKind::TaskList, "task list"},
        {TXMLDocumentKind::ApiAnswer, "API answer"},
        {TXMLDocumentKind::WatchList, "watch list"},
        {TXMLDocumentKind::ParameterFile, "parameter file"},
        {TXMLDocumentKind::ProductFile, "product file"},
    };
    // The element and attribute counts lie within the byte limit, so each dimension is met alone.
    struct Dimension {
        const char* what;
        std::size_t (*limit)(const TSimpleXMLLimits&);
        std::string (*document)(std::size_t);
    };
    const Dimension dimensions[] = {
        {"bytes", [](const TSimpleXMLLimits& l) { return l.MaxBytes; }, Bytes},
        {"elements", [](const TSimpleXMLLimits& l) { return l.MaxNodes; }, Elements},
        {"attributes", [](const TSimpleXMLLimits& l) { return l.MaxAttributes; }, Attributes},
    };
    for (const auto& [kind, kindName] : kinds) {
        const TSimpleXMLLimits limits = XMLLimits(kind);
        // A kind read from the network may not allow more than the download cap, which bounds every
        // answer anyway; the watch list is the program's own local file, as large as its list allows.
        if (kind != TXMLDocumentKind::WatchList)
            EXPECT_LE(limits.MaxBytes, XMLLimits(TXMLDocumentKind::General).MaxBytes);
        for (const Dimension& d : dimensions) {
            SCOPED_TRACE(std::string(kindName) + ", " + d.what);
            const std::size_t limit = d.limit(limits);
            TSimpleXMLDocument doc(kind);
            const std::string atLimit = d.document(limit);
            // If the document were too long already, the byte limit would refuse it and the count
            // under test would never be reached.
            ASSERT_LE(atLimit.size(), limits.MaxBytes);
            EXPECT_NO_THROW(doc.LoadFromString(atLimit, false));
            EXPECT_EQ(doc.GetRoot()->GetName(), "r");

            const std::string beyond = d.document(limit + 1);
            // Uses the document that has just been filled, so the check after it also covers the
            // tree of the earlier, successful load.
            EXPECT_THROW(doc.LoadFromString(beyond, false), ESimpleXMLError);
            // Nothing of the refused document stays behind.
            EXPECT_FALSE(doc.GetRoot()->HasChildNodes());
        }
        // A stream is measured before it is read.
        TStringStream stream(Bytes(limits.MaxBytes + 1));
        TSimpleXMLDocument doc(kind);
        EXPECT_THROW(doc.LoadFromStream(stream, false), ESimpleXMLError);
        // The position has not moved, so the size was checked without consuming any of the stream.
        EXPECT_EQ(stream.Position(), 0);
    }
}

// The documents that cost gigabytes before: the refusal comes at the limit, whatever follows.
TEST(SimpleXMLReader, HostileDocumentsAreRefusedWithTheReadersOwnError)
{
    const TSimpleXMLLimits general = XMLLimits(TXMLDocumentKind::General);
    struct Case {
        const char* what;
        std::string text;
    };
    const std::string oneTag = "<r" + Repeated(" a", general.MaxAttributes + 1) + "/>";
    // The first row stays within the byte limit: n elements take 4n + 3 bytes, and n is (MaxBytes
    // - 7) / 4. Its refusal must therefore come from the element count.
    const std::vector<Case> cases = {
        {"empty elements filling the download cap", Elements((general.MaxBytes - 7) / 4)},
        {"all attributes in one tag", oneTag},
        {"one more byte than the cap", Bytes(general.MaxBytes + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSimpleXMLDocument doc;
        // Catches by hand because the exception object itself is examined: its class name, and
        // that handlers for the general Exception receive it too.
        try {
            doc.LoadFromString(c.text, false);
            ADD_FAILURE() << "read";
        } catch (const ESimpleXMLError& e) {
            EXPECT_STREQ(e.ClassName(), "ESimpleXMLError");
            EXPECT_NE(dynamic_cast<const Exception*>(&e), nullptr);
        }
    }
}
