/*
 * Turns the parameter file into objects for marketplaces, price comparisons and web searches, and
 * looks them up by index or id. CreateMarketPlaceParams builds the one process-wide list: the
 * constructor loads the document, then InitParserParams reads the three groups, and an entry that
 * fails is logged and left out without stopping the rest. The order lists given by the caller sort
 * the marketplaces and price comparisons and also drop what they don't name. MarketPlaceParams
 * hands out the list until FreeMarketPlaceParams destroys it, and with it the objects that lookups
 * have pointed to.
 */
#include "Parser/UnitMarketPlaceParams.h"

#include "ObjectList/UnitSearchResult.h"
#include "Shared/CheckedInt.h"
#include "Shared/RegExpr.h"
#include "Shared/StringList.h"
#include "Parser/ParserLogging.h"
#include "Parser/UnitDataFile.h"
#include "Shared/UnitSimpleXML.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr const char* ClassNameList = "TMarketPlaceParameterList";

struct QueryTypeName {
    TQueryTyp type;
    const char* name;
};

// The names as the type attribute of a Query writes them. A type without a row here is read as
// qtPreFix by StringToQueryTyp.
constexpr QueryTypeName QueryTypeNames[] = {
    {qtPreFix, "qtPreFix"},
    {qtKeyword, "qtKeyword"},
    {qtExactWord, "qtExactWord"},
    {qtExclude, "qtExclude"},
    {qtExcludeSingleWord, "qtExcludeSingleWord"},
    {qtSearchDest, "qtSearchDest"},
    {qtCategory, "qtCategory"},
    {qtRegion, "qtRegion"},
    {qtMinPrice, "qtMinPrice"},
    {qtMaxPrice, "qtMaxPrice"},
    {qtCount, "qtCount"},
    {qtSkipCount, "qtSkipCount"},
    {qtSkipPage, "qtSkipPage"},
    {qtPostFix, "qtPostFix"},
    {qtMinBit, "qtMinBit"},
    {qtMaxBit, "qtMaxBit"},
    {qtItemFilterAuc, "qtItemFilterAuc"},
    {qtItemFilterBuyNow, "qtItemFilterBuyNow"},
    {qtLocationLocatedIn, "qtLocationLocatedIn"},
    {qtLocationltAvailableTo, "qtLocationltAvailableTo"},
    {qtRegionZIP, "qtRegionZIP"},
    {qtRegionCity, "qtRegionCity"},
    {qtDateEndingWithin, "qtDateEndingWithin"},
    {qtDateEndingInMoreThan, "qtDateEndingInMoreThan"},
    {qtDateModifiedSince, "qtDateModifiedSince"},
    {qtSellerInclude, "qtSellerInclude"},
    {qtSellerExclude, "qtSellerExclude"},
    {qtDistanz, "qtDistanz"},
    {qtWildCardInUse, "qtWildCardInUse"},
};

// The expressions that the parsers run with every quantifier lazy, to find each block on its own.
bool RunsLazy(const std::string& name)
{
    return name == "ArticleBlock" || name == "GalleryPreview";
}

// Leaves the case of an absent child to GetChildText, whereas OptionalText tests for it and gives
// an empty text.
std::string RequiredText(const TSimpleXMLNode& node, const std::string& name)
{
    return Trim(node.GetChildText(name));
}

std::string OptionalText(const TSimpleXMLNode& node, const std::string& name)
{
    const TSimpleXMLNode* child = node.FindChild(name);
    return child ? Trim(child->GetText()) : std::string();
}

std::int32_t RequiredInt(const TSimpleXMLNode& node, const std::string& name)
{
    return StrToInt(RequiredText(node, name));
}

// An absent attribute raises instead of becoming 0, so an entry can't slip in under an id that the
// file never gave it.
std::int32_t RequiredIntAttribute(const TSimpleXMLNode& node, const std::string& name)
{
    std::optional<std::string> value = node.GetAttribute(name);
    if (!value)
        throw EConvertError("Attribut " + name + " fehlt");
    return StrToInt(Trim(*value));
}

