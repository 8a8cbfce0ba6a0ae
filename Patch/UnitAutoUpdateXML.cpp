/*
 * Turns update information and task lists into XML and back. Loading parses the text into a
 * document, finds its UPDATE element and hands the child elements down a chain of small readers,
 * one for each kind of record; saving runs the same tree through matching writers. The readers
 * turn a missing element into empty text, 0 or false, and the writers rely on this when they leave
 * out empty fields. Both directions share the name tables for the action sets. A load empties the
 * target only after the document has been parsed and UPDATE found.
 */
#include "Patch/UnitAutoUpdateXML.h"

#include "Shared/Exceptions.h"
#include "Shared/Streams.h"
#include "Shared/StringList.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitFileUtils.h"
#include "Shared/UnitSimpleXML.h"
#include "Shared/UnitUtils.h"

#include <array>
#include <limits>

namespace {

// The position of a name is the numeric value of its enum member, so both tables must keep the
// order of TFileAction and TTaskAction. Index 2 is OPTIONAL in the first table and RUNONCE in the
// second.
constexpr std::array<const char*, 4> FileActionNames = {"SILENT", "RESTART", "OPTIONAL", "RUNONCE"};
constexpr std::array<const char*, 6> TaskActionNames = {"RENAME", "UNPACK", "RUNONCE", "PATCH", "SILENT", "RESTART"};

// Null in gives null out, so lookups can be nested: a missing parent ends as a missing value
// instead of a crash.
const TSimpleXMLNode* Child(const TSimpleXMLNode* node, const std::string& name)
{
    return node ? node->FindChild(name) : nullptr;
}

void AddText(TSimpleXMLNode* parent, const std::string& name, const std::string& text)
{
    parent->AddChild(name)->SetText(text);
}

void AddNumber(TSimpleXMLNode* parent, const std::string& name, std::int64_t value)
{
    AddText(parent, name, std::to_string(value));
}

// Every record of a list element. The list is read only when its first child has the expected name;
// from there every sibling is a record, whatever its name.
template <class F>
void ForEachListChild(const TSimpleXMLNode* list, const std::string& firstName, F f)
{
    if (!list)
        return;
    // The name test falls on the first child alone. A list starting with FILE and followed by
    // another name yields two records, while the reverse order yields none.
    const TSimpleXMLNode* node = list->GetChildNodes().First();
    if (!node || node->GetName() != firstName)
        return;
    for (; node; node = node->NextSibling())
        f(node);
}

} // namespace

// ---- TParserBaseXML --------------------------------------------------------------------------

bool TParserBaseXML::AttributeEquals(const TSimpleXMLNode* node, const std::string& name, const std::string& value)
{
    // A missing attribute counts as empty text and therefore equals an empty value.
    return SameText(GetAttribute(node, name), value);
}

std::string TParserBaseXML::GetAttribute(const TSimpleXMLNode* node, const std::string& name)
{
    if (!node)
        return {};
    return node->GetAttribute(name).value_or(std::string());
}

namespace {

double ToFloat(const std::string& text)
{
    // The files write decimals with a point; the conversion takes a comma.
    TFormatSettings fs;
    fs.DecimalSeparator = ',';
    // " 1.5 " is trimmed, becomes "1,5" and reads as 1.5. A text that already has a comma reads
    // the same way, and one that is no number gives 0.0.
    return StrToFloatDef(StringReplace(Trim(text), ".", ",", rfReplaceAll), 0.0, fs);
}

std::int64_t ToInt64(const std::string& text)
{
    // Missing, empty and unreadable numbers all end as 0, which for CRC_DOWNLOAD means "not
    // given".
    return StrToInt64Def(Trim(text), 0);
}

std::uint32_t ToCardinal(std::int64_t value)
{
    // 4294967295 is the largest value that passes; 4294967296 and -1 raise. Without the test the
    // cast would wrap silently, turning 4294967296 into 0 and so into a CRC that looks absent.
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        throw ERangeError("Wert außerhalb des Bereichs (" + std::to_string(value) + ")");
    return static_cast<std::uint32_t>(value);
}

bool ToBool(const std::string& text)
{
    bool b = false;
    // Text that is no boolean reads as false, just like a missing one.
    return TryStrToBool(Trim(text), b) && b;
}

} // namespace

