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

// What became of the file when an ini file was created. A regular file of text up to
// TMemIniFile::MaxFileBytes is read: UTF-8 (with or without a byte order mark), UTF-16 with a byte
// order mark, and lines in an 8-bit code set, taken as Windows-1252; all of it is held, and written
// again, as UTF-8. Any other leaves the memory copy empty.
enum class TIniLoadResult {
    Read,        // read (or there was no file: an empty one)
    NotAFile,    // a FIFO, a device, a directory, or a link to one
    TooLarge,    // longer than MaxFileBytes
    NotText,     // NUL bytes: binary data, or UTF-16 without a byte order mark
    BadUtf16,    // a UTF-16 byte order mark, but no valid UTF-16 after it
    Unreadable,  // it exists but cannot be opened or read
};

class TMemIniFile {
public:
    // The longest file that is read, and that UpdateFile writes: a hundred times what the program
    // writes.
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
    // The errno of a file that was Unreadable.
    int LoadError() const { return loadError_; }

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

    // Writes the memory copy to the file now; raises EFCreateError when it cannot be written. It
    // never writes what its own reader would refuse (more than MaxFileBytes), and never replaces a
    // file that was there but could not be read: only once that has gone (set aside) is one written
    // in its place. The old file then stays as it is.
    virtual void UpdateFile();
    // The file as UpdateFile writes it. Lines read from the file come back as they were (line breaks
    // as LF, names and keys without surrounding blanks), so a file written by a text editor does not
    // grow from being read and written: a blank line ends only the sections added here, and a file
    // read without a line break at its end is written without one.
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
        bool fromFile = false;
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
    int loadError_ = 0;
    // Whether saving may replace what is at the file name: not while an unread file may be there.
    bool replaceOnSave_ = true;
    bool finalLineBreak_ = true;
    std::vector<Section> sections_;  // in file order, which saving keeps
    // Position in sections_ by the ASCII-lower-case name: a file of many sections is read in time
    // proportional to its length.
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::string> preamble_;  // lines before the first section, kept as they are
};

namespace zv {

// The text has no NUL byte and is valid UTF-8 (no overlong forms, surrogates or values beyond U+10FFFF).
bool IsUtf8Text(std::string_view text);

// Each line (up to and with its LF) that is not valid UTF-8 taken as Windows-1252 and converted to
// UTF-8; valid lines stay as they are, so a UTF-8 file with one line from an 8-bit editor keeps its
// other umlauts. The five bytes Windows-1252 leaves free become the control characters of their value.
std::string EightBitLinesToUtf8(std::string_view text);

// UTF-16 (little-endian, or big-endian) to UTF-8; false for an odd length or an unpaired surrogate.
bool Utf16ToUtf8(std::string_view text, bool bigEndian, std::string& utf8);

} // namespace zv

// The same, and releasing it writes the file.
class TIniFile : public TMemIniFile {
public:
    using TMemIniFile::TMemIniFile;
    // Writes the file; an error at this point can no longer be reported and is dropped. Owners that
    // want to hear about it call UpdateFile first.
    ~TIniFile() override;
};
