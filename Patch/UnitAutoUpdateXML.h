// Readers and writers of the three update files: update.xml and localupdate.xml (update information)
// and currenttasks.xml (the update program's task list). Element and attribute names are matched
// exactly; only the root name UPDATE is matched without regard to case.
#pragma once

#include "Patch/UnitAutoUpdateUpdateInfoClasses.h"
#include "Patch/UnitAutoUpdateUpdateTaskClasses.h"

#include <cstdint>
#include <optional>
#include <string>

class TSimpleXMLDocument;
class TSimpleXMLNode;
class TStream;
class TStringList;

// Typed reading of element texts and attributes with defaults. A missing element or child gives the
// empty or zero value; a CRC that does not fit unsigned 32 bits raises ERangeError.
class TParserBaseXML {
public:
    virtual ~TParserBaseXML() = default;

    static bool AttributeEquals(const TSimpleXMLNode* node, const std::string& name, const std::string& value);
    static std::string GetAttribute(const TSimpleXMLNode* node, const std::string& name);
    static double GetAttributeAsFloat(const TSimpleXMLNode* node, const std::string& name);
    static std::int32_t GetAttributeAsInteger(const TSimpleXMLNode* node, const std::string& name);
    static std::uint32_t GetAttributeAsCardinal(const TSimpleXMLNode* node, const std::string& name);
    static bool GetAttributeAsBoolean(const TSimpleXMLNode* node, const std::string& name);
    static std::string GetValue(const TSimpleXMLNode* node);
    static double GetValueAsFloat(const TSimpleXMLNode* node);
    static std::int32_t GetValueAsInteger(const TSimpleXMLNode* node);
    static std::int64_t GetValueAsInt64(const TSimpleXMLNode* node);
    static std::uint32_t GetValueAsCardinal(const TSimpleXMLNode* node);
    static bool GetValueAsBoolean(const TSimpleXMLNode* node);
    // The text split at every `separator` into the lines of `lines` (emptied first).
    static void GetValueAsLines(const TSimpleXMLNode* node, const std::string& separator, TStringList& lines);
    static void GetChildValueAsLines(const TSimpleXMLNode* node, const std::string& child,
                                     const std::string& separator, TStringList& lines);
    static std::string GetChildValue(const TSimpleXMLNode* node, const std::string& child);
    static double GetChildValueAsFloat(const TSimpleXMLNode* node, const std::string& child);
    static std::int32_t GetChildValueAsInteger(const TSimpleXMLNode* node, const std::string& child);
    static std::uint32_t GetChildValueAsCardinal(const TSimpleXMLNode* node, const std::string& child);
    static bool GetChildValueAsBoolean(const TSimpleXMLNode* node, const std::string& child);

protected:
    // The UPDATE element: the root when it is so named (any case), else the root's first child
    // named exactly UPDATE; nullptr when there is none.
    static TSimpleXMLNode* FindUpdateElement(const TSimpleXMLDocument& doc);
};

// ---- reading update information ------------------------------------------------------------

class TUpdateInfoParserXMLAbout : public TParserBaseXML {
public:
    virtual void Read(const TSimpleXMLNode* node, TRecUpdateInfoAbout& about);
};

// The fields that a file's update info and a patch share.
class TUpdateInfoParserXMLBase : public TParserBaseXML {
public:
    virtual void Read(const TSimpleXMLNode* node, TRecUpdateInfoBase& rec);
};

class TUpdateInfoParserXMLUpdateInfo : public TUpdateInfoParserXMLBase {
public:
    virtual void ReadUpdateInfo(const TSimpleXMLNode* node, TRecUpdateInfo& rec);
};

class TUpdateInfoParserXMLPatch : public TUpdateInfoParserXMLBase {
public:
    virtual void ReadPatch(const TSimpleXMLNode* node, TRecUpdateInfoPatch& rec);
};

class TUpdateInfoParserXMLPatches : public TParserBaseXML {
public:
    virtual void Read(const TSimpleXMLNode* node, TLstUpdateInfoPatch& list);
};

class TUpdateInfoParserXMLFiles : public TParserBaseXML {
public:
    virtual void Read(const TSimpleXMLNode* node, TLstUpdateInfoFile& list);
    virtual void ReadFile(const TSimpleXMLNode* node, TRecUpdateInfoFile& rec);
};

class TUpdateInfoParserXMLPack : public TParserBaseXML {
public:
    virtual void Read(const TSimpleXMLNode* node, TRecUpdateInfoPack& rec);
};

class TUpdateInfoParserXMLPacks : public TParserBaseXML {
public:
    virtual void Read(const TSimpleXMLNode* node, TLstUpdateInfoPack& list);
};

