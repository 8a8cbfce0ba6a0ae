/*
 * Reduces the text of an API answer to one result code. ParseText loads the text and passes its
 * root element to ParseRoot, which fills the public fields; GetResult then derives the code from
 * those fields and keeps nothing itself. Each parse starts from Reset, so one object can read
 * several answers in turn.
 */
#include "Parser/UnitAPIErrorParser.h"

#include "Shared/SysUtils.h"
#include "Shared/UnitSimpleXML.h"

#include <array>

namespace {

constexpr std::array<const char*, 11> KnownAnswerRoots = {
    "ebay",
    "GetSearchResultsResponse",
    "GetMyMessagesResponse",
    "GetMyeBayBuyingResponse",
    "GetMyeBaySellingResponse",
    "GetItemResponse",
    "SetReturnURLResponse",
    "FetchTokenResponse",
    "GetAllBiddersResponse",
    "GetUserResponse",
    "GetRuNameResponse",
};

} // namespace

void TAPIErrorParser::Reset()
{
    Code = 0;
    ShortMessage.clear();
    LongMessage.clear();
    ErrorClassification = 0;
    SeverityCode = 0;
    ReadFailure = false;
    KnownAnswer = true;
}

void TAPIErrorParser::ParseText(const std::string& text)
{
    TSimpleXMLDocument document(TXMLDocumentKind::ApiAnswer);
    try {
        document.LoadFromString(text, false);
    } catch (const std::exception&) {
        // Not even tags: no answer of the API.
        Reset();
        // Must follow Reset, which sets KnownAnswer back to true.
        KnownAnswer = false;
        return;
    }
    ParseRoot(*document.GetRoot());
}

void TAPIErrorParser::ParseRoot(const TSimpleXMLNode& root)
{
    Reset();
    KnownAnswer = false;
    for (const char* name : KnownAnswerRoots)
        if (SameText(root.GetName(), name))
            KnownAnswer = true;
    if (!KnownAnswer)
        return;

    const TSimpleXMLNode* errors = root.FindChild("Errors");
    if (!errors)
        return;
    const TSimpleXMLNode* code = errors->FindChild("Code");
    const TSimpleXMLNode* severity = errors->FindChild("SeverityCode");
    const TSimpleXMLNode* classification = errors->FindChild("ErrorClassification");
    const TSimpleXMLNode* shortMessage = errors->FindChild("ShortMessage");
    if (!code || !severity || !classification || !shortMessage) {
        ReadFailure = true;
        return;
    }
    // A code that is no number becomes 0; the entry still counts as an error, because GetResult
    // goes by SeverityCode.
    Code = StrToIntDef(Trim(code->GetText()), 0);
    // Becomes 1 or 2 here and never 0, so that 0 can stand for an answer without an error entry.
    SeverityCode = Trim(severity->GetText()) == "2" ? 2 : 1;
    const std::string kind = Trim(classification->GetText());
    ErrorClassification = SameText(kind, "SystemError") ? 1 : SameText(kind, "RequestError") ? 2 : 0;
    ShortMessage = shortMessage->GetText();
    if (const TSimpleXMLNode* longMessage = errors->FindChild("LongMessage"))
        LongMessage = longMessage->GetText();
}

std::uint8_t TAPIErrorParser::GetResult() const
{
    // These two tests come first: in both cases SeverityCode is still 0 and would pass for
    // aeNoError.
    if (!KnownAnswer)
        return aeUnknownAnswer;
    if (ReadFailure)
        return aeReadFailure;
    if (SeverityCode == 0)
        return aeNoError;
    // Tested before the severity, so code 932 with severity 2 gives aeCode932 and not aeWarning.
    if (Code == 931)
        return aeCode931;
    if (Code == 932)
        return aeCode932;
    if (SeverityCode == 2)
        return aeWarning;
    return aeOtherError;
}
