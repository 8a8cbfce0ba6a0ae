/*
 * Turns XML text into a tree of nodes and writes such a tree back as text. Loading checks the
 * length, normalizes line ends, decodes UTF-8 if asked, then scans tag by tag, adding nodes below
 * a current element. Saving walks the tree with its own stack into the document's held text,
 * checks it against the limits and hands it on. Both directions share that held text, so a save
 * overwrites what was loaded. Nodes own their children and know their parent and their place in
 * its list, on which the step to the next sibling depends.
 */
#include "Shared/UnitSimpleXML.h"

#include "Shared/Streams.h"
#include "Shared/SysUtils.h"
#include "Shared/TextSearch.h"
#include "Shared/UnitFileUtils.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <langinfo.h>

namespace {

// The held text always has the form of lines each ended by a line feed: CR LF and CR become LF, and
// a last line without one gets it. One pass, one copy.
std::string NormalizedLines(const std::string& text)
{
    std::string result;
    // No input grows by more than the final line feed: CR LF shrinks and a lone CR is swapped one
    // for one. "a\r\nb\rc" becomes "a\nb\nc\n".
    result.reserve(text.size() + 1);
    std::size_t from = 0;
    for (;;) {
        const std::size_t cr = text.find('\r', from);
        if (cr == std::string::npos) {
            result.append(text, from, std::string::npos);
            break;
        }
        result.append(text, from, cr - from);
        result += '\n';
        // For "a\r\nb" `from` becomes 3, for "a\rb" it becomes 2. After a CR at the very end it
        // equals the size, which find and append both accept, so the next round adds nothing and
        // stops.
        from = cr + 1 < text.size() && text[cr + 1] == '\n' ? cr + 2 : cr + 1;
    }
    if (!result.empty() && result.back() != '\n')
        result += '\n';
    return result;
}

bool IsBlankOrControl(char c)
{
    // Without the cast, bytes from 0x80 on would be negative where char is signed, and the parts
    // of UTF-8 letters would count as blanks.
    return static_cast<unsigned char>(c) <= ' ';
}

// The result points into the caller's text and must not outlive it. A text of blanks alone gives
// an empty view.
std::string_view TrimView(std::string_view s)
{
    while (!s.empty() && IsBlankOrControl(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlankOrControl(s.back()))
        s.remove_suffix(1);
    return s;
}

void WriteStartTag(const TSimpleXMLNode& node, std::string& out)
{
    out += '<';
    out += Trim(node.GetName());
    for (int i = 0; i < node.AttributeCount(); ++i) {
        const auto& [attrName, value] = node.Attribute(i);
        out += ' ';
        out += attrName;
        out += "=\"";
        // The escaped quote cannot end the value early: a"b is written as a&quot;b, and the reader
        // strips the real quotes before it decodes this one.
        out += zv::XMLEscape(value);
        out += '"';
    }
    out += ">\n";
}

void WriteEndTag(const TSimpleXMLNode& node, std::string& out)
{
    out += "</";
    out += Trim(node.GetName());
    out += ">\n";
}

// Writes the node and everything below it. A tree built in code can be of any depth, so the walk
// keeps its own stack of open elements instead of recursing.
void WriteNode(const TSimpleXMLNode& top, std::string& out, std::size_t& nodes, std::size_t& attributes)
{
    // Holds the elements whose start tag is written and whose end tag is still due, the innermost
    // last.
    std::vector<const TSimpleXMLNode*> open;
    const TSimpleXMLNode* node = &top;
    for (;;) {
        ++nodes;
        attributes += static_cast<std::size_t>(node->AttributeCount());
        WriteStartTag(*node, out);
        if (node->HasChildNodes()) {
            open.push_back(node);
            node = node->GetChildNodes().First();
            continue;
        }
        out += zv::XMLEscape(node->GetText());
        out += '\n';
        WriteEndTag(*node, out);
        // Close the elements whose last child this was, then go on with the next sibling.
        const TSimpleXMLNode* next = nullptr;
        // For a with the children b and c: after b the sibling c is found at once; after c there
        // is none, so a is popped and closed. When the stack is empty the walk ends without asking
        // for siblings of `top`, so it never leaves the subtree.
        while (!open.empty()) {
            next = node->NextSibling();
            if (next)
                break;
            node = open.back();
            open.pop_back();
            WriteEndTag(*node, out);
        }
        if (!next)
            return;
        node = next;
    }
}

} // namespace

namespace zv {

// Works on the source character by character, so the ampersand of an entity just written is not
// escaped again: "<&" becomes "&lt;&amp;". The single quote stays, as attribute values are written
// in double quotes.
std::string XMLEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string XMLDecodeEntities(std::string_view text)
{
    // Each entity ends with a semicolon and none is the start of another, so the order of the
    // entries does not affect the result.
    static const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"},    {"&apos;", "'"},   {"&lt;", "<"},     {"&gt;", ">"},
        {"&quot;", "\""},  {"&Auml;", "Ä"},   {"&Ouml;", "Ö"},   {"&Uuml;", "Ü"},
        {"&auml;", "ä"},   {"&ouml;", "ö"},   {"&uuml;", "ü"},   {"&szlig;", "ß"},
    };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        i = amp;
        // A character written by its number, as XML writers may write any character; one that no
        // XML document may hold (a control character, U+FFFE) stays as it was written.
        char32_t c = 0;
        std::size_t length = 0;
        if (zv::ReadNumericCharacterReference(text, i, c, length) &&
            (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF))) {
            zv::AppendUtf8(out, c);
            i += length;
            continue;
        }
        bool replaced = false;
        for (const auto& [entity, letter] : entities) {
            if (text.substr(i).starts_with(entity)) {
                out += letter;
                i += std::char_traits<char>::length(entity);
                replaced = true;
                break;
            }
        }
        // An ampersand that begins nothing known is copied alone and the scan goes on behind it.
        // "a & b" and "&foo;" therefore come out unchanged, and each round moves forward.
        if (!replaced)
            out += text[i++];
    }
    return out;
}

} // namespace zv

