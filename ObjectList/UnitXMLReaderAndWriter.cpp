#include "ObjectList/UnitXMLReaderAndWriter.h"

#include "ObjectList/UnitResultList.h"
#include "Shared/CheckedInt.h"
#include "Shared/Streams.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitUtils.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>

// The bounds give the figures the XML layer knows the watch list by.
static_assert(zv::WatchListLimits().MaxBytes == XMLLimits(TXMLDocumentKind::WatchList).MaxBytes &&
              zv::WatchListLimits().MaxNodes == XMLLimits(TXMLDocumentKind::WatchList).MaxNodes &&
              zv::WatchListLimits().MaxAttributes == XMLLimits(TXMLDocumentKind::WatchList).MaxAttributes);

std::string zv::WatchListFullMessage()
{
    return "Die Liste \"Auktionen beobachten\" ist voll: Sie enthält bereits " + std::to_string(MaxWatchedArticles) +
           " Artikel. Bitte löschen Sie Einträge, bevor Sie weitere Artikel hinzufügen.";
}

namespace {

const char* const RemindListTemplate = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Reminder>\r\n</Reminder>";

// Each gallery link is an element of its own, so that nothing inside a link (a "?" of a query
// string above all) can be mistaken for a separator.
const char* const GalleryLinkElement = "Link";

// ---- writing ---------------------------------------------------------------------------------

std::string BoolText(bool value)
{
    return BoolToStr(value, true);
}

// A value that is no finite number would make the article unreadable on the next load: it is
// written as 0.
std::string MoneyText(float value)
{
    return FloatToStrFixed(std::isfinite(value) ? value : 0.0f, 2, zv::WatchListFormatSettings());
}

// The shortest text that reads back as the same single-precision value; "." before the decimals.
std::string SingleText(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : 0.0f);
    return std::string(buffer, result.ptr);
}

std::string DateTimeText(TDateTime value)
{
    return DateTimeToStr(ClampToCalendar(value), zv::WatchListFormatSettings());
}

void AddText(TSimpleXMLNode& parent, const std::string& name, const std::string& text)
{
    parent.AddChild(name)->SetText(text);
}

std::size_t WrittenLength(char c)
{
    switch (c) {
    case '&': return 5;   // &amp;
    case '<':
    case '>': return 4;   // &lt; &gt;
    case '"': return 6;   // &quot;
    default: return 1;
    }
}

