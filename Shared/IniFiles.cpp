/*
 * Holds a settings file in memory as preamble lines and sections of lines in file order, so that
 * comments, blank lines and unrecognised lines survive a save. Load turns the bytes into UTF-8 and
 * Parse sorts them into lines; readers and writers find a section through an index from its
 * lower-cased name to its position, then scan its lines. Text is the reverse of Parse, and
 * UpdateFile writes what it returns. A load that fails on something present clears replaceOnSave_,
 * and from then on a save may only create a file. Index and section list must change together.
 */
#include "Shared/IniFiles.h"

#include "Shared/Exceptions.h"
#include "Shared/SysUtils.h"
#include "Shared/TextSearch.h"
#include "Shared/UnitFileUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

// Strips spaces and tabs only; a string of nothing else gives an empty one. Parse relies on that
// to recognise a missing key.
std::string TrimBlanks(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

}  // namespace

TMemIniFile::TMemIniFile(const std::string& fileName) : fileName_(fileName)
{
    Load();
}

// A file that cannot be used is recorded in loadResult_, and the object then stays without
// sections. The successful path does not set loadResult_, so it relies on the value being Read
// beforehand.
void TMemIniFile::Load()
{
    std::string text;
    const zv::TLocalFileRead read = zv::ReadLocalFile(fileName_, MaxFileBytes, text);
    // Taken directly after the read, before another call can change errno.
    loadError_ = errno;
    switch (read) {
    case zv::TLocalFileRead::Read: break;
    // A missing file counts as read and empty. Returning here skips the block that clears
    // replaceOnSave_.
    case zv::TLocalFileRead::Missing: loadResult_ = TIniLoadResult::Read; return;
    case zv::TLocalFileRead::NotAFile: loadResult_ = TIniLoadResult::NotAFile; break;
    case zv::TLocalFileRead::TooLarge: loadResult_ = TIniLoadResult::TooLarge; break;
    case zv::TLocalFileRead::Unreadable: loadResult_ = TIniLoadResult::Unreadable; break;
    }
    if (read == zv::TLocalFileRead::Read) {
        // UTF-16 has to be converted before the search for NUL bytes below, since plain letters in
        // UTF-16 carry a zero byte and would make the file look like no text.
        const bool littleEndian = text.starts_with("\xFF\xFE");
        if (littleEndian || text.starts_with("\xFE\xFF")) {
            std::string utf8;
            if (!zv::Utf16ToUtf8(std::string_view(text).substr(2), !littleEndian, utf8))
                loadResult_ = TIniLoadResult::BadUtf16;
            // After a failed conversion this is incomplete text, but the check of loadResult_
            // below returns before it is parsed.
            text = std::move(utf8);
        }
        // A byte order mark is no text of the file; written back, a second one would be the first.
        while (text.starts_with("\xEF\xBB\xBF"))
            text.erase(0, 3);
        if (loadResult_ == TIniLoadResult::Read && text.find('\0') != std::string::npos)
            loadResult_ = TIniLoadResult::NotText;
    }
    if (loadResult_ != TIniLoadResult::Read) {
        // Something is there that was not read: saving must not replace it.
        replaceOnSave_ = false;
        return;
    }
    loadError_ = 0;
    if (!zv::IsValidUtf8(text))
        text = zv::EightBitLinesToUtf8(text);
    // Parse cannot tell "a=1" from "a=1\n", as getline gives the same line for both, so the
    // difference is kept here for Text. An empty file counts as ending in a break.
    finalLineBreak_ = text.empty() || text.back() == '\n' || text.back() == '\r';
    Parse(text);
}

// Lines ahead of the first section header go to preamble_ unparsed, so a key standing there is
// written back but not found by the lookups.
void TMemIniFile::Parse(const std::string& text)
{
    std::istringstream in(text);
    std::string raw;
    Section* current = nullptr;
    while (std::getline(in, raw)) {
        // CR LF ends a line, and so do any CRs before the LF: a CR kept at the end of a line would
        // be read as part of the line break once the line is written back.
        while (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        const std::string trimmed = TrimBlanks(raw);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            // "[ Main ]" names the section "Main" and is written back as "[Main]".
            const std::string name = TrimBlanks(trimmed.substr(1, trimmed.size() - 2));
            // A section that appears twice continues where it was.
            current = FindSection(name);
            if (!current) {
                current = &AddSection(name);
                current->fromFile = true;
            }
            continue;
        }
        Line line;
        const auto eq = raw.find('=');
        const bool comment = !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
        // Splits at the first '=': " Key = a=b" gives the key "Key" and the value " a=b", blanks
        // included. A line such as "=5" has no key and is kept as it stands, like a comment.
        if (eq != std::string::npos && !comment && !TrimBlanks(raw.substr(0, eq)).empty()) {
            line.key = TrimBlanks(raw.substr(0, eq));
            line.value = raw.substr(eq + 1);
            line.isValue = true;
        } else {
            line.value = raw;
        }
        if (current)
            current->lines.push_back(std::move(line));
        else
            preamble_.push_back(raw);
    }
}