// The first child of that name and every sibling after it, whatever their names.
template <typename F>
void ForEachFrom(const TSimpleXMLNode& parent, const std::string& firstName, F&& visit)
{
    // With the children A, Query, B the visit covers Query and B but not A. B is treated as one
    // more entry, so it has to pass the same checks.
    for (TSimpleXMLNode* node = parent.FindChild(firstName); node; node = node->NextSibling())
        visit(*node);
}

// Reads 64 bits wide and compares with max before the callers cast to a narrower type: 256 with a
// max of 255 is refused, where a bare cast to 8 bits would turn it into 0.
std::uint64_t RequiredUnsigned(const TSimpleXMLNode& node, const std::string& name, std::uint64_t max)
{
    std::int64_t value = 0;
    std::string text = RequiredText(node, name);
    if (!TryStrToInt64(text, value) || value < 0 || static_cast<std::uint64_t>(value) > max)
        throw EConvertError("'" + text + "' passt nicht in " + name);
    return static_cast<std::uint64_t>(value);
}

// Takes the first byte of the text; '\0' means that the element is absent or empty.
char CharField(const TSimpleXMLNode& node, const std::string& name)
{
    std::string text = OptionalText(node, name);
    return text.empty() ? '\0' : text[0];
}

// Splits a comma list into exactly N names. With any other count the array keeps its former
// content as a whole, so a list of 11 months never shifts or half-fills the 12 places.
template <std::size_t N>
void NameList(const TSimpleXMLNode& node, const std::string& name, std::array<std::string, N>& names)
{
    const TSimpleXMLNode* child = node.FindChild(name);
    if (!child)
        return;
    std::string text = Trim(child->GetText());
    std::vector<std::string> parts;
    std::size_t start = 0;
    // For "a,b" the first round stores "a" and moves start to 2; the second finds no comma, stores
    // "b" and ends. A comma at the end yields one more, empty part, which counts towards N.
    for (;;) {
        std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() != N)
        return;
    for (std::size_t i = 0; i < N; ++i)
        names[i] = parts[i];
}

// The four numbers must be present and in range, or the exception costs the caller its whole
// entry. Absent texts become empty, while absent name lists keep what TFormatSettings starts with.
TFormatSettings ReadFormatSettings(const TSimpleXMLNode& node)
{
    TFormatSettings fs;
    fs.CurrencyFormat = static_cast<std::uint8_t>(RequiredUnsigned(node, "CurrencyFormat", 255));
    fs.NegCurrFormat = static_cast<std::uint8_t>(RequiredUnsigned(node, "NegCurrFormat", 255));
    fs.ThousandSeparator = CharField(node, "ThousandSeparator");
    fs.DecimalSeparator = CharField(node, "DecimalSeparator");
    fs.CurrencyDecimals = static_cast<std::uint8_t>(RequiredUnsigned(node, "CurrencyDecimals", 255));
    fs.DateSeparator = CharField(node, "DateSeparator");
    fs.TimeSeparator = CharField(node, "TimeSeparator");
    fs.ListSeparator = CharField(node, "ListSeparator");
    fs.CurrencyString = OptionalText(node, "CurrencyString");
    fs.ShortDateFormat = OptionalText(node, "ShortDateFormat");
    fs.LongDateFormat = OptionalText(node, "LongDateFormat");
    fs.TimeAMString = OptionalText(node, "TimeAMString");
    fs.TimePMString = OptionalText(node, "TimePMString");
    fs.ShortTimeFormat = OptionalText(node, "ShortTimeFormat");
    fs.LongTimeFormat = OptionalText(node, "LongTimeFormat");
    NameList(node, "ShortMonthNames", fs.ShortMonthNames);
    NameList(node, "LongMonthNames", fs.LongMonthNames);
    NameList(node, "ShortDayNames", fs.ShortDayNames);
    NameList(node, "LongDayNames", fs.LongDayNames);
    fs.TwoDigitYearCenturyWindow = static_cast<std::uint16_t>(RequiredUnsigned(node, "TwoDigitYearCenturyWindow", 65535));
    return fs;
}

