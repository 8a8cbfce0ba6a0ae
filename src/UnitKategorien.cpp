/*
 * Finds the category files of a directory, makes one element per site and answers lookups by site
 * number. Construction reads just the head of each file to follow a redirect; the lines are parsed
 * when a site's categories are first requested and are then kept. Lookups for a site without a
 * file end at a shared empty element, so callers always get a list. The selections refer to
 * elements of the listing and are built once, so the listing must be filled before them.
 */
#include "src/UnitKategorien.h"

#include "Shared/SysUtils.h"
#include "Shared/UnitFileUtils.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

const std::string kPrefix = "Categories";
const std::string kRedirect = "Same as";

// Up to the first 1024 bytes of a file; raises when it cannot be opened.
std::string ReadHead(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EFOpenError("Datei \"" + fileName + "\" kann nicht geöffnet werden");
    std::string head(1024, '\0');
    // A file shorter than the buffer puts the stream into a failed state, but gcount() still tells
    // how much arrived.
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

bool ContainsNoCase(const std::string& text, const std::string& part)
{
    return UpperCase(text).find(UpperCase(part)) != std::string::npos;
}

bool AllDigits(const std::string& s)
{
    // An empty text is refused explicitly, because all_of is true for it. The unsigned char keeps
    // bytes above 127 from reaching isdigit as negative values.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

TCategoryListingElement::TCategoryListingElement(int siteId, std::string fileName, bool loaded)
    : siteId_(siteId), fileName_(std::move(fileName)), loaded_(loaded)
{
}

TCategory TCategoryListingElement::ParseLine(const std::string& line)
{
    TCategory c;
    std::string s = line;
    // The mark goes first, since the level is read from the end of the line and a trailing "###"
    // would hide it.
    if (s.find("###") != std::string::npos) {
        c.Flag = true;
        s = StringReplace(s, "###", "", rfReplaceAll);
    }
    if (!s.empty() && std::isdigit(static_cast<unsigned char>(s.back())))
        c.Level = s.back() - '0';
    // Cuts the level digit and the bar before it. "Books|267|0|1" leaves "Books|267|0", which
    // gives the caption "Books [267]", id "267" and parent 0. The minimum covers lines of fewer
    // than two characters.
    s.erase(s.size() - std::min<std::size_t>(2, s.size()));

    std::string name = s;
    std::string rest;
    if (const auto bar = s.find('|'); bar != std::string::npos) {
        name = s.substr(0, bar);
        rest = s.substr(bar + 1);
    }
    std::string id = rest;
    std::string parent;
    if (const auto bar = rest.find('|'); bar != std::string::npos) {
        id = rest.substr(0, bar);
        parent = rest.substr(bar + 1);
    }
    c.Caption = name + " [" + id + "]";
    c.IdText = id;
    // Id and parent are compared as texts, before any conversion: a category that names itself as
    // parent becomes one without a parent.
    c.ParentId = id == parent ? 0 : StrToIntDef(parent, 0);
    return c;
}

const std::vector<TCategory>& TCategoryListingElement::Categories()
{
    if (loaded_)
        return categories_;
    TStringList lines;
    lines.SetText(zv::ReadLocalText(fileName_, zv::MaxLocalTextBytes));
    // Lines are collected apart and loaded_ is set last, so a failed read leaves the element
    // unread and the next call tries again. Once loaded, the vector is not changed any more, and
    // references to it hold as long as the element lives.
    std::vector<TCategory> read;
    read.reserve(static_cast<std::size_t>(lines.Count()));
    for (const std::string& line : lines.Lines()) {
        // A blank line (often the end of a hand-edited file) describes no category.
        if (Trim(line).empty())
            continue;
        read.push_back(ParseLine(line));
    }
    categories_ = std::move(read);
    loaded_ = true;
    return categories_;
}

TCategoryListing::TCategoryListing(const std::string& directory)
    : TLstBase(true), directory_(IncludeTrailingPathDelimiter(directory))
{
    TFileFind finder;
    finder.Find(directory_, kPrefix + "*.txt", false);
    TStringList names;
    names.Assign(finder.Files());
    // The order decides which element answers when two file names give the same site number, as
    // ElementOf takes the first.
    names.Sort();
    for (const std::string& fileName : names.Lines()) {
        try {
            const std::string base = ChangeFileExt(ExtractFileName(fileName), "");
            // "Categories77" gives 77; a name without a number after the prefix gives 0.
            const int siteId = StrToIntDef(base.substr(std::min(kPrefix.size(), base.size())), 0);
            std::string source = fileName;
            const std::string head = ReadHead(fileName);
            if (ContainsNoCase(head, kRedirect)) {
                // Only a site number names the file read in its place: the text never becomes
                // a path of its own.
                const std::string target = Trim(head.size() > 8 ? head.substr(8) : std::string());
                if (!AllDigits(target))
                    continue;
                source = directory_ + kPrefix + target + ".txt";
                if (!FileExists(source))
                    continue;
            }
            // A redirected site keeps its own number and only reads the other file. That file's
            // head is not checked for a further redirect.
            AddItem(std::make_unique<TCategoryListingElement>(siteId, source, false));
        } catch (const Exception&) {
            // One unreadable file costs only its own site.
        }
    }
    // Created as loaded, so its empty file name is never opened. It is part of the list and
    // therefore gets a selection object too.
    empty_ = AddItem(std::make_unique<TCategoryListingElement>(0, std::string(), true));
}

TCategoryListingElement& TCategoryListing::ElementOf(int siteId)
{
    for (int i = 0; i < GetCount(); ++i) {
        TCategoryListingElement* element = GetItem(i);
        // The empty element carries the number 0, so it is passed over here and serves only as the
        // fallback.
        if (element != empty_ && element->SiteId() == siteId)
            return *element;
    }
    return *empty_;
}

const std::vector<TCategory>& TCategoryListing::GetListing(int siteId)
{
    // The first request for a site reads its file, so a read error surfaces here.
    return ElementOf(siteId).Categories();
}

std::string TCategoryListing::IdOfCaption(int siteId, const std::string& caption)
{
    // The caption includes the id in brackets, which tells categories of the same name apart.
    for (const TCategory& c : GetListing(siteId))
        if (c.Caption == caption)
            return c.IdText;
    return std::string();
}

TCategories::TCategories(TCategoryListing& listing) : listing_(listing)
{
    // Selection i belongs to element i; elements added to the listing later get none.
    for (int i = 0; i < listing.GetCount(); ++i)
        selections_.push_back(std::make_unique<TSelectedCategories>(*listing.GetItem(i)));
}

TSelectedCategories& TCategories::Selection(int index) const
{
    // A negative index turns into a huge one in the cast, so at() raises for it as well.
    return *selections_.at(static_cast<std::size_t>(index));
}

void TCategories::GetSubCategories(int siteId, const std::string& mainCaption, TStringList& result)
{
    const std::vector<TCategory>& list = listing_.GetListing(siteId);
    const auto main = std::find_if(list.begin(), list.end(), [&](const TCategory& c) { return c.Caption == mainCaption; });
    if (main == list.end())
        return;
    const int level = main->Level;
    // Relies on file order, with children directly after their parent; ParentId is not consulted.
    // For levels 1, 2, 3, 2, 1 the walk from the first entry adds both 2s, passes the 3 and stops
    // at the last 1.
    for (auto it = main + 1; it != list.end() && it->Level > level; ++it)
        if (it->Level == level + 1)
            result.Add(it->Caption);
}
