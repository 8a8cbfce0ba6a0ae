// The product's own data: its web addresses, the update address, the eBay XML API endpoints and
// credentials, the tracker text of each marketplace and the marketplaces and price-comparison services
// it offers. Read once at start from the encrypted product data file; only read afterwards.
#pragma once

#include "Shared/UnitIntegerList.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zv {

// The pass phrase of the shipped product data file.
inline constexpr const char* ZandrovikDatPassPhrase = "{A39F0E62-71C4-4B8D-9E05-C6D21B7F4A80}";

} // namespace zv

class TZandrovikDat {
public:
    TZandrovikDat();
    TZandrovikDat(const TZandrovikDat&) = delete;
    TZandrovikDat& operator=(const TZandrovikDat&) = delete;

    // Reads the file (decrypted first when the pass phrase is not blank). A file that cannot be read
    // is logged and leaves every value empty: the API is then off and the web-page searches run.
    void LoadFromFile(const std::string& fileName, const std::string& passPhrase);
    bool Loaded() const { return loaded_; }

    // The tracker text of a marketplace, empty when none.
    std::string GetTracker(std::int32_t marketplaceID) const { return Trackers.GetValue(marketplaceID); }

    // URLs
    std::string ServerZandrovikDe;
    std::string ServerHalvorinDe;
    std::string ServerPeltoriaNet;
    std::string ServerOstrivelDe;
    std::string ServerMelkorantDe;
    std::string URLCookie;
    std::string URLUpdateFiles;
    std::string URLUpdateFilesLinux;
    std::string URLSMSRegistry;
    std::string IPAddressTimeServer1;
    std::string IPAddressTimeServer2;
    std::string IPAddressSMSCall;
    std::string SMSAccount;
    std::string ServerCreateAccountEBay;
    std::string ServerCreateAccountAtrada;
    // API
    bool APIActive = false;
    std::string APIServerSandbox;
    std::string APIServerProduction;
    std::string APIAuthorizationToken;
    std::string APIDevID;
    std::string APIAppID;
    std::string APICertID;
    // Trackers
    TTrackerList Trackers;
    // Application
    TIntegerList MarketplaceIDs;
    std::int32_t MainMarketplaceID = 0;
    TIntegerList PriceCompareIDs;
    std::int32_t MainPriceCompareID = 0;
    bool eBayShopsVisible = false;
    bool AmazonShopsVisible = false;

private:
    bool loaded_ = false;
};

// The process-wide product data. Creating it twice, or fetching it before it exists, is logged and
// raises.
TZandrovikDat& CreateZandrovikDat(const std::string& fileName, const std::string& passPhrase);
TZandrovikDat& ZandrovikDat();
void FreeZandrovikDat();