// ---- TSimpleXMLNodeList

TSimpleXMLNode* TSimpleXMLNodeList::GetNode(int index) const
{
    // The test for negative values must come before the cast below, which would turn -1 into a
    // huge index.
    if (index < 0 || index >= Count())
        throw EListError("TSimpleXMLNodeList.GetNode: Listenindex ueberschreitet das Maximum (" +
                         std::to_string(index) + ")");
    return nodes_[static_cast<std::size_t>(index)].get();
}

TSimpleXMLNode* TSimpleXMLNodeList::FindNode(const std::string& name) const
{
    for (const auto& node : nodes_)
        if (node->GetName() == name)
            return node.get();
    return nullptr;
}

// New nodes go to the end and are otherwise only removed all together, so the index set here stays
// right; inserting or removing single nodes would require renumbering. Growth moves only the
// owning pointers, so node addresses handed out earlier remain valid.
TSimpleXMLNode* TSimpleXMLNodeList::Add(const std::string& name)
{
    nodes_.push_back(std::make_unique<TSimpleXMLNode>(name, owner_));
    nodes_.back()->index_ = nodes_.size() - 1;
    return nodes_.back().get();
}

void TSimpleXMLNodeList::Clear()
{
    Dismantle(nodes_);
}

TSimpleXMLNode* TSimpleXMLNodeList::After(const TSimpleXMLNode* node) const
{
    // A node of another list can carry an index that is in range here too, so the slot must hold
    // this very node.
    if (!node || node->index_ >= nodes_.size() || nodes_[node->index_].get() != node)
        return nullptr;
    const std::size_t next = node->index_ + 1;
    return next < nodes_.size() ? nodes_[next].get() : nullptr;
}

// Each node hands its children to `pending` before it is destroyed. For a chain a, b, c the vector
// holds a, then b, then c, one at a time, while the call depth stays the same however long the
// chain is.
void TSimpleXMLNodeList::Dismantle(std::vector<std::unique_ptr<TSimpleXMLNode>>& nodes)
{
    std::vector<std::unique_ptr<TSimpleXMLNode>> pending = std::move(nodes);
    nodes.clear();
    while (!pending.empty()) {
        std::unique_ptr<TSimpleXMLNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children_.nodes_)
            pending.push_back(std::move(child));
        node->children_.nodes_.clear();
        // `node` goes here with no children left, so its destructor does not descend.
    }
}

// ---- TSimpleXMLNode

TSimpleXMLNode::TSimpleXMLNode(std::string name, TSimpleXMLNode* parent)
    : children_(this), name_(std::move(name)), parent_(parent)
{
}

// Left to the members' own destructors, a deep tree would use call stack for every level and could
// exhaust it.
TSimpleXMLNode::~TSimpleXMLNode()
{
    TSimpleXMLNodeList::Dismantle(children_.nodes_);
}

// The reference points into the child, so it is good only while that child exists and its text is
// not replaced.
const std::string& TSimpleXMLNode::GetChildText(const std::string& name) const
{
    const TSimpleXMLNode* child = FindChild(name);
    if (!child)
        throw Exception("TSimpleXMLNode.GetChildText: Knoten \"" + name + "\" in \"" + name_ +
                        "\" nicht gefunden");
    return child->GetText();
}

