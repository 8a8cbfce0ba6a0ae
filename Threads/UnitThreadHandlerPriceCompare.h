// The product price comparison: one comparison page of a price-comparison service, fetched and
// parsed by one worker straight into the handler's offer list. No paging, and the user cannot cancel
// a comparison; the start and end events are those of the search handlers. Only the handler's end
// (the program's close) gives a running comparison up.
#pragma once

#include "Parser/UnitUserInputParams.h"
#include "Threads/UnitThreadHandler.h"

#include <cstdint>
#include <memory>
#include <string>

class TPriceCompareList;
class TProxySettings;
class TThread;
class TThreadSearchPriceComp;

class TThreadhandlerPriceCompare {
public:
    TThreadhandlerPriceCompare(TThreadHandlerFinishedEvent onFinished, TThreadHandlerNotifyEvent onStart);
    // Gives a running comparison up and waits for its worker (WaitUntilIdle): the worker writes into
    // the offer list and reports back to this object.
    virtual ~TThreadhandlerPriceCompare();
    TThreadhandlerPriceCompare(const TThreadhandlerPriceCompare&) = delete;
    TThreadhandlerPriceCompare& operator=(const TThreadhandlerPriceCompare&) = delete;

    // Starts a comparison for the record's price-comparison id (MarketPlaceID); ignored while one runs.
    void StartPriceCompare(const TUserInputParams& params);
    // The address of the comparison page, or empty when the id is no price-comparison service.
    static void CreateHttpAdress(const TUserInputParams& params, std::string& url);

    virtual void LoadProxySettings();

    // Tells a running comparison's worker to stop, which gives its request up within about a second,
    // and lets the GUI thread process events in 100 ms steps until the worker has ended. A comparison
    // given up this way ends with status 0 and the offers it has.
    void WaitUntilIdle();

    std::uint8_t State() const { return state_; }
    std::uint8_t LastResult() const { return lastResult_; }
    // Read it only after the end event: until then the worker fills it.
    TPriceCompareList* Results() const { return results_.get(); }
    TProxySettings& ProxySettings() const { return *proxySettings_; }

    TThreadHandlerNotifyEvent OnStart;
    TThreadHandlerFinishedEvent OnFinished;

private:
    void OnTerminateThread(TThread* sender);

    std::uint8_t state_ = hsIdle;
    TThreadSearchPriceComp* worker_ = nullptr;  // frees itself
    std::unique_ptr<TProxySettings> proxySettings_;
    std::unique_ptr<TPriceCompareList> results_;
    std::int32_t priceCompareID_ = 0;
    std::uint8_t lastResult_ = 0;
};
