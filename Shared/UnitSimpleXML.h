// The minimal XML tree of every XML text the programs read and write: elements, attributes and
// element text, nothing else. Its limits are part of the file formats: text beside child elements
// is dropped; the writer puts every tag and every text on a line of its own (an element's text
// therefore reads back with a line feed before and after it; the typed reader trims it).
#pragma once

#include "Shared/Exceptions.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TSimpleXMLNode;
class TStream;

// The reader's own refusal: a document beyond what its kind may cost (bytes, elements, attributes).
ZV_DECLARE_EXCEPTION(ESimpleXMLError, Exception);

// What the reader may spend on one document: its length in bytes, its elements (the root and empty
// elements included) and its attributes (of all tags together). The reader counts while it builds
// the tree and raises ESimpleXMLError at the first element or attribute beyond the limit, so the
// memory of a refused document stays that of an accepted one.
struct TSimpleXMLLimits {
    std::size_t MaxBytes;
    std::size_t MaxNodes;
    std::size_t MaxAttributes;
};

// Every kind of document the programs read, each with a limit that fits it.
enum class TXMLDocumentKind : std::uint8_t {
    General,        // any other text: the largest answer a download takes into memory
    UpdateInfo,     // update.xml from the server and localupdate.xml
    TaskList,       // currenttasks.xml
    ApiAnswer,      // answers of the eBay XML API (results, article details, errors)
    WatchList,      // Remindlist.xml
    ParameterFile,  // SearchRegExpressions2.dat, decrypted
    ProductFile,    // Zandrovik.dat, decrypted
};

// The counts follow from the byte limit: one element per 64 bytes and one attribute per 64 bytes.
// Real documents spend 30 to 60 bytes on an element and have few attributes, and every byte limit
// below is many times the real size, so real documents stay far from the counts; a document built to
// cost memory reaches them first. An element node costs about 160 bytes and an attribute about 70,
// so the tree of any accepted document stays within about 2.5 times the byte limit.
constexpr TSimpleXMLLimits XMLLimitsForBytes(std::size_t maxBytes)
{
    return {maxBytes, maxBytes / 64, maxBytes / 64};
}

constexpr TSimpleXMLLimits XMLLimits(TXMLDocumentKind kind)
{
    constexpr std::size_t KiB = 1024;
    constexpr std::size_t MiB = 1024 * KiB;
    switch (kind) {
    // A few dozen files of a few hundred bytes each: 1 MiB is twenty times that.
    case TXMLDocumentKind::UpdateInfo: return XMLLimitsForBytes(1 * MiB);
    case TXMLDocumentKind::TaskList: return XMLLimitsForBytes(1 * MiB);
    // A page of 200 results with all their fields is well under 2 MiB.
    case TXMLDocumentKind::ApiAnswer: return XMLLimitsForBytes(8 * MiB);
    // The largest watch list the program writes (its bounds are the watch list's, which checks that
    // they give these figures): 10,000 articles of at most 8 KiB, 53 elements and one attribute each.
    case TXMLDocumentKind::WatchList: return {10000 * 8 * KiB + KiB, 10000 * 53 + 1, 10000};
    // The shipped parameter file is about 100 KiB, the product file about 2 KiB.
    case TXMLDocumentKind::ParameterFile: return XMLLimitsForBytes(4 * MiB);
    case TXMLDocumentKind::ProductFile: return XMLLimitsForBytes(256 * KiB);
    case TXMLDocumentKind::General: break;
    }
    return XMLLimitsForBytes(16 * MiB);
}

// The children of a node, in document order; owns them.
class TSimpleXMLNodeList {
public:
    explicit TSimpleXMLNodeList(TSimpleXMLNode* owner) : owner_(owner) {}

    int Count() const { return static_cast<int>(nodes_.size()); }
    // By position (EListError when out of range) or by exact name (nullptr when none).
    TSimpleXMLNode* GetNode(int index) const;
    TSimpleXMLNode* GetNode(const std::string& name) const { return FindNode(name); }
    TSimpleXMLNode* FindNode(const std::string& name) const;
    TSimpleXMLNode* First() const { return nodes_.empty() ? nullptr : nodes_.front().get(); }
    TSimpleXMLNode* Add(const std::string& name);
    TSimpleXMLNode* AddNew() { return Add({}); }
    void Clear();
    // The node after `node`, nullptr for the last one or a node not in this list.
    TSimpleXMLNode* After(const TSimpleXMLNode* node) const;

private:
    friend class TSimpleXMLNode;

    // Frees a subtree of any depth with a stack of its own instead of nested destructors.
    static void Dismantle(std::vector<std::unique_ptr<TSimpleXMLNode>>& nodes);

    TSimpleXMLNode* owner_;
    std::vector<std::unique_ptr<TSimpleXMLNode>> nodes_;
};

class TSimpleXMLNode {
public:
    explicit TSimpleXMLNode(std::string name = {}, TSimpleXMLNode* parent = nullptr);
    ~TSimpleXMLNode();
    TSimpleXMLNode(const TSimpleXMLNode&) = delete;
    TSimpleXMLNode& operator=(const TSimpleXMLNode&) = delete;

    const std::string& GetName() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    TSimpleXMLNode* GetParent() const { return parent_; }

    TSimpleXMLNode* AddChild(const std::string& name) { return children_.Add(name); }
    // First child of exactly this name (case-sensitive), nullptr when none.
    TSimpleXMLNode* FindChild(const std::string& name) const { return children_.FindNode(name); }
    // Text of the first child of this name; raises when there is none (required elements).
    const std::string& GetChildText(const std::string& name) const;
    TSimpleXMLNodeList& GetChildNodes() { return children_; }
    const TSimpleXMLNodeList& GetChildNodes() const { return children_; }
    bool HasChildNodes() const { return children_.Count() > 0; }
    // The next node in the parent's child list; nullptr for the last node or a node without parent.
    TSimpleXMLNode* NextSibling() const;