TSimpleXMLNode* TSimpleXMLNode::NextSibling() const
{
    return parent_ ? parent_->children_.After(this) : nullptr;
}

// Returns a copy, so the result survives later changes to the node. An absent attribute gives
// nullopt, one with an empty value gives an empty string.
std::optional<std::string> TSimpleXMLNode::GetAttribute(const std::string& name) const
{
    for (const auto& [n, v] : attributes_)
        if (n == name)
            return v;
    return std::nullopt;
}

// The reader appends attributes without looking for duplicates, so a name can occur twice. Only
// the first is changed here, the same one that GetAttribute finds.
void TSimpleXMLNode::SetAttribute(const std::string& name, const std::string& value)
{
    for (auto& [n, v] : attributes_)
        if (n == name) {
            v = value;
            return;
        }
    attributes_.emplace_back(name, value);
}

const std::pair<std::string, std::string>& TSimpleXMLNode::Attribute(int index) const
{
    if (index < 0 || index >= AttributeCount())
        throw EListError("TSimpleXMLNode.Attribute: Listenindex ueberschreitet das Maximum (" +
                         std::to_string(index) + ")");
    return attributes_[static_cast<std::size_t>(index)];
}

// ---- TSimplestXMLParser

TSimplestXMLParser::TTag TSimplestXMLParser::NextTag()
{
    TTag tag;
    const std::size_t len = text_.size();
    // "<?" and "<!" (declarations, comments, CDATA starts) are passed over like text.
    for (;;) {
        pos_ = text_.find('<', pos_);
        // A "<" as the last character has nothing behind it to judge, so it ends the scan like a
        // missing one. With the position at the end, further calls give tkNone again.
        if (pos_ == std::string::npos || pos_ + 1 >= len) {
            pos_ = len;
            return tag;
        }
        if (text_[pos_ + 1] != '?' && text_[pos_ + 1] != '!')
            break;
        ++pos_;
    }
    const std::size_t open = pos_;
    const std::size_t close = text_.find('>', open + 1);
    if (close == std::string::npos)
        throw ERangeError("TSimplestXMLParser.NextTag: Tag ohne \">\" an Position " + std::to_string(open + 1));
    // For <a b="1"> at position 0, `close` is 8, the content is the 7 characters between the
    // brackets, and the scan goes on at 9.
    tag.content = std::string_view(text_).substr(open + 1, close - open - 1);
    pos_ = close + 1;
    const std::size_t slash = tag.content.find('/');
    if (slash != std::string_view::npos && slash + 1 == tag.content.size()) {
        tag.kind = tkEmpty;
        tag.content.remove_suffix(1);
    } else if (slash == 0) {
        tag.kind = tkEnd;
        tag.content.remove_prefix(1);
        // A start tag's position lies just behind its ">" and this one at the "<", so their
        // distance is the length of the element's text: in "<a>xy</a>" 3 and 5 give 2.
        tag.pos = open;
    } else {
        tag.kind = tkStart;
        tag.pos = close + 1;
    }
    return tag;
}

void TSimplestXMLParser::CountNode()
{
    // Counts first and compares afterwards, so exactly MaxNodes elements pass. The parser calls
    // this before it adds a child, so the one too many is never created.
    if (++nodes_ > limits_.MaxNodes)
        throw ESimpleXMLError("TSimplestXMLParser.Parse: mehr als " + std::to_string(limits_.MaxNodes) +
                              " Elemente im Dokument");
}