namespace {

// Folds only the letters A to Z; bytes of multi-byte characters stay unchanged.
std::string IndexKey(const std::string& name)
{
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

} // namespace

const TMemIniFile::Section* TMemIniFile::FindSection(const std::string& name) const
{
    const auto found = index_.find(IndexKey(name));
    return found == index_.end() ? nullptr : &sections_[found->second];
}

// The name must not be present yet: emplace leaves an existing entry alone, and the new section
// could not be found through the index.
TMemIniFile::Section& TMemIniFile::AddSection(const std::string& name)
{
    // The size before push_back is the position the new section is about to get, so this must come
    // first.
    index_.emplace(IndexKey(name), sections_.size());
    sections_.push_back({name, {}});
    return sections_.back();
}

// Needed after an erase, because later sections move up: with the first of three gone, positions 1
// and 2 become 0 and 1.
void TMemIniFile::RebuildIndex()
{
    index_.clear();
    for (std::size_t i = 0; i < sections_.size(); ++i)
        index_.emplace(IndexKey(sections_[i].name), i);
}

TMemIniFile::Section* TMemIniFile::FindSection(const std::string& name)
{
    return const_cast<Section*>(static_cast<const TMemIniFile*>(this)->FindSection(name));
}

// The first of several equal keys wins, for reading and for overwriting; comments and other
// non-value lines are skipped.
const TMemIniFile::Line* TMemIniFile::FindLine(const Section& s, const std::string& ident) const
{
    for (const auto& l : s.lines)
        if (l.isValue && SameText(l.key, ident))
            return &l;
    return nullptr;
}

// The default stands in for a missing section or key. A key that is present with nothing after '='
// returns the empty string, not the default.
std::string TMemIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) const
{
    const Section* s = FindSection(section);
    const Line* l = s ? FindLine(*s, ident) : nullptr;
    return l ? l->value : def;
}

namespace {

// A value is one line of the file: a line break in it would end the value and let the rest of the
// text become keys and sections of its own. CR LF, CR and LF are each dropped.
std::string SingleLine(const std::string& value)
{
    if (value.find_first_of("\r\n") == std::string::npos)
        return value;
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

} // namespace

// Overwrites the value in place, keeping the line's position and the key's spelling, or adds the
// key, and the section too if it is missing.
void TMemIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& rawValue)
{
    const std::string value = SingleLine(rawValue);
    Section* s = FindSection(section);
    if (!s)
        s = &AddSection(section);
    if (auto* l = const_cast<Line*>(FindLine(*s, ident))) {
        l->value = value;
        return;
    }
    // New keys go after the section's last key, before trailing blank lines or comments.
    auto pos = s->lines.end();
    // With the lines "a=1", "" and "; note", pos walks back from 3 to 1 and the new key lands
    // right below "a=1". In a section without keys it reaches the start, directly under the
    // header.
    while (pos != s->lines.begin() && !(pos - 1)->isValue)
        --pos;
    s->lines.insert(pos, Line{ident, value, true});
}

int TMemIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const
{
    // The empty default makes a missing key and an empty value look alike; both give def.
    const std::string text = ReadString(section, ident, "");
    if (text.empty())
        return def;
    return StrToIntDef(text, def);
}

void TMemIniFile::WriteInteger(const std::string& section, const std::string& ident, int value)
{
    WriteString(section, ident, IntToStr(value));
}