double TParserBaseXML::GetAttributeAsFloat(const TSimpleXMLNode* node, const std::string& name)
{
    return ToFloat(GetAttribute(node, name));
}

std::int32_t TParserBaseXML::GetAttributeAsInteger(const TSimpleXMLNode* node, const std::string& name)
{
    return StrToIntDef(Trim(GetAttribute(node, name)), 0);
}

std::uint32_t TParserBaseXML::GetAttributeAsCardinal(const TSimpleXMLNode* node, const std::string& name)
{
    return ToCardinal(GetAttributeAsInteger(node, name));
}

bool TParserBaseXML::GetAttributeAsBoolean(const TSimpleXMLNode* node, const std::string& name)
{
    return ToBool(GetAttribute(node, name));
}

std::string TParserBaseXML::GetValue(const TSimpleXMLNode* node)
{
    // Trimming here serves all typed value readers, and a null node gives empty text, from which
    // they derive their defaults.
    return node ? Trim(node->GetText()) : std::string();
}

double TParserBaseXML::GetValueAsFloat(const TSimpleXMLNode* node)
{
    return ToFloat(GetValue(node));
}

std::int32_t TParserBaseXML::GetValueAsInteger(const TSimpleXMLNode* node)
{
    return StrToIntDef(GetValue(node), 0);
}

std::int64_t TParserBaseXML::GetValueAsInt64(const TSimpleXMLNode* node)
{
    return ToInt64(GetValue(node));
}

std::uint32_t TParserBaseXML::GetValueAsCardinal(const TSimpleXMLNode* node)
{
    // The 64-bit step is needed for CRCs in the upper half of the range: 3000000000 fits into 32
    // unsigned bits but not into a signed 32-bit integer, which ends at 2147483647.
    return ToCardinal(GetValueAsInt64(node));
}

bool TParserBaseXML::GetValueAsBoolean(const TSimpleXMLNode* node)
{
    return ToBool(GetValue(node));
}

void TParserBaseXML::GetValueAsLines(const TSimpleXMLNode* node, const std::string& separator, TStringList& lines)
{
    // Emptied first, so that a missing or blank element leaves no lines from an earlier read.
    lines.Clear();
    const std::string text = GetValue(node);
    if (text.empty())
        return;
    // With the separator "|" the text "A|B" becomes two lines, A and B. An empty separator keeps
    // the text as it is, split at its own line breaks only.
    lines.SetText(separator.empty() ? text : StringReplace(text, separator, "\n", rfReplaceAll));
}

void TParserBaseXML::GetChildValueAsLines(const TSimpleXMLNode* node, const std::string& child,
                                          const std::string& separator, TStringList& lines)
{
    GetValueAsLines(Child(node, child), separator, lines);
}

std::string TParserBaseXML::GetChildValue(const TSimpleXMLNode* node, const std::string& child)
{
    return GetValue(Child(node, child));
}

double TParserBaseXML::GetChildValueAsFloat(const TSimpleXMLNode* node, const std::string& child)
{
    return GetValueAsFloat(Child(node, child));
}

std::int32_t TParserBaseXML::GetChildValueAsInteger(const TSimpleXMLNode* node, const std::string& child)
{
    return GetValueAsInteger(Child(node, child));
}

std::uint32_t TParserBaseXML::GetChildValueAsCardinal(const TSimpleXMLNode* node, const std::string& child)
{
    return GetValueAsCardinal(Child(node, child));
}

bool TParserBaseXML::GetChildValueAsBoolean(const TSimpleXMLNode* node, const std::string& child)
{
    return GetValueAsBoolean(Child(node, child));
}

TSimpleXMLNode* TParserBaseXML::FindUpdateElement(const TSimpleXMLDocument& doc)
{
    TSimpleXMLNode* root = doc.GetRoot();
    if (!root)
        return nullptr;
    // UPDATE may be the root itself or a direct child of the root; deeper nesting is not searched.
    // The result belongs to doc and must not outlive it.
    if (SameText(root->GetName(), "UPDATE"))
        return root;
    return root->FindChild("UPDATE");
}