    // Value of the first attribute of exactly this name; nullopt when absent.
    std::optional<std::string> GetAttribute(const std::string& name) const;
    // Sets the first attribute of this name or appends a new one.
    void SetAttribute(const std::string& name, const std::string& value);
    int AttributeCount() const { return static_cast<int>(attributes_.size()); }
    const std::pair<std::string, std::string>& Attribute(int index) const;

    const std::string& GetText() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

private:
    friend class TSimplestXMLParser;
    friend class TSimpleXMLNodeList;

    std::vector<std::pair<std::string, std::string>> attributes_;
    TSimpleXMLNodeList children_;
    std::string name_;
    std::string text_;
    TSimpleXMLNode* parent_;
    std::size_t index_ = 0;     // position in the parent's child list, for a constant-time NextSibling
    std::size_t startPos_ = 0;  // just after the start tag, while parsing
};

// The tag scanner that fills a tree from a text.
class TSimplestXMLParser {
public:
    enum TagKind : std::uint8_t { tkNone = 0, tkStart = 1, tkEnd = 2, tkEmpty = 3 };
    struct TTag {
        std::string_view content;  // into the text: between "<" and ">", without the slash of end and empty tags
        TagKind kind = tkNone;
        std::size_t pos = 0;       // start tag: just after ">"; end tag: at "<"
    };

    // Elements nested deeper than this (the root counting as level 1) make `Parse` raise ERangeError:
    // our own files nest a handful of levels, and every recursive walk over a tree stays bounded.
    static constexpr int MaxDepth = 256;

    TSimplestXMLParser(const std::string& text, const TSimpleXMLLimits& limits) : text_(text), limits_(limits) {}
    // Replaces `root`'s name, attributes and children by the text's tree; ESimpleXMLError when the
    // text holds more elements or attributes than the limits allow (its length is the document's
    // to check, before it copies the text).
    void Parse(TSimpleXMLNode& root);
    TTag NextTag();

private:
    // The element name and the attributes of a tag content, counted against the limit.
    void ParseAttributes(std::string_view content, TSimpleXMLNode& node);
    // Counts one more element against the limit.
    void CountNode();
    void ParseTree(TSimpleXMLNode& root);

    const std::string& text_;
    TSimpleXMLLimits limits_;
    std::size_t pos_ = 0;
    std::size_t nodes_ = 0;
    std::size_t attributes_ = 0;
};

class TSimpleXMLDocument {
public:
    // Reads documents of that kind, within its limits.
    explicit TSimpleXMLDocument(TXMLDocumentKind kind = TXMLDocumentKind::General);

    const TSimpleXMLLimits& Limits() const { return limits_; }
    void SetLimits(const TSimpleXMLLimits& limits) { limits_ = limits; }

    TSimpleXMLNode* GetRoot() const { return root_.get(); }
    // Replaces the root (and its tree) by a new empty root of this name.
    TSimpleXMLNode* CreateRoot(const std::string& name);
    // Removes all children of the root; the root keeps its name and attributes.
    void Clear() { root_->GetChildNodes().Clear(); }

    // Rebuilds the tree from the held text. A start tag without ">" and elements nested deeper than
    // TSimplestXMLParser::MaxDepth raise ERangeError; a text beyond the limits raises ESimpleXMLError
    // (and leaves the root without children).
    bool Parse();
    // Loads the text from the stream's position on, UTF-8-decodes it when asked, and parses it.
    // A text longer than the limit raises ESimpleXMLError before anything is copied or parsed.
    bool LoadFromStream(TStream& stream, bool decodeUtf8);
    // The same from a text in memory.
    bool LoadFromString(const std::string& text, bool decodeUtf8);
    // Replaces the held text by its decoding from UTF-8 into the locale's code set; false (text
    // unchanged) when it is not valid UTF-8 or cannot be represented.
    bool DecodeUtf8();

    // Every writer below refuses a tree that the reader of its kind would refuse (more bytes, elements
    // or attributes than the limits allow) with ESimpleXMLError: what the programs write, they read.
    // Writes the tree into the held text and saves it; an empty name saves to the stored name, any
    // other becomes the stored one. The file is replaced as a whole (temporary file and rename).
    void SaveToFile(const std::string& fileName = {});
    // Writes the tree and the text at the stream's position.
    void SaveToStream(TStream& stream);
    // Writes the tree into the held text and returns it.
    const std::string& SaveToString();

    const std::string& GetFileName() const { return fileName_; }
    const std::string& GetText() const { return text_; }

private:
    void WriteTree();
    // ESimpleXMLError (and an empty tree) for a text longer than the limit.
    void CheckLength(std::uint64_t length);

    std::unique_ptr<TSimpleXMLNode> root_;
    std::string fileName_;
    std::string text_;  // the document text, lines ended by line feeds
    TSimpleXMLLimits limits_;
};

class TXMLParserResult {
public:
    // The answer codes that count as success.
    static bool IsOK(std::uint8_t code) { return code == 1 || code == 9; }
};

namespace zv {

// "&", "<", ">" and the double quote as entities.
std::string XMLEscape(const std::string& text);
// Replaces the entities the writer and the servers use (&amp; &apos; &lt; &gt; &quot; and the German
// letters) and numeric character references ("&#39;", "&#xE4;", as UTF-8) in one pass, so "&amp;lt;"
// stays "&lt;".
std::string XMLDecodeEntities(std::string_view text);

} // namespace zv