// The element name becomes the key that FindParam searches for. Compiling already at load time
// means that an expression that raises there is dealt with by the caller here and not in the
// middle of a search.
std::unique_ptr<TRegExpressionParam> ReadOneParam(const TSimpleXMLNode& node)
{
    auto param = std::make_unique<TRegExpressionParam>(node.GetName(), RequiredText(node, "RegExpression"),
                                                       RequiredText(node, "Subsitute"));
    param->Compile(RunsLazy(param->Name));
    return param;
}

// An expression group: one child per expression. A child that cannot be read is logged and left out.
std::unique_ptr<TRegExpressionsList> ReadExpressionGroup(const TSimpleXMLNode& marketplace, const std::string& group)
{
    const TSimpleXMLNode* node = marketplace.FindChild(group);
    // Gives nullptr for an absent or childless group, so users of the list must test for it. A
    // group whose children all fail gives an empty list instead.
    if (!node || !node->HasChildNodes())
        return nullptr;
    auto list = std::make_unique<TRegExpressionsList>();
    const TSimpleXMLNodeList& children = node->GetChildNodes();
    for (int i = 0; i < children.Count(); ++i) {
        const TSimpleXMLNode& child = *children.GetNode(i);
        try {
            list->Add(ReadOneParam(child));
        } catch (const std::exception& e) {
            LogException(e, std::string(ClassNameList) + ".ParseOneParam " + child.GetName());
        }
    }
    return list;
}

void ReadQueries(const TSimpleXMLNode& params, TSearchStringQueriesList& queries)
{
    ForEachFrom(params, "Query", [&](const TSimpleXMLNode& node) {
        try {
            // The query is built apart and added as the last step, so one that fails halfway never
            // gets into the list. The catch inside the visit lets the next sibling still be read.
            auto query = std::make_unique<TQueryParam>();
            query->type = StringToQueryTyp(node.GetAttribute("type").value_or(std::string()));
            query->Text = RequiredText(node, "Text");
            query->Default = RequiredText(node, "Default");
            query->Replacement = RequiredText(node, "Replacement");
            std::string inUse = RequiredText(node, "InUse");
            if (!TryStrToBool(inUse, query->InUse))
                throw EConvertError("'" + inUse + "' is not a valid boolean value");
            queries.Add(std::move(query));
        } catch (const std::exception& e) {
            LogException(e, std::string(ClassNameList) + ".ParseQueries " +
                                node.GetAttribute("type").value_or(std::string("(ohne Typ)")) + " übersprungen");
        }
    });
}

// How the log names an entry of the file: its number in the group, its id and its name as written.
std::string EntryName(const TSimpleXMLNode& node, int index)
{
    // Gives for example: Nr. 2 id=77 "Test". The id is shown as written because it may be the very
    // text that couldn't be read as a number. Country is used where the entry has no Name.
    std::string name = "Nr. " + IntToStr(index);
    if (auto id = node.GetAttribute("id"))
        name += " id=" + *id;
    if (const TSimpleXMLNode* text = node.FindChild("Name"))
        name += " \"" + text->GetText() + "\"";
    else if (const TSimpleXMLNode* country = node.FindChild("Country"))
        name += " \"" + country->GetText() + "\"";
    return name;
}

// Sorts and filters in one pass. Items 1, 2, 3 with the order 3, 1, 9 become 3, 1: the 9 is logged
// with message, and 2 is destroyed because the order doesn't name it. Afterwards ids holds 3, 1,
// position by position like items.
template <typename T>
void AdjustOrder(std::vector<std::unique_ptr<T>>& items, const TIntegerList& order, TIntegerList& ids,
                 const char* message)
{
    std::vector<std::unique_ptr<T>> ordered;
    for (int i = 0; i < order.GetCount(); ++i) {
        std::int32_t id = order.GetItem(i);
        auto it = std::find_if(items.begin(), items.end(), [id](const auto& item) { return item && item->id == id; });
        if (it == items.end()) {
            LogFmt(message, {id}, 0);
            continue;
        }
        ordered.push_back(std::move(*it));
        // Removes the slot that the move has emptied. An id that stands twice in the order is
        // therefore not found the second time and is logged.
        items.erase(it);
    }
    // Destroys the entries still left in items, so pointers to them must not be kept across this
    // call.
    items = std::move(ordered);
    ids.Clear();
    for (const auto& item : items)
        ids.Add(item->id);
}