bool TMemIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const
{
    // Any number other than 0 is true, so "2" reads as true. The default travels as 1 or 0 and
    // comes back unchanged.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const std::string& section, const std::string& ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

bool TMemIniFile::SectionExists(const std::string& section) const
{
    return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const std::string& section, const std::string& ident) const
{
    const Section* s = FindSection(section);
    return s && FindLine(*s, ident);
}

std::vector<std::string> TMemIniFile::ReadSections() const
{
    std::vector<std::string> names;
    for (const auto& s : sections_)
        names.push_back(s.name);
    return names;
}

// Keys come in file order, a repeated key once for each line; an unknown section gives an empty
// list.
std::vector<std::string> TMemIniFile::ReadSection(const std::string& section) const
{
    std::vector<std::string> keys;
    if (const Section* s = FindSection(section))
        for (const auto& l : s->lines)
            if (l.isValue)
                keys.push_back(l.key);
    return keys;
}

void TMemIniFile::EraseSection(const std::string& section)
{
    if (std::erase_if(sections_, [&](const Section& s) { return SameText(s.name, section); }) > 0)
        RebuildIndex();
}

// Removes every line with this key. Removing just the first would let a later duplicate show up as
// the value.
void TMemIniFile::DeleteKey(const std::string& section, const std::string& ident)
{
    if (Section* s = FindSection(section))
        std::erase_if(s->lines, [&](const Line& l) { return l.isValue && SameText(l.key, ident); });
}

// Leaves replaceOnSave_ as it is, so emptying the object after a failed load does not allow the
// file to be overwritten.
void TMemIniFile::Clear()
{
    sections_.clear();
    index_.clear();
    preamble_.clear();
    finalLineBreak_ = true;
}

std::string TMemIniFile::Text() const
{
    std::string out;
    for (const auto& l : preamble_)
        out += l + "\n";
    for (const auto& s : sections_) {
        out += "[" + s.name + "]\n";
        // Stays false for a section without lines, so an added empty section gets its blank line
        // too.
        bool endsBlank = false;
        for (const auto& l : s.lines) {
            out += l.isValue ? l.key + "=" + l.value : l.value;
            out += "\n";
            endsBlank = !l.isValue && TrimBlanks(l.value).empty();
        }
        // One blank line after each section added here; those read keep their own spacing.
        if (!endsBlank && !s.fromFile)
            out += "\n";
    }
    // Takes off one break if the file had none at its end: "[A]\nx=1" comes back unchanged. If an
    // added section is last, this removes its extra blank line and the last key still ends in a
    // break.
    if (!finalLineBreak_ && !out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

void TMemIniFile::UpdateFile()
{
    const std::string text = Text();
    // The same limit as in Load, since a larger file would be refused at the next start. What
    // counts is the UTF-8 size, which can exceed that of an 8-bit file that was read.
    if (text.size() > MaxFileBytes)
        throw EFCreateError("Datei \"" + fileName_ + "\" wird nicht geschrieben: mit " + std::to_string(text.size()) +
                            " Bytes wäre sie größer als die 256 KB, die gelesen werden; die bisherige Datei bleibt "
                            "erhalten");
    if (replaceOnSave_) {
        zv::SaveFileAtomically(fileName_, text);
        return;
    }
    try {
        zv::SaveNewFileAtomically(fileName_, text);
    } catch (const EFCreateError&) {
        // Tells the two causes apart: with nothing under the name, the original error goes on to
        // the caller; otherwise the message says that the unread file is kept. lstat also sees a
        // symbolic link whose target is missing.
        struct stat st{};
        if (lstat(fileName_.c_str(), &st) != 0)
            throw;
        throw EFCreateError("Datei \"" + fileName_ +
                            "\" wird nicht geschrieben: sie konnte nicht gelesen werden und wird nicht überschrieben");
    }
    // The file now holds this object's own text, so later saves may replace it.
    replaceOnSave_ = true;
}

// Saves on destruction, changed or not. An exception leaving a destructor would end the program,
// so a failed save goes unnoticed here; call UpdateFile beforehand to learn of it.
TIniFile::~TIniFile()
{
    try {
        UpdateFile();
    } catch (...) {
    }
}

namespace zv {

bool IsUtf8Text(std::string_view text)
{
    // A NUL byte is valid UTF-8 but no text of a settings file holds one.
    return text.find('\0') == std::string_view::npos && IsValidUtf8(text);
}

namespace {

// Windows-1252 where it differs from Latin-1 (0x80 to 0x9F); 0 marks the five unused bytes.
constexpr std::uint16_t Windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

// Judges each line by itself, so in a file of mixed encodings the lines that are already UTF-8
// pass through and only the others are converted.
std::string EightBitLinesToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The line includes its '\n'. In "ab\ncd" the first end is 2 + 1 = 3; then find returns
        // npos, min picks 4, and end is 5, the size of the text.
        const std::size_t end = std::min(text.find('\n', pos), text.size() - 1) + 1;
        const std::string_view line = text.substr(pos, end - pos);
        if (IsValidUtf8(line)) {
            out += line;
        } else {
            for (const char ch : line) {
                const auto b = static_cast<unsigned char>(ch);
                // 0x80 becomes U+20AC through the table, while 0xFC and an unused byte such as
                // 0x81 keep their own number as code point.
                const bool differs = b >= 0x80 && b < 0xA0 && Windows1252High[b - 0x80] != 0;
                const std::uint32_t c = differs ? Windows1252High[b - 0x80] : b;
                zv::AppendUtf8(out, c);
            }
        }
        pos = end;
    }
    return out;
}

// Expects the text without its byte order mark. On false, utf8 may hold the part converted so far
// and must not be used.
bool Utf16ToUtf8(std::string_view text, bool bigEndian, std::string& utf8)
{
    utf8.clear();
    // Half a unit at the end is an error; the even size also keeps text[i + 1] in unitAt within
    // the text.
    if (text.size() % 2 != 0)
        return false;
    const auto unitAt = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(text[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    utf8.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::uint32_t c = unitAt(i);
        // A low surrogate here has no high one before it, as a proper pair is consumed together
        // below.
        if (c >= 0xDC00 && c <= 0xDFFF)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= text.size())
                return false;
            const std::uint32_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            // Steps over the low surrogate, which the loop would otherwise meet alone and reject.
            i += 2;
        }
        zv::AppendUtf8(utf8, c);
    }
    return true;
}

} // namespace zv