// ---- set names -----------------------------------------------------------------------------

namespace zv {

namespace {

template <class E, std::size_t N>
std::string JoinNames(TEnumSet<E> set, const std::array<const char*, N>& names, const char* separator)
{
    std::string out;
    for (std::size_t i = 0; i < N; ++i) {
        // The output follows the table, not the order in which members were added: RUNONCE and
        // SILENT with a comma give "SILENT,RUNONCE". An empty set gives empty text.
        if (!set.Contains(static_cast<E>(i)))
            continue;
        if (!out.empty())
            out += separator;
        out += names[i];
    }
    return out;
}

template <class E, std::size_t N>
TEnumSet<E> FindNames(const std::string& text, const std::array<const char*, N>& names)
{
    TEnumSet<E> set;
    // Each name is searched as a substring with exact case, so the separator and the order do not
    // matter and unknown words are ignored. "RESTART|SILENT" and "SILENT,RESTART" give the same
    // set. This works because no name in a table contains another one; a new name such as
    // "PATCHALL" would set PATCH as well.
    for (std::size_t i = 0; i < N; ++i)
        if (text.find(names[i]) != std::string::npos)
            set.Include(static_cast<E>(i));
    return set;
}

} // namespace

std::string UpdateTypesToText(TUpdateTypes types)
{
    return types.Contains(TUpdateType::FORCED) ? "FORCED" : "";
}

std::string FileActionsToText(TFileActions actions)
{
    return JoinNames(actions, FileActionNames, ",");
}

TFileActions TextToFileActions(const std::string& text)
{
    return FindNames<TFileAction>(text, FileActionNames);
}

std::string TaskActionsToText(TTaskActions actions)
{
    return JoinNames(actions, TaskActionNames, "|");
}

TTaskActions TextToTaskActions(const std::string& text)
{
    return FindNames<TTaskAction>(text, TaskActionNames);
}

} // namespace zv

// ---- reading update information ------------------------------------------------------------

void TUpdateInfoParserXMLAbout::Read(const TSimpleXMLNode* node, TRecUpdateInfoAbout& about)
{
    about.DESCRIPTION = GetChildValue(node, "DESCRIPTION");
    about.REASONFORUPDATE = GetChildValue(node, "REASONFORUPDATE");
}

void TUpdateInfoParserXMLBase::Read(const TSimpleXMLNode* node, TRecUpdateInfoBase& rec)
{
    // Without an ABOUT element the texts stay as they are, which is empty for the new records that
    // the list readers pass in.
    if (const TSimpleXMLNode* about = Child(node, "ABOUT"))
        TUpdateInfoParserXMLAbout().Read(about, *rec.About);
    rec.VERSION_DESTINATION = GetChildValue(node, "VERSION_DESTINATION");
    rec.CRC_DOWNLOAD = GetChildValueAsCardinal(node, "CRC_DOWNLOAD");
    rec.FileActions = zv::TextToFileActions(GetChildValue(node, "FILEACTIONS"));
    rec.SIZEINKB = GetChildValueAsInteger(node, "SIZEINKB");
    // The separator is the one the writer joins with, so the two have to change together.
    GetChildValueAsLines(node, "AFFILIATIONS", "|", *rec.AFFILIATIONS);
}

void TUpdateInfoParserXMLUpdateInfo::ReadUpdateInfo(const TSimpleXMLNode* node, TRecUpdateInfo& rec)
{
    Read(node, rec);
    rec.TEMPDOWNLOADEXTENSION = GetChildValue(node, "TEMPDOWNLOADEXTENSION");
}

void TUpdateInfoParserXMLPatch::ReadPatch(const TSimpleXMLNode* node, TRecUpdateInfoPatch& rec)
{
    Read(node, rec);
    rec.SERVERFILENAME = GetChildValue(node, "SERVERFILENAME");
    rec.CRC_SOURCE = GetChildValueAsCardinal(node, "CRC_SOURCE");
    rec.CRC_DESTINATION = GetChildValueAsCardinal(node, "CRC_DESTINATION");
}

