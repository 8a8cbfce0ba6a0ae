// The error block of an eBay XML API answer: the answer is recognised by its root element, its
// first error entry is read and reduced to one result code that tells whether the content may be
// used (TXMLParserResult::IsOK).
#pragma once

#include <cstdint>
#include <string>

class TSimpleXMLNode;

// The result codes of an answer.
enum : std::uint8_t {
    aeNoError = 1,          // no error entry
    aeUnknownAnswer = 2,    // the root is no known answer (an error page instead of XML, no XML at all)
    aeUnreadable = 3,       // the content could not be read (set by the answer parsers)
    aeReadFailure = 4,      // the error entry lacks a required element
    aeCode931 = 6,          // error 931 (an invalid token)
    aeCode932 = 7,          // error 932 (a token that must be renewed)
    aeOtherError = 8,       // any other error
    aeWarning = 9,          // any other error of severity 2: the content is usable
};

class TAPIErrorParser {
public:
    TAPIErrorParser() = default;

    // Reads the error block of the answer text (no UTF-8 decoding; only names and numbers matter).
    void ParseText(const std::string& text);
    // The same for an answer that is read already, from its root element.
    void ParseRoot(const TSimpleXMLNode& root);
    std::uint8_t GetResult() const;

    std::int32_t Code = 0;
    std::string ShortMessage;
    std::string LongMessage;
    std::uint8_t ErrorClassification = 0;  // 1 SystemError, 2 RequestError, 0 anything else
    std::uint8_t SeverityCode = 0;         // 0 no error entry, 2 for "2", 1 for any other text
    bool ReadFailure = false;
    bool KnownAnswer = true;

private:
    void Reset();
};