// Where the entry with that id stands in the list; -1 when no entry has it.
template <typename T>
int IndexOfID(const std::vector<std::unique_ptr<T>>& items, std::int32_t id)
{
    // The first match wins if two entries share an id. Items must hold no null pointer; the
    // readers add only finished objects, and AdjustOrder erases what it moves out.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->id == id)
            return static_cast<int>(i);
    return -1;
}

// Owns the one list. It is null before CreateMarketPlaceParams and again after
// FreeMarketPlaceParams.
std::unique_ptr<TMarketPlaceParameterList> TheParams;

} // namespace

// Ignores case, so "EBAY" is accepted. Any other text raises, and as ReadMarketplace calls this
// first, such a marketplace is skipped before anything else of it is read.
TParserTyp StringToParserTyp(const std::string& text)
{
    if (SameText(text, "eBay"))
        return ptEbay;
    if (SameText(text, "standard"))
        return ptStandard;
    LogFmt("Unzulässiger Typ %s (StringToParserTyp)", {text}, 2);
    throw Exception("Unzulässiger Typ");
}

// Unlike StringToParserTyp it compares exactly and doesn't raise: "QTCOUNT" or an empty text gives
// qtPreFix, and the query stays in the list under that type.
TQueryTyp StringToQueryTyp(const std::string& text)
{
    for (const auto& entry : QueryTypeNames)
        if (text == entry.name)
            return entry.type;
    return qtPreFix;
}

// Settings for texts such as 1.234,50 and 05.03.2024. Fields not set here, the month and day names
// among them, keep the defaults of TFormatSettings.
TFormatSettings zv::GermanFormatSettings()
{
    TFormatSettings fs;
    fs.ThousandSeparator = '.';
    fs.DecimalSeparator = ',';
    fs.DateSeparator = '.';
    fs.TimeSeparator = ':';
    fs.ShortDateFormat = "dd.mm.yyyy";
    fs.LongTimeFormat = "hh:nn:ss";
    fs.ShortTimeFormat = "hh:nn";
    fs.CurrencyString = "EUR";
    fs.CurrencyDecimals = 2;
    fs.TwoDigitYearCenturyWindow = 50;
    return fs;
}

// ---- expressions and queries -----------------------------------------------------------------

TRegExpressionParam::TRegExpressionParam(std::string name, std::string regExpression, std::string subsitute)
    : Subsitute(std::move(subsitute)), Name(std::move(name)), RegExpression(std::move(regExpression))
{
}

// Defined here, where TRegExpr is a complete type, as destroying the compiled expressions
// requires.
TRegExpressionParam::~TRegExpressionParam() = default;

void TRegExpressionParam::Compile(bool alsoLazy)
{
    // An empty expression (a TopHit that is switched off) is never run.
    if (RegExpression.empty())
        return;
    // Both pointers stay null for an empty expression, and lazy_ also when alsoLazy is false, so
    // code that runs them has to check first.
    greedy_ = std::make_unique<TRegExpr>(RegExpression);
    greedy_->Compile();
    if (alsoLazy) {
        lazy_ = std::make_unique<TRegExpr>(RegExpression);
        // Has to come before Compile, because the modifier is built into the compiled program.
        // That is also why the lazy form is an object of its own and not a switch on greedy_.
        lazy_->SetModifierG(false);
        lazy_->Compile();
    }
}