void TUpdateInfoParserXMLPatches::Read(const TSimpleXMLNode* node, TLstUpdateInfoPatch& list)
{
    TUpdateInfoParserXMLPatch reader;
    // Add() appends an empty record and the reader then fills it, so the list keeps the order of
    // the document. That order counts: among patches of equal destination version a chain takes
    // the first.
    ForEachListChild(node, "PATCH", [&](const TSimpleXMLNode* child) { reader.ReadPatch(child, *list.Add()); });
}

void TUpdateInfoParserXMLFiles::Read(const TSimpleXMLNode* node, TLstUpdateInfoFile& list)
{
    ForEachListChild(node, "FILE", [&](const TSimpleXMLNode* child) { ReadFile(child, *list.Add()); });
}

void TUpdateInfoParserXMLFiles::ReadFile(const TSimpleXMLNode* node, TRecUpdateInfoFile& rec)
{
    rec.CLIENTFILENAME = GetChildValue(node, "CLIENTFILENAME");
    rec.CLIENTFILEPATH = GetChildValue(node, "CLIENTFILEPATH");
    // When UPDATEINFO or PATCHES is missing, the empty objects from the record's constructor
    // remain, so later code still finds valid pointers.
    if (const TSimpleXMLNode* info = Child(node, "UPDATEINFO"))
        TUpdateInfoParserXMLUpdateInfo().ReadUpdateInfo(info, *rec.UpdateInfo);
    if (const TSimpleXMLNode* patches = Child(node, "PATCHES"))
        TUpdateInfoParserXMLPatches().Read(patches, *rec.Patches);
}

void TUpdateInfoParserXMLPack::Read(const TSimpleXMLNode* node, TRecUpdateInfoPack& rec)
{
    rec.SERVERFILENAME = GetChildValue(node, "SERVERFILENAME");
    rec.SIZEINKB = GetChildValueAsInteger(node, "SIZEINKB");
    // A pack describes its files in the same form as the update itself, so one reader serves both
    // levels.
    if (const TSimpleXMLNode* files = Child(node, "FILES"))
        TUpdateInfoParserXMLFiles().Read(files, *rec.Files);
}

void TUpdateInfoParserXMLPacks::Read(const TSimpleXMLNode* node, TLstUpdateInfoPack& list)
{
    TUpdateInfoParserXMLPack reader;
    ForEachListChild(node, "PACK", [&](const TSimpleXMLNode* child) { reader.Read(child, *list.Add()); });
}

namespace {

// The file through its open handle, at most the byte limit of its kind and one byte more: a huge file
// is refused by its size before anything is read. Raises EFOpenError with the reason otherwise.
std::string ReadUpdateFile(const std::string& fileName, TXMLDocumentKind kind)
{
    std::string data;
    const std::size_t limit = XMLLimits(kind).MaxBytes;
    const char* why = nullptr;
    // Read and TooLarge leave from inside the switch. The remaining outcomes only choose the
    // reason that the message below appends.
    switch (zv::ReadLocalFile(fileName, limit, data)) {
    case zv::TLocalFileRead::Read: return data;
    case zv::TLocalFileRead::TooLarge:
        // The reader's own refusal, as for a text that arrives in memory.
        throw ESimpleXMLError("TSimpleXMLDocument.Load: Die Datei \"" + fileName + "\" ist länger als " +
                              std::to_string(limit) + " Bytes");
    case zv::TLocalFileRead::Missing: why = "existiert nicht"; break;
    case zv::TLocalFileRead::NotAFile: why = "ist keine gewöhnliche Datei"; break;
    case zv::TLocalFileRead::Unreadable: why = "kann nicht gelesen werden"; break;
    }
    throw EFOpenError("Die Datei \"" + fileName + "\" " + why);
}

} // namespace

void TUpdateInfoParserXML::LoadFromFile(const std::string& fileName, TUpdateInfo& info)
{
    TMemoryStream stream;
    stream.WriteString(ReadUpdateFile(fileName, TXMLDocumentKind::UpdateInfo));
    // Writing moved the position to the end, so it is set back before the stream is handed on.
    stream.SetPosition(0);
    CompactTagWhitespace(stream);
    LoadFromText(stream.DataString(), info);
}