void TSimplestXMLParser::ParseAttributes(std::string_view content, TSimpleXMLNode& node)
{
    // Tokens are separated by white space outside double quotes, so a quoted value keeps its blanks
    // and line breaks. They are views into the tag: only names and values are copied, into the node.
    auto isSeparator = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    node.attributes_.clear();
    bool first = true;
    std::size_t begin = 0;
    bool quoted = false;
    // Runs one step past the last character, so that the last token is completed without a
    // separator behind it. The content item id="a b" gives the tokens item and id="a b".
    for (std::size_t i = 0; i <= content.size(); ++i) {
        const bool atEnd = i == content.size();
        if (!atEnd) {
            const char c = content[i];
            if (c == '"')
                quoted = !quoted;
            if (quoted || !isSeparator(c))
                continue;
        }
        const std::string_view token = content.substr(begin, i - begin);
        begin = i + 1;
        if (first) {
            node.name_ = std::string(TrimView(token));
            first = false;
            continue;
        }
        if (token.empty())
            continue;
        // The counter runs over all tags of the document and is reset only in Parse.
        if (++attributes_ > limits_.MaxAttributes)
            throw ESimpleXMLError("TSimplestXMLParser.Parse: mehr als " + std::to_string(limits_.MaxAttributes) +
                                  " Attribute im Dokument");
        // Only the first "=" splits, so q="a=b" has the value a=b. A token without one is kept as
        // a value under an empty name.
        const std::size_t eq = token.find('=');
        const std::string_view name = eq == std::string_view::npos ? std::string_view() : token.substr(0, eq);
        const std::string_view raw = eq == std::string_view::npos ? token : token.substr(eq + 1);
        std::string value;
        if (raw.find('"') == std::string_view::npos) {
            value = zv::XMLDecodeEntities(raw);
        } else {
            std::string unquoted(raw);
            // Quotes go before decoding; the other way round, a quote written as &quot; would be
            // lost from the value.
            std::erase(unquoted, '"');
            value = zv::XMLDecodeEntities(unquoted);
        }
        node.attributes_.emplace_back(std::string(name), std::move(value));
    }
}

void TSimplestXMLParser::Parse(TSimpleXMLNode& root)
{
    pos_ = 0;
    nodes_ = 0;
    attributes_ = 0;
    root.children_.Clear();
    try {
        ParseTree(root);
    } catch (...) {
        // A refused document gives its memory back at once, not when the document goes.
        root.children_.Clear();
        throw;
    }
}

void TSimplestXMLParser::ParseTree(TSimpleXMLNode& root)
{
    CountNode();
    const TTag first = NextTag();
    // The first tag found fills the root itself instead of adding a child. A text without any tag
    // gives a root with an empty name and no attributes, not an error.
    ParseAttributes(first.content, root);
    root.startPos_ = first.pos;
    TSimpleXMLNode* current = &root;
    int depth = 1; // of `current`
    // The root is level 1 and its children level 2, so 255 levels fit below the root. The check
    // comes before the node is added.
    auto checkDepth = [&](int childDepth) {
        if (childDepth > MaxDepth)
            throw ERangeError("TSimplestXMLParser.Parse: Elemente tiefer als " + std::to_string(MaxDepth) +
                              " Ebenen verschachtelt an Position " + std::to_string(pos_));
    };
    for (;;) {
        const TTag tag = NextTag();
        switch (tag.kind) {
        case tkNone:
            return;
        case tkStart: {
            checkDepth(depth + 1);
            CountNode();
            TSimpleXMLNode* child = current->AddChild({});
            ParseAttributes(tag.content, *child);
            child->startPos_ = tag.pos;
            current = child;
            ++depth;
            break;
        }
        // An empty element never becomes current, as no end tag will follow for it; `depth`
        // therefore stays as it is.
        case tkEmpty:
            checkDepth(depth + 1);
            CountNode();
            ParseAttributes(tag.content, *current->AddChild({}));
            break;
        case tkEnd: {
            const std::string_view name = TrimView(tag.content);
            // Text is taken only by an element without children. The position test keeps the
            // unsigned subtraction below from wrapping around.
            if (name == current->name_ && !current->HasChildNodes() && tag.pos >= current->startPos_) {
                const std::string_view raw =
                    std::string_view(text_).substr(current->startPos_, tag.pos - current->startPos_);
                // CDATA content is literal: no entity in it is decoded.
                static constexpr std::string_view cdataStart = "<![CDATA[";
                // The size test keeps the length from going below zero. "<![CDATA[a&b]]>" has 15
                // characters; less 9 in front and 3 behind, the 3 of "a&b" remain.
                if (raw.starts_with(cdataStart) && raw.size() >= cdataStart.size() + 3)
                    current->text_ = std::string(raw.substr(cdataStart.size(), raw.size() - cdataStart.size() - 3));
                else
                    current->text_ = zv::XMLDecodeEntities(raw);
            }
            // The root's end tag ends the document: anything after it is ignored.
            if (name == root.name_)
                return;
            // An end tag that closes more than was opened leaves the root current.
            if (current->parent_) {
                // `depth` must change together with `current`, or the nesting check would measure
                // the wrong level.
                current = current->parent_;
                --depth;
            }
            break;
        }
        }
    }
}

// ---- TSimpleXMLDocument

TSimpleXMLDocument::TSimpleXMLDocument(TXMLDocumentKind kind)
    : root_(std::make_unique<TSimpleXMLNode>()), limits_(XMLLimits(kind))
{
}

