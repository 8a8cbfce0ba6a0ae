#include "Shared/IniFiles.h"

#include "Shared/SysUtils.h"
#include "Shared/TextSearch.h"
#include "Shared/UnitFileUtils.h"

#include <cstdint>
#include <sstream>

namespace {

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

void TMemIniFile::Load()
{
    std::string text;
    switch (zv::ReadLocalFile(fileName_, MaxFileBytes, text)) {
    case zv::TLocalFileRead::Read: break;
    case zv::TLocalFileRead::Missing: loadResult_ = TIniLoadResult::Read; return;
    case zv::TLocalFileRead::NotAFile: loadResult_ = TIniLoadResult::NotAFile; return;
    case zv::TLocalFileRead::TooLarge: loadResult_ = TIniLoadResult::TooLarge; return;
    case zv::TLocalFileRead::Unreadable: loadResult_ = TIniLoadResult::Unreadable; return;
    }
    if (!zv::IsUtf8Text(text)) {
        loadResult_ = TIniLoadResult::NotText;
        return;
    }
    Parse(text);
}

void TMemIniFile::Parse(const std::string& text)
{
    std::istringstream in(text);
    std::string raw;
    Section* current = nullptr;
    while (std::getline(in, raw)) {
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        const std::string trimmed = TrimBlanks(raw);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            const std::string name = TrimBlanks(trimmed.substr(1, trimmed.size() - 2));
            // A section that appears twice continues where it was.
            current = FindSection(name);
            if (!current)
                current = &AddSection(name);
            continue;
        }
        Line line;
        const auto eq = raw.find('=');
        const bool comment = !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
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

TMemIniFile::Section& TMemIniFile::AddSection(const std::string& name)
{
    index_.emplace(IndexKey(name), sections_.size());
    sections_.push_back({name, {}});
    return sections_.back();
}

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

const TMemIniFile::Line* TMemIniFile::FindLine(const Section& s, const std::string& ident) const
{
    for (const auto& l : s.lines)
        if (l.isValue && SameText(l.key, ident))
            return &l;
    return nullptr;
}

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
    while (pos != s->lines.begin() && !(pos - 1)->isValue)
        --pos;
    s->lines.insert(pos, Line{ident, value, true});
}

int TMemIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const
{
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

void TMemIniFile::DeleteKey(const std::string& section, const std::string& ident)
{
    if (Section* s = FindSection(section))
        std::erase_if(s->lines, [&](const Line& l) { return l.isValue && SameText(l.key, ident); });
}

void TMemIniFile::Clear()
{
    sections_.clear();
    index_.clear();
    preamble_.clear();
}

std::string TMemIniFile::Text() const
{
    std::string out;
    for (const auto& l : preamble_)
        out += l + "\n";
    for (const auto& s : sections_) {
        out += "[" + s.name + "]\n";
        bool endsBlank = false;
        for (const auto& l : s.lines) {
            out += l.isValue ? l.key + "=" + l.value : l.value;
            out += "\n";
            endsBlank = !l.isValue && TrimBlanks(l.value).empty();
        }
        // One blank line between sections.
        if (!endsBlank)
            out += "\n";
    }
    return out;
}

void TMemIniFile::UpdateFile()
{
    zv::SaveFileAtomically(fileName_, Text());
}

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

} // namespace zv
