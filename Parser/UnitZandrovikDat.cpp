/*
 * Loads the product data file into one TZandrovikDat object and keeps that object for the whole
 * process. LoadFromFile gets the parsed document from LoadDataFile and copies the four sections
 * under its root into the public fields, with Value, BoolValue and MainID turning a child node's
 * text into a string, a flag or an id. A missing section is logged and its fields stay as they
 * were. CreateZandrovikDat has to run before ZandrovikDat, which hands out a reference to the
 * object in TheDat; FreeZandrovikDat destroys that object, so a reference taken earlier must not
 * be used after it.
 */
#include "Parser/UnitZandrovikDat.h"

#include "Parser/ParserLogging.h"
#include "Parser/UnitDataFile.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitSimpleXML.h"

namespace {

// Null before creation and after freeing; the two functions that return the object test exactly
// this.
std::unique_ptr<TZandrovikDat> TheDat;

// The trimmed text of the first child of that name; empty when there is none.
std::string Value(const TSimpleXMLNode& node, const std::string& name)
{
    const TSimpleXMLNode* child = node.FindChild(name);
    return child ? Trim(child->GetText()) : std::string();
}

// Yes/no texts are read generously: anything that contains 1, y, j or true means yes.
bool BoolValue(const TSimpleXMLNode& node, const std::string& name)
{
    // A missing child gives an empty text, which contains none of the marks, so the answer is no.
    // "10" is yes through its 1, while "0" and "false" are no.
    std::string text = Value(node, name);
    for (const char* yes : {"1", "y", "j", "true"})
        if (ContainsText(text, yes, true))
            return true;
    return false;
}

// The decimal text, or the first id of the list when it is not a number.
std::int32_t MainID(const TSimpleXMLNode& node, const std::string& name, const TIntegerList& list)
{
    // The list must be filled before the call because it is the fallback: with the text "abc" and
    // a list that starts with 77 the result is 77, and with an empty list it is 0. A readable
    // number is taken even when the list does not contain it.
    std::int32_t id = 0;
    if (TryStrToInt(Value(node, name), id))
        return id;
    return list.GetCount() > 0 ? list.GetItem(0) : 0;
}

} // namespace

TZandrovikDat::TZandrovikDat() = default;

void TZandrovikDat::LoadFromFile(const std::string& fileName, const std::string& passPhrase)
{
    TSimpleXMLDocument document(TXMLDocumentKind::ProductFile);
    // No field has been assigned yet, so a failed load only clears the flag.
    if (!LoadDataFile(fileName, passPhrase, document)) {
        loaded_ = false;
        return;
    }
    // An exception in this block is logged and goes no further. Fields assigned before it keep
    // their new values, so loaded_ is what tells a complete read from a broken one.
    try {
        const TSimpleXMLNode& root = *document.GetRoot();
        if (const TSimpleXMLNode* urls = root.FindChild("URLs")) {
            ServerZandrovikDe = Value(*urls, "ServerZandrovikDe");
            ServerHalvorinDe = Value(*urls, "ServerHalvorinDe");
            ServerPeltoriaNet = Value(*urls, "ServerPeltoriaNet");
            ServerOstrivelDe = Value(*urls, "ServerOstrivelDe");
            ServerMelkorantDe = Value(*urls, "ServerMelkorantDe");
            URLCookie = Value(*urls, "URLCookie");
            URLUpdateFiles = Value(*urls, "URLUpdateFiles");
            URLUpdateFilesLinux = Value(*urls, "URLUpdateFilesLinux");
            URLSMSRegistry = Value(*urls, "URLSMSRegistry");
            IPAddressTimeServer1 = Value(*urls, "IPAddressTimeServer1");
            IPAddressTimeServer2 = Value(*urls, "IPAddressTimeServer2");
            IPAddressSMSCall = Value(*urls, "IPAddressSMSCall");
            SMSAccount = Value(*urls, "SMSAccount");
            ServerCreateAccountEBay = Value(*urls, "ServerCreateAccountEBay");
            ServerCreateAccountAtrada = Value(*urls, "ServerCreateAccountAtrada");
        } else {
            Log("ZandrovikDat: URLs-Node nicht gefunden", 2);
        }
        if (const TSimpleXMLNode* api = root.FindChild("API")) {
            APIActive = BoolValue(*api, "APIActive");
            APIServerSandbox = Value(*api, "APIServerSandbox");
            APIServerProduction = Value(*api, "APIServerProduction");
            APIAuthorizationToken = Value(*api, "APIAuthorizationToken");
            APIDevID = Value(*api, "APIDevID");
            APIAppID = Value(*api, "APIAppID");
            APICertID = Value(*api, "APICertID");
        } else {
            Log("ZandrovikDat: API-Node nicht gefunden", 2);
        }
        if (const TSimpleXMLNode* trackers = root.FindChild("Trackers")) {
            // A tracker without an id gives an empty text, which StrToInt rejects; that ends the
            // whole load in the handler below, before the Application section is read.
            for (TSimpleXMLNode* node = trackers->FindChild("Tracker"); node; node = node->NextSibling())
                Trackers.SetValue(StrToInt(Trim(node->GetAttribute("id").value_or(std::string()))), Trim(node->GetText()));
        } else {
            Log("ZandrovikDat: Trackers-Node nicht gefunden", 2);
        }
        if (const TSimpleXMLNode* app = root.FindChild("Application")) {
            MarketplaceIDs.LoadFromText(Value(*app, "MarketplaceIDs"));
            MainMarketplaceID = MainID(*app, "MainMarketplaceID", MarketplaceIDs);
            PriceCompareIDs.LoadFromText(Value(*app, "PriceCompareIDs"));
            MainPriceCompareID = MainID(*app, "MainPriceCompareID", PriceCompareIDs);
            eBayShopsVisible = BoolValue(*app, "eBayShopsVisible");
            AmazonShopsVisible = BoolValue(*app, "AmazonShopsVisible");
        } else {
            Log("ZandrovikDat: Application-Node nicht gefunden", 2);
        }
        // Also reached when sections were missing: true means the document was gone through
        // without an exception, not that each section was there.
        loaded_ = true;
    } catch (const std::exception& e) {
        LogException(e, "TZandrovikDat.LoadFromFile");
        loaded_ = false;
    }
}

TZandrovikDat& CreateZandrovikDat(const std::string& fileName, const std::string& passPhrase)
{
    // Replacing the object would leave references already handed out dangling, so a second call
    // raises until FreeZandrovikDat has run.
    if (TheDat) {
        Log("CreateZandrovikDat: Objekt existiert bereits.", 2);
        throw Exception("CreateZandrovikDat: Objekt existiert bereits.");
    }
    // The object is loaded before it is published in TheDat. A file that cannot be read does not
    // stop the creation; the caller learns of it through Loaded().
    auto dat = std::make_unique<TZandrovikDat>();
    dat->LoadFromFile(fileName, passPhrase);
    TheDat = std::move(dat);
    return *TheDat;
}

TZandrovikDat& ZandrovikDat()
{
    if (!TheDat) {
        Log("ZandrovikDat: Objekt existiert noch nicht.", 2);
        throw Exception("ZandrovikDat: Objekt existiert noch nicht.");
    }
    return *TheDat;
}

void FreeZandrovikDat()
{
    // Does nothing when there is no object; afterwards CreateZandrovikDat may be called again.
    TheDat.reset();
}