// Compares names exactly and says nothing when there is no match, for callers to whom an absent
// expression is normal. GetParam is the variant that logs it.
TRegExpressionParam* TRegExpressionsList::FindParam(const std::string& name) const
{
    for (const auto& item : items_)
        if (item->Name == name)
            return item.get();
    return nullptr;
}

TRegExpressionParam* TRegExpressionsList::GetParam(const std::string& name) const
{
    TRegExpressionParam* param = FindParam(name);
    if (!param)
        LogFmt("Parameter %s nicht gefunden (TRegExpressionsList.GetParam)", {name}, 2);
    // Still nullptr when the name is unknown: the log entry doesn't spare the caller the test.
    return param;
}

// Returns the first query of that type in file order. Queries with an unknown type name are stored
// as qtPreFix, so a search for qtPreFix can meet them too.
TQueryParam* TSearchStringQueriesList::FindByType(TQueryTyp type) const
{
    for (const auto& item : items_)
        if (item->type == type)
            return item.get();
    return nullptr;
}

// ---- one marketplace -------------------------------------------------------------------------

TMarketPlaceParameter::TMarketPlaceParameter() = default;
TMarketPlaceParameter::~TMarketPlaceParameter() = default;

// Fills the placeholders of the template: "i=$ITEMID$&k=$FULLKEY$" with the ArticleID 12 and the
// FullKey ab gives "i=12&k=ab". An empty result means that the marketplace has no bidding URL.
std::string TMarketPlaceParameter::GetBiddingURL(const TSearchResultAuction& article) const
{
    if (BiddingURL.empty())
        return {};
    std::string url = StringReplace(BiddingURL, "$ITEMID$", article.ArticleID, rfReplaceAll);
    return StringReplace(url, "$FULLKEY$", article.FullKey, rfReplaceAll);
}

TMarketPlaceParameter& EmptyMarketplaceParams()
{
    static TMarketPlaceParameter empty;
    // The static initialiser runs once, even if several threads get here together, so the name
    // isn't assigned anew on each call.
    static const bool named = (empty.Name = "<unbekannter Marktplatz>", true);
    (void)named;
    return empty;
}

// Counterpart for price comparisons, equally shared; GetPriceCompareByID falls back on it only
// when the list is empty.
TPriceCompareParameter& EmptyPriceCompareParams()
{
    static TPriceCompareParameter empty;
    static const bool named = (empty.Country = "<unbekannte ID im Preisvergleich>", true);
    (void)named;
    return empty;
}

// ---- the list --------------------------------------------------------------------------------

TMarketPlaceParameterList::TMarketPlaceParameterList(const std::string& fileName, const std::string& passPhrase)
    : document_(std::make_unique<TSimpleXMLDocument>(TXMLDocumentKind::ParameterFile))
{
    // A load failure doesn't raise here. It leaves a fresh empty root in place of a partly read
    // document, and root_ as nullptr tells InitParserParams about it. Otherwise root_ points into
    // document_, which must outlive it.
    if (LoadDataFile(fileName, passPhrase, *document_)) {
        root_ = document_->GetRoot();
    } else {
        document_->CreateRoot("");
        root_ = nullptr;
    }
}

TMarketPlaceParameterList::~TMarketPlaceParameterList() = default;

// Meant to run once per object: the readers append to their lists without clearing them, so a
// second run would double the entries.
void TMarketPlaceParameterList::InitParserParams(const TIntegerList* marketplaceOrder,
                                                 const TIntegerList* priceCompareOrder)
{
    // Set before reading, because the readers only ever change it to false. Set at the end, it
    // would wipe out what they found.
    paramsLoaded_ = true;
    try {
        if (!root_)
            throw Exception("Kein Dokument geladen");
        ReadMarketplaces(marketplaceOrder);
        ReadPriceCompares(priceCompareOrder);
        ReadWebSearches();
    } catch (const std::exception& e) {
        paramsLoaded_ = false;
        LogException(e, std::string(ClassNameList) + ".InitParserParams");
    }
}