// The text as far as it takes at most `limit` bytes once written, cut before a character that would
// not fit whole (a UTF-8 sequence stays whole).
std::string Bounded(const std::string& text, std::size_t limit)
{
    std::size_t written = 0;
    std::size_t cut = 0;
    for (; cut < text.size(); ++cut) {
        written += WrittenLength(text[cut]);
        if (written > limit)
            break;
    }
    if (cut == text.size())
        return text;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

void AddBounded(TSimpleXMLNode& parent, const std::string& name, const std::string& text, std::size_t limit)
{
    AddText(parent, name, Bounded(text, limit));
}

void WriteAuction(TSimpleXMLNode& root, const TSearchResultAuctionDetails& a)
{
    using namespace zv;
    TSimpleXMLNode& e = *root.AddChild("Auction");
    const std::string id = Bounded(a.ArticleID, MaxWatchedIDBytes);
    // The value is escaped as written, so it is bounded as the element is.
    e.SetAttribute("ArticleID", id);
    AddBounded(e, "Description", a.Description, MaxWatchedDescriptionBytes);
    AddText(e, "Category", IntToStr(a.Category));
    AddText(e, "MarketPlaceID", IntToStr(a.MarketPlaceID));
    AddBounded(e, "MarketPlaceName", a.MarketPlaceName, MaxWatchedNameBytes);
    AddText(e, "BuyNow", BoolText(a.BuyNow));
    AddText(e, "BidCount", a.GetBidCountPlainText());
    AddText(e, "HasPic", BoolText(a.HasPic));
    AddText(e, "HasGaleryPic", BoolText(a.HasGaleryPic));
    AddBounded(e, "PictureFilename", a.PictureFilename, MaxWatchedLinkBytes);
    AddText(e, "EndTime", a.GetEndTimeUTCText());
    // The stored prices themselves: the shown texts would turn the buy-now price of a fixed-price
    // offer into a bid price on the next load.
    AddText(e, "PriceStandard", MoneyText(a.PriceStandard));
    AddText(e, "PriceBuyNow", MoneyText(a.PriceBuyNow));
    AddText(e, "ArticleNumber", id);
    AddBounded(e, "Link", a.GetLink(), MaxWatchedLinkBytes);
    AddBounded(e, "GaleryLink", a.GaleryLink, MaxWatchedLinkBytes);
    AddText(e, "CurrencyID", IntToStr(a.CurrencyID));
    AddText(e, "Quantity", IntToStr(a.Quantity));
    AddText(e, "SideID", IntToStr(a.SideID));
    AddText(e, "MinimumToBid", MoneyText(a.MinimumToBid));
    AddText(e, "ShippingAmount", MoneyText(a.ShippingAmount));
    AddBounded(e, "ShippingTo", a.ShippingTo, MaxWatchedShippingToBytes);
    // Written twice since the first files; readers take the first.
    AddText(e, "MinimumToBid", MoneyText(a.MinimumToBid));
    AddText(e, "Stars", SingleText(a.Stars));
    AddBounded(e, "Region", a.Region, MaxWatchedNameBytes);
    AddBounded(e, "Location", a.Location, MaxWatchedPlaceBytes);
    AddText(e, "FeedBack", IntToStr(a.FeedBack));
    AddText(e, "PositiveFeedB", SingleText(a.PositiveFeedB));
    AddText(e, "MemberSince", DateTimeText(a.MemberSince));
    AddBounded(e, "QuestionLink", a.QuestionLink, MaxWatchedLinkBytes);
    AddBounded(e, "SellerName", a.SellerName, MaxWatchedNameBytes);
    AddText(e, "Reminded", BoolText(a.GetReminded()));
    AddText(e, "RemindType", IntToStr(a.RemindType));
    AddText(e, "RemindTime", DateTimeText(a.RemindTime));
    AddText(e, "Priority", IntToStr(a.Priority));
    AddText(e, "NeverEnding", BoolToStr(a.NeverEnding, false));
    AddBounded(e, "DetailImageLink", a.DetailImageLink, MaxWatchedLinkBytes);
    TSimpleXMLNode& gallery = *e.AddChild("DetailGalleryLinks");
    const std::vector<std::string>& links = a.GetDetailGalleryLinks().Lines();
    for (std::size_t i = 0; i < links.size() && i < std::size_t(MaxWatchedGalleryLinks); ++i)
        AddBounded(gallery, GalleryLinkElement, links[i], MaxWatchedGalleryLineBytes);
    AddText(e, "RelatedGroup", IntToStr(a.RelatedGroup));
    AddBounded(e, "FullKey", a.FullKey, MaxWatchedLinkBytes);
    AddText(e, "LastUpdate", DateTimeText(a.LastUpdate));
}

// ---- reading ---------------------------------------------------------------------------------
// A missing or empty element reads as 0, False or an empty text. A number or flag that is there
// but unreadable makes the article unreadable (it is left out); an unreadable date reads as 0.

std::string Text(const TSimpleXMLNode& e, const std::string& name)
{
    const TSimpleXMLNode* child = e.FindChild(name);
    return child ? Trim(child->GetText()) : std::string();
}

std::int32_t Integer(const TSimpleXMLNode& e, const std::string& name)
{
    const std::string text = Text(e, name);
    return text.empty() ? 0 : StrToInt(text);
}

std::int64_t Integer64(const TSimpleXMLNode& e, const std::string& name)
{
    const std::string text = Text(e, name);
    return text.empty() ? 0 : StrToInt64(text);
}

bool Boolean(const TSimpleXMLNode& e, const std::string& name)
{
    const std::string text = Text(e, name);
    return text.empty() ? false : StrToBool(text);
}

// Files of earlier versions wrote numbers with the user's decimal separator, so a comma is read
// too. Neither kind of file has thousands separators.
float Single(const TSimpleXMLNode& e, const std::string& name)
{
    const std::string text = Text(e, name);
    if (text.empty())
        return 0;
    double value = 0;
    if (TryStrToFloat(text, value, zv::WatchListFormatSettings()))
        return static_cast<float>(value);
    TFormatSettings comma = zv::WatchListFormatSettings();
    comma.DecimalSeparator = ',';
    if (TryStrToFloat(text, value, comma))
        return static_cast<float>(value);
    throw EConvertError("'" + text + "' is not a valid floating point value");
}

// Reads the full form and also the "dd.mm.yy hh:nn" form of earlier versions.
TDateTime DateTime(const TSimpleXMLNode& e, const std::string& name)
{
    TDateTime value = 0;
    if (!TryStrToDateTime(Text(e, name), value, zv::WatchListFormatSettings()))
        return 0;
    return value;
}

bool StartsLink(const std::string& text)
{
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos || scheme == 0)
        return false;
    for (std::size_t i = 0; i < scheme; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// Earlier versions joined the links with "?", which also tore apart every link with a query. When
// the list starts with an absolute address, a "?" separates two links only where the next part is
// an absolute address itself; otherwise every "?" separates, as those versions read it.
void ReadOldGalleryLinks(const std::string& text, TStringList& links)
{
    links.Clear();
    if (text.empty())
        return;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('?', start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (!StartsLink(parts.front())) {
        for (const std::string& part : parts)
            links.Add(part);
        return;
    }
    std::string link = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (StartsLink(parts[i])) {
            links.Add(link);
            link = parts[i];
        } else {
            link += "?" + parts[i];
        }
    }
    links.Add(link);
}

void ReadGalleryLinks(const TSimpleXMLNode& e, TStringList& links)
{
    const TSimpleXMLNode* gallery = e.FindChild("DetailGalleryLinks");
    links.Clear();
    if (!gallery)
        return;
    if (!gallery->HasChildNodes()) {
        ReadOldGalleryLinks(Trim(gallery->GetText()), links);
        return;
    }
    const TSimpleXMLNodeList& children = gallery->GetChildNodes();
    for (int i = 0; i < children.Count(); ++i) {
        const TSimpleXMLNode* child = children.GetNode(i);
        if (child->GetName() == GalleryLinkElement)
            links.Add(Trim(child->GetText()));
    }
}

std::unique_ptr<TSearchResultAuctionDetails> ReadAuction(const TSimpleXMLNode& e)
{
    auto a = std::make_unique<TSearchResultAuctionDetails>();
    a->Description = Text(e, "Description");
    a->Category = Integer(e, "Category");
    a->MarketPlaceID = Integer(e, "MarketPlaceID");
    a->MarketPlaceName = Text(e, "MarketPlaceName");
    a->BuyNow = Boolean(e, "BuyNow");
    a->BidCount = Integer(e, "BidCount");
    a->HasPic = Boolean(e, "HasPic");
    a->HasGaleryPic = Boolean(e, "HasGaleryPic");
    a->PictureFilename = Text(e, "PictureFilename");
    a->SetEndTime(DateTime(e, "EndTime"));
    a->PriceStandard = Single(e, "PriceStandard");
    a->PriceBuyNow = Single(e, "PriceBuyNow");
    a->ArticleID = Text(e, "ArticleNumber");
    a->SetLink(Text(e, "Link"));
    a->GaleryLink = Text(e, "GaleryLink");
    a->CurrencyID = Integer(e, "CurrencyID");
    a->Quantity = Integer(e, "Quantity");
    a->SideID = Integer(e, "SideID");
    a->MinimumToBid = Single(e, "MinimumToBid");
    a->ShippingAmount = Single(e, "ShippingAmount");
    a->ShippingTo = Text(e, "ShippingTo");
    a->Stars = Single(e, "Stars");
    a->Region = Text(e, "Region");
    a->Location = Text(e, "Location");
    a->FeedBack = Integer(e, "FeedBack");
    a->PositiveFeedB = Single(e, "PositiveFeedB");
    a->MemberSince = DateTime(e, "MemberSince");
    a->QuestionLink = Text(e, "QuestionLink");
    a->SellerName = Text(e, "SellerName");
    a->SetReminded(Boolean(e, "Reminded"));
    a->RemindType = zv::CheckedCast<std::uint8_t>(Integer(e, "RemindType"));
    a->SetRemindTime(DateTime(e, "RemindTime"));
    a->Priority = Integer(e, "Priority");
    a->NeverEnding = Boolean(e, "NeverEnding");
    a->DetailImageLink = Text(e, "DetailImageLink");
    ReadGalleryLinks(e, a->GetDetailGalleryLinks());
    a->RelatedGroup = Integer64(e, "RelatedGroup");
    a->FullKey = Text(e, "FullKey");
    a->LastUpdate = DateTime(e, "LastUpdate");
    // Older builds blanked an article whose update lacked its end time: never-ending, no end time,
    // no price. Such an entry is one whose end is not known, so that the next refresh asks for it; a
    // real never-ending offer has its price and stays as it is.
    if (a->NeverEnding && a->EndTime == 0 && a->PriceStandard == 0 && a->PriceBuyNow == 0)
        a->NeverEnding = false;
    return a;
}

// The blanks and line breaks between a ">" and the next "<" removed, in one pass over the text: the
// largest list is tens of megabytes, and every further copy of it costs as much as reading it. Unlike
// the update files' compaction, backslashes and letters n stay: the writer puts every text on a line
// of its own, so a description or a name made of those letters alone ("n", "\\") would be read back
// empty.
std::string CompactedTagWhitespace(const std::string& text)
{
    auto compactable = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t gt = text.find('>', i);
        if (gt == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, gt + 1 - i);
        std::size_t end = gt + 1;
        while (end < text.size() && compactable(text[end]))
            ++end;
        i = end < text.size() && text[end] == '<' ? end : gt + 1;
    }
    return out;
}

} // namespace