// Frees the old tree, so pointers into it, the former root included, become invalid. The held text
// and the limits stay.
TSimpleXMLNode* TSimpleXMLDocument::CreateRoot(const std::string& name)
{
    root_ = std::make_unique<TSimpleXMLNode>(name);
    return root_.get();
}

bool TSimpleXMLDocument::Parse()
{
    // The parser refers to the held text only during this call. Names, values and texts are copied
    // into the nodes, so the tree stays whole when the text is replaced later.
    TSimplestXMLParser parser(text_, limits_);
    parser.Parse(*root_);
    return true;
}

void TSimpleXMLDocument::CheckLength(std::uint64_t length)
{
    // Refused before any copy is made of it.
    if (length > limits_.MaxBytes) {
        // The previous document goes as well, so that after a refusal its content cannot be taken
        // for the new one.
        text_.clear();
        root_->GetChildNodes().Clear();
        throw ESimpleXMLError("TSimpleXMLDocument.Load: Dokument laenger als " + std::to_string(limits_.MaxBytes) +
                              " Bytes");
    }
}

bool TSimpleXMLDocument::LoadFromString(const std::string& text, bool decodeUtf8)
{
    CheckLength(text.size());
    text_ = NormalizedLines(text);
    if (decodeUtf8)
        DecodeUtf8();
    return Parse();
}

bool TSimpleXMLDocument::LoadFromStream(TStream& stream, bool decodeUtf8)
{
    // A position beyond the end would give a negative rest, which as an unsigned number would be
    // huge and be refused; it counts as 0 instead.
    CheckLength(static_cast<std::uint64_t>(std::max<std::int64_t>(0, stream.Size() - stream.Position())));
    return LoadFromString(stream.ReadString(), decodeUtf8);
}

bool TSimpleXMLDocument::DecodeUtf8()
{
    // The code set is that of the locale in force at the time of the call, so the result depends
    // on the program's locale setup.
    const char* codeset = nl_langinfo(CODESET);
    iconv_t cd = iconv_open(codeset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // The size is only a first guess; the loop below doubles it when iconv reports E2BIG. iconv
    // itself advances both pointers and both remaining counts.
    std::string out(text_.size() * 2 + 16, '\0');
    char* in = text_.data();
    std::size_t inLeft = text_.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                // Resizing may move the buffer, so the write position is kept as an offset and
                // rebuilt. With 100 bytes and 3 left, 97 are used; after doubling, 103 are left.
                const std::size_t used = out.size() - outLeft;
                out.resize(out.size() * 2);
                dst = out.data() + used;
                outLeft = out.size() - used;
                continue;
            }
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok)
        return false;
    out.resize(out.size() - outLeft);
    text_ = std::move(out);
    return true;
}

void TSimpleXMLDocument::WriteTree()
{
    // The tree holds no views into this text, so it can be cleared before the tree is written.
    text_.clear();
    std::size_t nodes = 0;
    std::size_t attributes = 0;
    WriteNode(*root_, text_, nodes, attributes);
    // The reader counts the same: each written element is one element read, and a value's blanks
    // are quoted, so each written attribute is one attribute read.
    const char* over = text_.size() > limits_.MaxBytes  ? "Bytes"
                       : nodes > limits_.MaxNodes        ? "Elemente"
                       : attributes > limits_.MaxAttributes ? "Attribute"
                                                            : nullptr;
    if (over) {
        // The size is taken before the text is cleared, since the message reports it. Clearing
        // keeps a refused text from being read through GetText.
        const std::size_t size = text_.size();
        text_.clear();
        throw ESimpleXMLError("TSimpleXMLDocument.Save: Das Dokument (" + std::to_string(size) + " Bytes, " +
                              std::to_string(nodes) + " Elemente, " + std::to_string(attributes) +
                              " Attribute) hat mehr " + over + ", als sein Leser annimmt");
    }
}

// The reference is to the held text, so the next load or save changes what it shows.
const std::string& TSimpleXMLDocument::SaveToString()
{
    WriteTree();
    return text_;
}

void TSimpleXMLDocument::SaveToStream(TStream& stream)
{
    // Raises before the stream is touched, so a refused tree leaves no partial output there.
    WriteTree();
    stream.WriteString(text_);
}

void TSimpleXMLDocument::SaveToFile(const std::string& fileName)
{
    // The name is stored first and stays stored even if the tree is then refused. In that case the
    // save below is not reached and an existing file keeps its content.
    if (!fileName.empty())
        fileName_ = fileName;
    WriteTree();
    zv::SaveFileAtomically(fileName_, text_);
}