// Fills a local object and raises at the first required part that is absent or malformed. The
// caller stores only what is returned, so no half-read marketplace reaches the list.
std::unique_ptr<TMarketPlaceParameter> TMarketPlaceParameterList::ReadMarketplace(const TSimpleXMLNode& node)
{
    auto mp = std::make_unique<TMarketPlaceParameter>();
    mp->ParserType = StringToParserTyp(RequiredText(node, "Type"));
    mp->Name = OptionalText(node, "Name");
    mp->position = RequiredIntAttribute(node, "position");
    mp->id = RequiredIntAttribute(node, "id");
    mp->TimeZoneName = OptionalText(node, "TimeZoneName");

    const TSimpleXMLNode* queries = node.FindChild("SearchStringParams");
    if (!queries)
        throw Exception("SearchStringParams fehlt");
    // A single bad query is logged inside and costs only itself, while an absent
    // SearchStringParams element costs the marketplace.
    ReadQueries(*queries, mp->Queries);

    const TSimpleXMLNode* strings = node.FindChild("SearchStrings");
    if (!strings)
        throw Exception("SearchStrings fehlt");
    mp->SearchStrings[ssStandard] = RequiredText(*strings, "Standard");
    mp->SearchStrings[ssStandardStar] = RequiredText(*strings, "StandardStar");
    mp->SearchStrings[ssDescript] = RequiredText(*strings, "Descript");
    mp->SearchStrings[ssSnaepp] = RequiredText(*strings, "Snaepp");

    mp->BiddingURL = OptionalText(node, "BiddingURL");
    mp->FeedbackServer = OptionalText(node, "FeedbackServer");
    mp->VisitURL = RequiredText(node, "VisitURL");
    mp->UpdateURL = RequiredText(node, "UpdateURL");
    // Each of the three groups may come back as nullptr; that doesn't make the marketplace fail.
    mp->SearchRegExpressions = ReadExpressionGroup(node, "SearchRegExpressions");
    mp->DetailRegExpressions = ReadExpressionGroup(node, "DetailRegExpressions");
    mp->FeedbackRegExpressions = ReadExpressionGroup(node, "FeedbackRegExpressions");

    const TSimpleXMLNode* format = node.FindChild("FormatSettings");
    if (!format)
        throw Exception("FormatSettings fehlt");
    mp->FormatSettings = ReadFormatSettings(*format);
    mp->PriceCompareID = RequiredInt(node, "PriceCompareID");
    mp->APISiteID = RequiredInt(node, "APISiteID");
    // The presence of the element alone decides. Its text isn't looked at, so even "0" inside it
    // means true.
    mp->UsesUTF8 = node.FindChild("UsesUTF8") != nullptr;
    // Optional, but if present it must be readable: an exception here loses the whole marketplace,
    // whereas one in an expression group loses just that expression.
    if (const TSimpleXMLNode* link = node.FindChild("ArticleIDFromLink"))
        mp->ArticleIDFromLink = ReadOneParam(*link);
    mp->DomainForLinkReplace = node.GetChildText("DomainForLinkReplace");
    return mp;
}

// Relies on InitParserParams having checked root_.
void TMarketPlaceParameterList::ReadMarketplaces(const TIntegerList* order)
{
    const TSimpleXMLNode* group = root_->FindChild("Marketplaces");
    if (!group) {
        Log(std::string(ClassNameList) + ".InitParserParams: Marketplaces nicht gefunden", 1);
        // Marks the load as failed without raising, so price comparisons and web searches are
        // still read.
        paramsLoaded_ = false;
        return;
    }
    // Counts skipped entries as well. The number in the log and in skipped_ is thus the place in
    // the file, starting at 0, and not the place in marketplaces_.
    int index = 0;
    int entries = 0;
    // An entry that cannot be read is left out and named in the log; the others are offered.
    ForEachFrom(*group, "Marketplace", [&](const TSimpleXMLNode& node) {
        ++entries;
        try {
            marketplaces_.push_back(ReadMarketplace(node));
        } catch (const std::exception& cause) {
            LogException(cause, std::string(ClassNameList) + ".ReadMarketplace " + EntryName(node, index) +
                                    " übersprungen");
            Skip(TSkippedParamEntry::sgMarketplace, index, node, cause);
        }
        ++index;
    });
    // Three entries of which one is readable count as loaded; three that all fail don't, and a
    // group without entries doesn't fail either. Tested before the reordering, so an order that
    // matches nothing leaves the flag alone.
    if (entries > 0 && marketplaces_.empty())
        paramsLoaded_ = false;
    // No product data (or a product data file without a list) means no order: every marketplace
    // of the file stays, so the web-page searches still run.
    if (order && order->GetCount() > 0)
        AdjustOrderOfMarketplaceParams(*order);
}