// ---- TXMLReaderAndWriter --------------------------------------------------------------------

TXMLReaderAndWriter::TXMLReaderAndWriter()
    : Document(std::make_unique<TSimpleXMLDocument>(TXMLDocumentKind::WatchList)), Root(Document->GetRoot())
{
}

bool TXMLReaderAndWriter::Load(const std::string& fileName, TDetailsList&)
{
    loadError_.clear();
    std::string data;
    // The size is checked on the open handle before anything is read, and no more than the limit and
    // one byte is ever read: a huge file costs nothing.
    const std::size_t limit = Document->Limits().MaxBytes;
    loadResult_ = zv::ReadLocalFile(fileName, limit, data);
    switch (loadResult_) {
    case zv::TLocalFileRead::Read: break;
    case zv::TLocalFileRead::Missing: return false;
    case zv::TLocalFileRead::NotAFile: loadError_ = "ist keine gewöhnliche Datei"; return false;
    case zv::TLocalFileRead::TooLarge:
        loadError_ = "ist größer als " + std::to_string(limit / (1024 * 1024)) + " MB";
        return false;
    case zv::TLocalFileRead::Unreadable: loadError_ = "kann nicht gelesen werden"; return false;
    }
    try {
        const std::string text = CompactedTagWhitespace(data);
        std::string().swap(data);
        const bool parsed = Document->LoadFromString(text, false);
        Root = Document->GetRoot();
        return parsed;
    } catch (const ESimpleXMLError& e) {
        Root = Document->GetRoot();
        loadError_ = std::string("ist größer, als das Programm sie liest (") + e.what() + ")";
        return false;
    } catch (const std::exception& e) {
        Root = Document->GetRoot();
        loadError_ = std::string("ist kein lesbares XML (") + e.what() + ")";
        return false;
    }
}