void TUpdateInfoParserXML::LoadFromStream(TStream& stream, TUpdateInfo& info)
{
    TMemoryStream copy;
    // The compaction changes the stream it is given, so it works on a copy and the caller's
    // content stays as it was.
    copy.CopyFrom(stream, 0);
    CompactTagWhitespace(copy);
    LoadFromText(copy.DataString(), info);
}

void TUpdateInfoParserXML::LoadFromText(const std::string& text, TUpdateInfo& info)
{
    TSimpleXMLDocument doc(TXMLDocumentKind::UpdateInfo);
    doc.LoadFromString(text, decodeUtf8_);
    const TSimpleXMLNode* update = FindUpdateElement(doc);
    if (!update)
        return;
    // Emptied only at this point: a text that cannot be parsed, or one without UPDATE, leaves info
    // untouched. A CRC out of range further down raises when info is already cleared and partly
    // filled.
    info.Clear();
    // A substring test, so FORCED is also found among other words in the attribute.
    if (GetAttribute(update, "UPDATETYPES").find("FORCED") != std::string::npos)
        info.UpdateTypes.Include(TUpdateType::FORCED);
    info.VERSION_DESTINATION = GetChildValue(update, "VERSION_DESTINATION");
    if (const TSimpleXMLNode* files = Child(update, "FILES"))
        TUpdateInfoParserXMLFiles().Read(files, *info.Files);
    if (const TSimpleXMLNode* packs = Child(update, "PACKS"))
        TUpdateInfoParserXMLPacks().Read(packs, *info.Packs);
}

// ---- writing update information ------------------------------------------------------------

void TUpdateInfoSaveXMLAbout::Write(TSimpleXMLNode* parent, const TRecUpdateInfoAbout& about)
{
    // No empty ABOUT is written; the reader gets the same empty texts from a missing element.
    if (about.DESCRIPTION.empty() && about.REASONFORUPDATE.empty())
        return;
    TSimpleXMLNode* node = parent->AddChild("ABOUT");
    if (!about.DESCRIPTION.empty())
        AddText(node, "DESCRIPTION", about.DESCRIPTION);
    if (!about.REASONFORUPDATE.empty())
        AddText(node, "REASONFORUPDATE", about.REASONFORUPDATE);
}

bool TUpdateInfoSaveXMLBase::HasValue(const TRecUpdateInfoBase& rec)
{
    // These are the conditions under which Write adds a child, so the result is true exactly when
    // Write would produce something. A field added to only one of the two would either be lost
    // when it stands alone or leave an empty element.
    return !rec.VERSION_DESTINATION.empty() || rec.CRC_DOWNLOAD != 0 || !rec.FileActions.Empty() ||
           rec.AFFILIATIONS->Count() > 0 || !rec.About->DESCRIPTION.empty() || !rec.About->REASONFORUPDATE.empty();
}

void TUpdateInfoSaveXMLBase::Write(TSimpleXMLNode* node, const TRecUpdateInfoBase& rec)
{
    if (!rec.VERSION_DESTINATION.empty())
        AddText(node, "VERSION_DESTINATION", rec.VERSION_DESTINATION);
    if (rec.CRC_DOWNLOAD != 0)
        AddNumber(node, "CRC_DOWNLOAD", rec.CRC_DOWNLOAD);
    if (!rec.FileActions.Empty())
        AddText(node, "FILEACTIONS", zv::FileActionsToText(rec.FileActions));
    if (rec.AFFILIATIONS->Count() > 0) {
        std::string joined;
        // Two entries A and B become "A|B", which Read splits into the same two lines again.
        for (int i = 0; i < rec.AFFILIATIONS->Count(); ++i) {
            if (i > 0)
                joined += '|';
            joined += rec.AFFILIATIONS->Strings(i);
        }
        AddText(node, "AFFILIATIONS", joined);
    }
    TUpdateInfoSaveXMLAbout().Write(node, *rec.About);
}

