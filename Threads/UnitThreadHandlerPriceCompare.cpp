/*
 * Runs a single background fetch of a price comparison page and reports the outcome through
 * callbacks. StartPriceCompare turns the search record into a URL, gives a self-freeing worker
 * pointers to the proxy settings and the offer list, and marks the handler busy. The worker's
 * termination event leads to OnTerminateThread, which returns to idle and translates the worker's
 * flags into a status. Because the worker is given pointers to members, the destructor waits for
 * it before they go.
 */
#include "Threads/UnitThreadHandlerPriceCompare.h"

#include "ObjectList/UnitResultList.h"
#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitSearchStringBuilder.h"
#include "Shared/UnitInternet.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "Shared/UnitProxySettings.h"
#include "Threads/UnitThreads.h"

#include <chrono>
#include <thread>

TThreadhandlerPriceCompare::TThreadhandlerPriceCompare(TThreadHandlerFinishedEvent onFinished,
                                                       TThreadHandlerNotifyEvent onStart)
    : OnStart(std::move(onStart)), OnFinished(std::move(onFinished)),
      proxySettings_(std::make_unique<TProxySettings>()), results_(std::make_unique<TPriceCompareList>())
{
    proxySettings_->Reset();
    LoadProxySettings();
}

TThreadhandlerPriceCompare::~TThreadhandlerPriceCompare()
{
    WaitUntilIdle();
}

void TThreadhandlerPriceCompare::WaitUntilIdle()
{
    // The worker is freed only in this (the GUI) thread, after its termination event: while the
    // handler is busy it exists.
    if (worker_)
        worker_->Terminate();
    // The loop ends only when a processed event reaches OnTerminateThread, which sets the state
    // back; sleeping alone would wait for ever. An exception from an event is swallowed so that
    // the wait goes on.
    while (state_ != hsIdle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        try {
            zv::ProcessGuiEvents();
        } catch (...) {
        }
    }
}

void TThreadhandlerPriceCompare::LoadProxySettings()
{
    Preferences().Proxy().GetProxySettings(*proxySettings_);
}

void TThreadhandlerPriceCompare::CreateHttpAdress(const TUserInputParams& params, std::string& url)
{
    url.clear();
    TMarketPlaceParameterList& parameters = MarketPlaceParams();
    // Tested first because the pointer from GetPriceCompareByID is dereferenced below; an unknown
    // id leaves url empty, and StartPriceCompare then stays idle.
    if (!parameters.HasPriceCompareID(params.MarketPlaceID)) {
        LogFmt("Preisvergleich nicht gestartet - Unbekannte ID %d (TThreadhandlerPriceCompare.CreateHttpAdress)",
               {params.MarketPlaceID}, LogLevelError);
        return;
    }
    TSearchStringbuilderPriceCompare builder(parameters.GetPriceCompareByID(params.MarketPlaceID)->SearchServer);
    builder.BuildURL(params, url);
}

void TThreadhandlerPriceCompare::StartPriceCompare(const TUserInputParams& params)
{
    if (state_ != hsIdle)
        return;
    results_->Clear();
    lastResult_ = 0;
    priceCompareID_ = params.MarketPlaceID;
    std::string url;
    CreateHttpAdress(params, url);
    if (url.empty())
        return;

    std::unique_ptr<TThreadSearchPriceComp> worker;
    try {
        worker = std::make_unique<TThreadSearchPriceComp>(proxySettings_.get());
        TMarketPlaceParameterList& parameters = MarketPlaceParams();
        if (parameters.HasPriceCompareID(priceCompareID_)) {
            const TPriceCompareParameter& service = *parameters.GetPriceCompareByID(priceCompareID_);
            worker->SetCurrency(service.DefaultCurrency);
            worker->SetFormatSettings(service.FormatSettings);
        }
        worker->SetFreeOnTerminate(true);
        worker->OnTerminate = [this](TThread* sender) { OnTerminateThread(sender); };
        worker->SetURL(url);
        worker->SetResults(results_.get());
    } catch (...) {
        return;
    }
    // Busy before OnStart runs, so a start attempted from that callback is ignored.
    state_ = hsRunning;
    try {
        if (OnStart)
            OnStart(this);
    } catch (...) {
    }
    try {
        worker->Start();
        // Ownership is given up only after Start has returned: if it throws, the unique_ptr still
        // deletes the worker and worker_ stays null.
        worker_ = worker.release();
    } catch (...) {
        // A comparison that never runs must not leave the handler busy for ever.
        state_ = hsIdle;
        if (OnFinished)
            OnFinished(this, 0, hsIdle, tsThreadFailed);
    }
}

void TThreadhandlerPriceCompare::OnTerminateThread(TThread* sender)
{
    // Idle before OnFinished runs, so that callback may start the next comparison; the offers are
    // therefore counted beforehand.
    state_ = hsIdle;
    worker_ = nullptr;
    auto* worker = static_cast<TThreadSearchPriceComp*>(sender);
    const std::int32_t offers = results_->GetCount();
    std::uint8_t status = tsOk;
    // A comparison given up is no failed download: nothing to report but the offers it has.
    if (worker->Cancelled()) {
        status = tsOk;
    } else if (!InternetResultIsSuccess(static_cast<TInternetResult>(worker->ResultCode()))) {
        // Set only for a failed download; after any other end it keeps the 0 from
        // StartPriceCompare.
        lastResult_ = worker->ResultCode();
        status = tsDownloadFailed;
    } else if (!worker->ParseOk()) {
        status = tsParseFailed;
    }
    if (OnFinished)
        OnFinished(this, offers, hsIdle, status);
}