void TXMLReaderAndWriter::Save(const std::string& fileName, TDetailsList&)
{
    if (!FileExists(fileName)) {
        std::ofstream created(fileName, std::ios::binary);
        if (!created)
            throw EFCreateError("Cannot create file \"" + fileName + "\"");
    }
}

// ---- TXMLReaderAndWriterRemindList ----------------------------------------------------------

bool TXMLReaderAndWriterRemindList::Load(const std::string& fileName, TDetailsList& list)
{
    if (!TXMLReaderAndWriter::Load(fileName, list))
        return false;
    // A text without a Reminder root (random bytes, another file) is no watch list: reading it as an
    // empty one would let the next save replace it.
    if (Root->GetName() != "Reminder") {
        SetLoadError(zv::TLocalFileRead::Read, "ist keine Liste \"Auktionen beobachten\"");
        return false;
    }
    const TSimpleXMLNodeList& children = Root->GetChildNodes();
    int auctions = 0;
    for (int i = 0; i < children.Count(); ++i)
        auctions += children.GetNode(i)->GetName() == "Auction" ? 1 : 0;
    if (auctions > zv::MaxWatchedArticles) {
        SetLoadError(zv::TLocalFileRead::Read, "enthält " + std::to_string(auctions) + " Artikel, mehr als die " +
                                                   std::to_string(zv::MaxWatchedArticles) + ", die die Liste aufnimmt");
        return false;
    }
    int skipped = 0;
    std::string firstSkipped;
    for (const TSimpleXMLNode* e = Root->FindChild("Auction"); e; e = e->NextSibling()) {
        if (e->GetName() != "Auction") {
            // Not an article: read as one it would be an empty entry.
            if (skipped++ == 0)
                firstSkipped = e->GetName();
            continue;
        }
        try {
            list.Add(ReadAuction(*e));
        } catch (const std::exception&) {
            // A damaged entry costs that article only.
        }
    }
    if (skipped > 0)
        Log("TXMLReaderAndWriterRemindList.Load: " + std::to_string(skipped) + " Element(e) ohne Artikel in " +
                fileName + " übersprungen (das erste: <" + firstSkipped + ">)",
            LogLevelWarning);
    return true;
}

void TXMLReaderAndWriterRemindList::Save(const std::string& fileName, TDetailsList& list)
{
    if (list.GetCount() > zv::MaxWatchedArticles)
        throw ESimpleXMLError("TXMLReaderAndWriterRemindList.Save: " + std::to_string(list.GetCount()) +
                              " Artikel sind mehr als die " + std::to_string(zv::MaxWatchedArticles) +
                              ", die die Liste aufnimmt");
    // No empty placeholder file first: the document replaces the file as a whole, so a failed save
    // leaves the old list (or no file) behind, never a truncated one.
    Document->LoadFromString(RemindListTemplate, false);
    Root = Document->GetRoot();
    for (int i = 0; i < list.GetCount(); ++i)
        WriteAuction(*Root, *list.GetAuction(i));
    Document->SaveToFile(fileName);
}