void TUpdateInfoSaveXMLUpdateInfo::WriteUpdateInfo(TSimpleXMLNode* parent, const TRecUpdateInfo& rec)
{
    // The field of the derived record is tested as well: a file with nothing but a
    // TEMPDOWNLOADEXTENSION still needs its UPDATEINFO element.
    if (!HasValue(rec) && rec.TEMPDOWNLOADEXTENSION.empty())
        return;
    TSimpleXMLNode* node = parent->AddChild("UPDATEINFO");
    Write(node, rec);
    if (!rec.TEMPDOWNLOADEXTENSION.empty())
        AddText(node, "TEMPDOWNLOADEXTENSION", rec.TEMPDOWNLOADEXTENSION);
}

void TUpdateInfoSaveXMLPatch::WritePatch(TSimpleXMLNode* parent, const TRecUpdateInfoPatch& rec)
{
    // A patch without any of these values leaves no element, so it is gone after saving and
    // loading, and the patches behind it move up by one index.
    if (!HasValue(rec) && rec.SERVERFILENAME.empty() && rec.CRC_SOURCE == 0 && rec.CRC_DESTINATION == 0)
        return;
    TSimpleXMLNode* node = parent->AddChild("PATCH");
    Write(node, rec);
    if (!rec.SERVERFILENAME.empty())
        AddText(node, "SERVERFILENAME", rec.SERVERFILENAME);
    if (rec.CRC_SOURCE != 0)
        AddNumber(node, "CRC_SOURCE", rec.CRC_SOURCE);
    if (rec.CRC_DESTINATION != 0)
        AddNumber(node, "CRC_DESTINATION", rec.CRC_DESTINATION);
}

void TUpdateInfoSaveXMLPatches::Write(TSimpleXMLNode* parent, const TLstUpdateInfoPatch& list)
{
    // An empty list writes no element at all. Read back, the list is empty too, because the reader
    // skips a missing PATCHES.
    if (list.GetCount() == 0)
        return;
    TSimpleXMLNode* node = parent->AddChild("PATCHES");
    TUpdateInfoSaveXMLPatch writer;
    for (int i = 0; i < list.GetCount(); ++i)
        writer.WritePatch(node, *list.Items(i));
}

void TUpdateInfoSaveXMLFiles::Write(TSimpleXMLNode* parent, const TLstUpdateInfoFile& list)
{
    if (list.GetCount() == 0)
        return;
    TSimpleXMLNode* files = parent->AddChild("FILES");
    for (int i = 0; i < list.GetCount(); ++i) {
        const TRecUpdateInfoFile& rec = *list.Items(i);
        // Unlike an empty patch or pack, an empty file record still gets its element, so the
        // number of files survives saving and loading.
        TSimpleXMLNode* node = files->AddChild("FILE");
        if (!rec.CLIENTFILENAME.empty())
            AddText(node, "CLIENTFILENAME", rec.CLIENTFILENAME);
        if (!rec.CLIENTFILEPATH.empty())
            AddText(node, "CLIENTFILEPATH", rec.CLIENTFILEPATH);
        TUpdateInfoSaveXMLUpdateInfo().WriteUpdateInfo(node, *rec.UpdateInfo);
        TUpdateInfoSaveXMLPatches().Write(node, *rec.Patches);
    }
}

void TUpdateInfoSaveXMLPack::Write(TSimpleXMLNode* parent, const TRecUpdateInfoPack& rec)
{
    // The size alone does not keep a pack: without a server name and files it is left out.
    if (rec.SERVERFILENAME.empty() && rec.Files->GetCount() == 0)
        return;
    TSimpleXMLNode* node = parent->AddChild("PACK");
    if (!rec.SERVERFILENAME.empty())
        AddText(node, "SERVERFILENAME", rec.SERVERFILENAME);
    if (rec.SIZEINKB != 0)
        AddNumber(node, "SIZEINKB", rec.SIZEINKB);
    TUpdateInfoSaveXMLFiles().Write(node, *rec.Files);
}