class TUpdateInfoParserXML : public TParserBaseXML {
public:
    // The update program decodes the text from UTF-8; the main program reads it as it stands.
    explicit TUpdateInfoParserXML(bool decodeUtf8 = false) : decodeUtf8_(decodeUtf8) {}

    // Stream and file errors, a broken tag and a CRC out of range raise.
    void LoadFromFile(const std::string& fileName, TUpdateInfo& info);
    void LoadFromStream(TStream& stream, TUpdateInfo& info);

private:
    void LoadFromText(const std::string& text, TUpdateInfo& info);

    bool decodeUtf8_;
};

// ---- writing update information ------------------------------------------------------------

class TUpdateInfoSaveXMLAbout {
public:
    virtual ~TUpdateInfoSaveXMLAbout() = default;
    virtual void Write(TSimpleXMLNode* parent, const TRecUpdateInfoAbout& about);
};

class TUpdateInfoSaveXMLBase {
public:
    virtual ~TUpdateInfoSaveXMLBase() = default;
    virtual void Write(TSimpleXMLNode* node, const TRecUpdateInfoBase& rec);
    // True when any of the fields that are written carries a value.
    static bool HasValue(const TRecUpdateInfoBase& rec);
};

class TUpdateInfoSaveXMLUpdateInfo : public TUpdateInfoSaveXMLBase {
public:
    virtual void WriteUpdateInfo(TSimpleXMLNode* parent, const TRecUpdateInfo& rec);
};

class TUpdateInfoSaveXMLPatch : public TUpdateInfoSaveXMLBase {
public:
    virtual void WritePatch(TSimpleXMLNode* parent, const TRecUpdateInfoPatch& rec);
};

class TUpdateInfoSaveXMLPatches {
public:
    virtual ~TUpdateInfoSaveXMLPatches() = default;
    virtual void Write(TSimpleXMLNode* parent, const TLstUpdateInfoPatch& list);
};

class TUpdateInfoSaveXMLFiles {
public:
    virtual ~TUpdateInfoSaveXMLFiles() = default;
    virtual void Write(TSimpleXMLNode* parent, const TLstUpdateInfoFile& list);
};

class TUpdateInfoSaveXMLPack {
public:
    virtual ~TUpdateInfoSaveXMLPack() = default;
    virtual void Write(TSimpleXMLNode* parent, const TRecUpdateInfoPack& rec);
};

class TUpdateInfoSaveXMLPacks {
public:
    virtual ~TUpdateInfoSaveXMLPacks() = default;
    virtual void Write(TSimpleXMLNode* parent, const TLstUpdateInfoPack& list);
};

class TUpdateInfoSaveXML {
public:
    // The file is replaced as a whole (temporary file and rename).
    void SaveToFile(const std::string& fileName, const TUpdateInfo& info);
    void SaveToStream(TStream& stream, const TUpdateInfo& info);

private:
    static void Build(TSimpleXMLDocument& doc, const TUpdateInfo& info);
};

// ---- the task list ---------------------------------------------------------------------------

class TUpdateTaskWriterXML {
public:
    // The file is replaced as a whole (temporary file and rename). A `forcedVersion` marks the
    // list as the rest of that forced update: the update program records it as installed once
    // every task has succeeded.
    void SaveToFile(const std::string& fileName, const TLstTask& tasks,
                    const std::optional<std::string>& forcedVersion = std::nullopt);
    void SaveToStream(TStream& stream, const TLstTask& tasks,
                      const std::optional<std::string>& forcedVersion = std::nullopt);

private:
    static void Build(TSimpleXMLDocument& doc, const TLstTask& tasks, const std::optional<std::string>& forcedVersion);
};

class TUpdateTaskParserXML : public TParserBaseXML {
public:
    // The list is cleared and filled with plain tasks (of the list's own task class).
    void LoadFromFile(const std::string& fileName, TLstTask& tasks);
    void LoadFromStream(TStream& stream, TLstTask& tasks);

    // After a load: the version of the forced update the list completes, if it completes one.
    std::optional<std::string> ForcedVersion;

private:
    void LoadFromText(const std::string& text, TLstTask& tasks);
};

namespace zv {

// "FORCED" (several types joined with ",") and the reverse.
std::string UpdateTypesToText(TUpdateTypes types);
// The set names in bit order joined with ","; reading takes every name that occurs (case-sensitive).
std::string FileActionsToText(TFileActions actions);
TFileActions TextToFileActions(const std::string& text);
// The set names in bit order joined with "|"; reading takes every name that occurs.
std::string TaskActionsToText(TTaskActions actions);
TTaskActions TextToTaskActions(const std::string& text);

} // namespace zv
