// Ini files held in memory: sections in square brackets with "key=value" lines. The whole file is
// read when the object is created; reads and writes act on the memory copy, and UpdateFile writes
// the whole file at once (temporary file and rename). Section and key names compare without regard
// to ASCII case; values are kept byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What became of the file when an ini file was created. Only a regular file of text up to
// TMemIniFile::MaxFileBytes is read; any other leaves the memory copy empty.
enum class TIniLoadResult {
    Read,        // read (or there was no file: an empty one)
    NotAFile,    // a FIFO, a device, a directory, or a link to one
    TooLarge,    // longer than MaxFileBytes
    NotText,     // NUL bytes or no valid UTF-8 (binary data, UTF-16)
    Unreadable,  // it exists but cannot be opened or read
};

class TMemIniFile {
public:
    // The longest file that is read: a hundred times what the program writes.
    static constexpr std::size_t MaxFileBytes = 256 * 1024;

    // Reads the file when it exists; a missing file is an empty one. The file is opened without
    // waiting (a FIFO with no writer does not block) and read only when it is a regular file.
    explicit TMemIniFile(const std::string& fileName);
    virtual ~TMemIniFile() = default;
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }
    // Whether the file was read, and why not; the memory copy is empty unless it was.
    TIniLoadResult LoadResult() const { return loadResult_; }

    // A missing key gives the default.
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
    // Line breaks (CR, LF, CR LF) in the value are dropped: a value never spans lines of the file.
    void WriteString(const std::string& section, const std::string& ident, const std::string& value);
    // Decimal, or hexadecimal after "0x"/"0X" (or "$"); a missing key or text that is no integer gives
    // the default.
    int ReadInteger(const std::string& section, const std::string& ident, int def) const;
    void WriteInteger(const std::string& section, const std::string& ident, int value);
    // Read as an integer, any value but 0 is true; written as "1" or "0".
    bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
    void WriteBool(const std::string& section, const std::string& ident, bool value);

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& ident) const;
    // Section names in file order; the keys of one section in file order.
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(const std::string& section) const;

    void EraseSection(const std::string& section);
    void DeleteKey(const std::string& section, const std::string& ident);
    // Empties the memory copy (the file is left alone until UpdateFile).
    void Clear();

    // Writes the memory copy to the file now; raises EFCreateError when it cannot be written.
    virtual void UpdateFile();
    // The file as UpdateFile writes it.
    std::string Text() const;

private:
    struct Line {
        std::string key;    // empty for a line that is no "key=value" (comments, blank lines)
        std::string value;  // or the whole line
        bool isValue = false;
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };
    void Load();
    void Parse(const std::string& text);
    const Section* FindSection(const std::string& name) const;
    Section* FindSection(const std::string& name);
    Section& AddSection(const std::string& name);
    void RebuildIndex();
    const Line* FindLine(const Section& s, const std::string& ident) const;

    std::string fileName_;
    TIniLoadResult loadResult_ = TIniLoadResult::Read;
    std::vector<Section> sections_;  // in file order, which saving keeps
    // Position in sections_ by the ASCII-lower-case name: a file of many sections is read in time
    // proportional to its length.
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::string> preamble_;  // lines before the first section, kept as they are
};

namespace zv {

// The text has no NUL byte and is valid UTF-8 (no overlong forms, surrogates or values beyond U+10FFFF).
bool IsUtf8Text(std::string_view text);

} // namespace zv

// The same, and releasing it writes the file.
class TIniFile : public TMemIniFile {
public:
    using TMemIniFile::TMemIniFile;
    // Writes the file; an error at this point can no longer be reported and is dropped. Owners that
    // want to hear about it call UpdateFile first.
    ~TIniFile() override;
};
