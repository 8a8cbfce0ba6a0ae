#include "src/UnitSectionSnaepp.h"

#include "Parser/UnitZandrovikDat.h"
#include "Shared/CheckedInt.h"
#include "Shared/SysUtils.h"
#include "Threads/UnitThreadHandlerSnaepp.h"

TSectionSnaepp::TSectionSnaepp(TZvStringGrid* grid) : TSectionAuctionResults(grid)
{
    if (ZandrovikDat().APIActive)
        handler_ = std::make_unique<TThreadHandlerAPISnaepp>(nullptr, nullptr);
    else
        handler_ = std::make_unique<TThreadHandlerHtmlSnaepp>(nullptr, nullptr);
    AttachHandler(*handler_);
    SetColumnWidths();
}

TSectionSnaepp::~TSectionSnaepp()
{
    DetachHandler(*handler_);
    handler_.reset();
    SetResults(nullptr);
}

TThreadHandlerSearch* TSectionSnaepp::SearchHandler() const
{
    return handler_.get();
}

int TSectionSnaepp::ColumnWidth(int gridWidth, int weight) const
{
    return zv::CheckedMul(gridWidth, weight) / 736;
}

void TSectionSnaepp::StartSearch(TUserInputParams params)
{
    TSectionAuctionResults::StartSearch(params);
    if (handler_->IsIdle()) {
        // The record's category is the one searched.
        handler_->Categories().Clear();
        handler_->Categories().Add(IntToStr(params.CategoryID));
        handler_->StartNewSnaeppSearch(params);
        SetSearchButtonState(handler_->State() == hsRunning ? 1 : 0);
    } else if (handler_->State() == hsRunning) {
        handler_->CancelAll();
        SetSearchButtonState(2);
    }
}