// Works like ReadMarketplaces, except that a group whose entries all fail leaves paramsLoaded_ as
// it is; GetPriceCompareByID copes with an empty list.
void TMarketPlaceParameterList::ReadPriceCompares(const TIntegerList* order)
{
    const TSimpleXMLNode* group = root_->FindChild("PriceCompares");
    if (!group) {
        Log(std::string(ClassNameList) + ".InitParserParams: PriceCompare nicht gefunden", 1);
        paramsLoaded_ = false;
        return;
    }
    int index = 0;
    ForEachFrom(*group, "PriceCompare", [&](const TSimpleXMLNode& node) {
        try {
            auto pc = std::make_unique<TPriceCompareParameter>();
            pc->id = RequiredIntAttribute(node, "id");
            pc->Country = RequiredText(node, "Country");
            pc->SearchServer = RequiredText(node, "SearchServer");
            pc->DefaultCurrency = OptionalText(node, "DefaultCurrency");
            // Optional here, unlike for a marketplace. Present but malformed settings still raise
            // and cost the entry.
            if (const TSimpleXMLNode* format = node.FindChild("FormatSettings"))
                pc->FormatSettings = ReadFormatSettings(*format);
            priceCompares_.push_back(std::move(pc));
        } catch (const std::exception& e) {
            LogException(e, std::string(ClassNameList) + ".InitParserParams - PriceCompare " + EntryName(node, index) +
                                " übersprungen");
            Skip(TSkippedParamEntry::sgPriceCompare, index, node, e);
        }
        ++index;
    });
    if (order && order->GetCount() > 0)
        AdjustOrderOfPriceCompareParams(*order);
}

void TMarketPlaceParameterList::Skip(TSkippedParamEntry::TGroup group, int index, const TSimpleXMLNode& node,
                                     const std::exception& cause)
{
    // Everything is taken as text and without raising: the entry may be here precisely because its
    // id is no number or its name is absent, and an exception at this point would leave the catch
    // block of the reader and end the whole group.
    TSkippedParamEntry entry;
    entry.Group = group;
    entry.Index = index;
    entry.ID = Trim(node.GetAttribute("id").value_or(std::string()));
    entry.Name = OptionalText(node, group == TSkippedParamEntry::sgMarketplace ? "Name" : "Country");
    entry.Reason = cause.what();
    skipped_.push_back(std::move(entry));
}

// Web searches are dispensable: an absent group is logged but leaves paramsLoaded_ untouched, and
// a failed entry is logged without being recorded in skipped_.
void TMarketPlaceParameterList::ReadWebSearches()
{
    const TSimpleXMLNode* group = root_->FindChild("WebSearches");
    if (!group) {
        Log(std::string(ClassNameList) + ".InitParserParams: WebSearch nicht gefunden", 1);
        return;
    }
    ForEachFrom(*group, "WebSearch", [&](const TSimpleXMLNode& node) {
        try {
            auto web = std::make_unique<TWebSearchParameter>();
            web->SearchServer = RequiredText(node, "SearchServer");
            webSearches_.push_back(std::move(web));
        } catch (const std::exception& e) {
            LogException(e, std::string(ClassNameList) + ".InitParserParams - WebSearch übersprungen");
        }
    });
}