void TUpdateInfoSaveXMLPacks::Write(TSimpleXMLNode* parent, const TLstUpdateInfoPack& list)
{
    if (list.GetCount() == 0)
        return;
    TSimpleXMLNode* node = parent->AddChild("PACKS");
    TUpdateInfoSaveXMLPack writer;
    for (int i = 0; i < list.GetCount(); ++i)
        writer.Write(node, *list.Items(i));
}

void TUpdateInfoSaveXML::Build(TSimpleXMLDocument& doc, const TUpdateInfo& info)
{
    // UPDATE becomes the root itself, the first of the two places where FindUpdateElement looks.
    TSimpleXMLNode* root = doc.CreateRoot("UPDATE");
    if (!info.UpdateTypes.Empty())
        root->SetAttribute("UPDATETYPES", zv::UpdateTypesToText(info.UpdateTypes));
    if (!info.VERSION_DESTINATION.empty())
        AddText(root, "VERSION_DESTINATION", info.VERSION_DESTINATION);
    TUpdateInfoSaveXMLFiles().Write(root, *info.Files);
    TUpdateInfoSaveXMLPacks().Write(root, *info.Packs);
}

// The writers take the limits of the reader of their file: what they cannot write so that it is read
// back, they refuse (ESimpleXMLError), and the file on disk stays as it was.
void TUpdateInfoSaveXML::SaveToFile(const std::string& fileName, const TUpdateInfo& info)
{
    TSimpleXMLDocument doc(TXMLDocumentKind::UpdateInfo);
    Build(doc, info);
    doc.SaveToFile(fileName);
}

void TUpdateInfoSaveXML::SaveToStream(TStream& stream, const TUpdateInfo& info)
{
    TSimpleXMLDocument doc(TXMLDocumentKind::UpdateInfo);
    Build(doc, info);
    // The whole text is built before the stream is touched, so a refusal by the document writes
    // nothing.
    stream.WriteString(doc.SaveToString());
}

// ---- the task list ---------------------------------------------------------------------------

void TUpdateTaskWriterXML::Build(TSimpleXMLDocument& doc, const TLstTask& tasks,
                                 const std::optional<std::string>& forcedVersion)
{
    TSimpleXMLNode* root = doc.CreateRoot("UPDATE");
    // Written like the head of an update description, which says the same about a whole update.
    if (forcedVersion) {
        root->SetAttribute("UPDATETYPES", "FORCED");
        // Written even when the version is empty. The attribute tells the reader that the update
        // is forced, so an empty forced version comes back as a present but empty value and stays
        // distinct from none.
        AddText(root, "VERSION_DESTINATION", Trim(*forcedVersion));
    }
    // The head is complete by now, so a forced version is kept even when no tasks are left.
    if (tasks.GetCount() == 0)
        return;
    TSimpleXMLNode* list = root->AddChild("TASKS");
    for (int i = 0; i < tasks.GetCount(); ++i) {
        const TRecTask& task = *tasks.Items(i);
        TSimpleXMLNode* node = list->AddChild("TASK");
        // A set of PATCH and RUNONCE is written as "RUNONCE|PATCH", in table order; the reader
        // accepts any order.
        node->SetAttribute("TASKACTION", zv::TaskActionsToText(task.TaskActions));
        // FILENAME and VERSION_DESTINATION are written in every task, even when empty. The other
        // elements are left out when empty or 0, since the reader fills in just these values for a
        // missing element.
        AddText(node, "FILENAME", Trim(task.FILENAME));
        if (!Trim(task.FILEPATH).empty())
            AddText(node, "FILEPATH", Trim(task.FILEPATH));
        AddText(node, "VERSION_DESTINATION", Trim(task.VERSION_DESTINATION));
        if (task.CRC_DESTINATION != 0)
            AddNumber(node, "CRC_DESTINATION", task.CRC_DESTINATION);
        if (task.CRC_SOURCE != 0)
            AddNumber(node, "CRC_SOURCE", task.CRC_SOURCE);
        if (task.CRC_DOWNLOAD != 0)
            AddNumber(node, "CRC_DOWNLOAD", task.CRC_DOWNLOAD);
        if (!Trim(task.TEMPDOWNLOADEXTENSION).empty())
            AddText(node, "TEMPDOWNLOADEXTENSION", Trim(task.TEMPDOWNLOADEXTENSION));
        if (!Trim(task.PACKFILENAME).empty())
            AddText(node, "PACKFILENAME", Trim(task.PACKFILENAME));
        if (task.SIZEINKB != 0)
            AddNumber(node, "SIZEINKB", task.SIZEINKB);
        if (!task.FILETOPATCH.empty())
            AddText(node, "FILETOPATCH", task.FILETOPATCH);
    }
}