// Also refills MarketplaceIDs to match the new order. Indexes taken before this call no longer
// fit.
void TMarketPlaceParameterList::AdjustOrderOfMarketplaceParams(const TIntegerList& order)
{
    AdjustOrder(marketplaces_, order, MarketplaceIDs,
                "Marketplace mit ID %d nicht gefunden (AdjustOrderOfMarketplaceParams)");
}

void TMarketPlaceParameterList::AdjustOrderOfPriceCompareParams(const TIntegerList& order)
{
    AdjustOrder(priceCompares_, order, PriceCompareIDs,
                "PriceCompare mit ID %d nicht gefunden (AdjustOrderOfPriceCompareParams)");
}

// Leaves the range check to zv::At, while GetPriceCompare answers a bad index with nullptr.
TMarketPlaceParameter* TMarketPlaceParameterList::GetMarketplace(int index) const
{
    return zv::At(marketplaces_, index).get();
}

// The position is the one after sorting by the order list, not the one in the file; -1 if the id
// is unknown or was filtered out.
int TMarketPlaceParameterList::IndexOfMarketplaceID(std::int32_t id) const
{
    return IndexOfID(marketplaces_, id);
}

TMarketPlaceParameter* TMarketPlaceParameterList::GetMarketplaceByID(std::int32_t id) const
{
    int index = IndexOfMarketplaceID(id);
    if (index >= 0)
        return marketplaces_[static_cast<std::size_t>(index)].get();
    LogFmt("Unbekannte Marktplatz-ID %d - verwende _EmptyMarketplaceParams", {id}, 1);
    return &EmptyMarketplaceParams();
}

TPriceCompareParameter* TMarketPlaceParameterList::GetPriceCompare(int index) const
{
    if (index < 0 || index >= GetPriceCompareCount())
        return nullptr;
    return priceCompares_[static_cast<std::size_t>(index)].get();
}

int TMarketPlaceParameterList::IndexOfPriceCompareID(std::int32_t id) const
{
    return IndexOfID(priceCompares_, id);
}

TPriceCompareParameter* TMarketPlaceParameterList::GetPriceCompareByID(std::int32_t id) const
{
    int index = IndexOfPriceCompareID(id);
    if (index >= 0)
        return priceCompares_[static_cast<std::size_t>(index)].get();
    LogFmt("Unbekannte Preisvergleichs-ID %d - verwende Defaultwert", {id}, 1);
    if (!priceCompares_.empty())
        return priceCompares_.front().get();
    return &EmptyPriceCompareParams();
}

TWebSearchParameter* TMarketPlaceParameterList::GetWebSearch(int index) const
{
    return zv::At(webSearches_, index).get();
}

// ---- the process-wide object -----------------------------------------------------------------

TMarketPlaceParameterList& CreateMarketPlaceParams(const std::string& fileName, const TIntegerList* marketplaceOrder,
                                                   const TIntegerList* priceCompareOrder, const std::string& passPhrase)
{
    // A second call raises instead of replacing the list, because pointers into the first one may
    // still be in use. FreeMarketPlaceParams has to come before it.
    if (TheParams)
        throw Exception("Objekt existiert bereits.");
    EmptyMarketplaceParams();
    EmptyPriceCompareParams();
    // Kept local until it is filled, so an exception on the way leaves TheParams null and the call
    // can be repeated. An unreadable file is no such case: it is logged, and the list is installed
    // with paramsLoaded_ false.
    auto params = std::make_unique<TMarketPlaceParameterList>(fileName, passPhrase);
    params->InitParserParams(marketplaceOrder, priceCompareOrder);
    TheParams = std::move(params);
    return *TheParams;
}

// Can't create the list on demand, since it knows no file name, and so raises.
// MarketPlaceParamsExist lets a caller ask beforehand.
TMarketPlaceParameterList& MarketPlaceParams()
{
    if (!TheParams)
        throw Exception("Objekt existiert noch nicht. Beim Erzeugen muss der Dateiname angegeben werden.");
    return *TheParams;
}

bool MarketPlaceParamsExist()
{
    return TheParams != nullptr;
}

void FreeMarketPlaceParams()
{
    TheParams.reset();
}