void TUpdateTaskWriterXML::SaveToFile(const std::string& fileName, const TLstTask& tasks,
                                      const std::optional<std::string>& forcedVersion)
{
    TSimpleXMLDocument doc(TXMLDocumentKind::TaskList);
    Build(doc, tasks, forcedVersion);
    doc.SaveToFile(fileName);
}

void TUpdateTaskWriterXML::SaveToStream(TStream& stream, const TLstTask& tasks,
                                        const std::optional<std::string>& forcedVersion)
{
    TSimpleXMLDocument doc(TXMLDocumentKind::TaskList);
    Build(doc, tasks, forcedVersion);
    stream.WriteString(doc.SaveToString());
}

void TUpdateTaskParserXML::LoadFromFile(const std::string& fileName, TLstTask& tasks)
{
    // The text goes to the parser as it was read, without the whitespace step that update
    // information passes through.
    LoadFromText(ReadUpdateFile(fileName, TXMLDocumentKind::TaskList), tasks);
}

void TUpdateTaskParserXML::LoadFromStream(TStream& stream, TLstTask& tasks)
{
    TMemoryStream copy;
    copy.CopyFrom(stream, 0);
    LoadFromText(copy.DataString(), tasks);
}

void TUpdateTaskParserXML::LoadFromText(const std::string& text, TLstTask& tasks)
{
    TSimpleXMLDocument doc(TXMLDocumentKind::TaskList);
    doc.LoadFromString(text, true);
    // Reset before the search for UPDATE, so a document without that element leaves the tasks
    // alone but does not keep the forced version of an earlier load. A parse error raises before
    // this line and changes neither.
    ForcedVersion.reset();
    const TSimpleXMLNode* update = FindUpdateElement(doc);
    if (!update)
        return;
    tasks.Clear();
    // The value is set whenever the attribute names FORCED, even if the version element is
    // missing; it is then empty text. Callers have to test whether a value is present, not whether
    // it is empty.
    if (GetAttribute(update, "UPDATETYPES").find("FORCED") != std::string::npos)
        ForcedVersion = Trim(GetChildValue(update, "VERSION_DESTINATION"));
    // A missing TASKS element arrives as null and ends the loop at once, leaving the cleared list
    // empty.
    ForEachListChild(Child(update, "TASKS"), "TASK", [&](const TSimpleXMLNode* node) {
        // The list creates the record of its own class, so the same parser also fills a
        // TLstTaskAutoUpdate. The display texts have no element here and stay empty.
        TRecTask* task = tasks.Add();
        task->TaskActions = zv::TextToTaskActions(GetAttribute(node, "TASKACTION"));
        task->FILENAME = GetChildValue(node, "FILENAME");
        task->FILEPATH = GetChildValue(node, "FILEPATH");
        task->VERSION_DESTINATION = GetChildValue(node, "VERSION_DESTINATION");
        // A CRC outside 0 to 4294967295 raises and ends the load; the tasks read so far, including
        // this unfinished one, remain in the list.
        task->CRC_DESTINATION = GetChildValueAsCardinal(node, "CRC_DESTINATION");
        task->CRC_SOURCE = GetChildValueAsCardinal(node, "CRC_SOURCE");
        task->CRC_DOWNLOAD = GetChildValueAsCardinal(node, "CRC_DOWNLOAD");
        task->TEMPDOWNLOADEXTENSION = GetChildValue(node, "TEMPDOWNLOADEXTENSION");
        task->PACKFILENAME = GetChildValue(node, "PACKFILENAME");
        task->SIZEINKB = GetChildValueAsInteger(node, "SIZEINKB");
        task->FILETOPATCH = GetChildValue(node, "FILETOPATCH");
    });
}
