#include "src/UnitSectionSnaepp.h"

#include "Shared/CheckedInt.h"
#include "Shared/SysUtils.h"
#include "Threads/UnitThreadHandlerSnaepp.h"

TSectionSnaepp::TSectionSnaepp(TZvStringGrid* grid)
    : TSectionAuctionResults(grid, zv::NewSearchHandler<TThreadHandlerAPISnaepp, TThreadHandlerHtmlSnaepp>())
{
    SetColumnWidths();
}

TThreadHandlerSnaepp* TSectionSnaepp::Handler() const
{
    // The page made its handler itself, of this kind.
    return static_cast<TThreadHandlerSnaepp*>(SearchHandler());
}

int TSectionSnaepp::ColumnWidth(int gridWidth, int weight) const
{
    return zv::CheckedMul(gridWidth, weight) / 736;
}

void TSectionSnaepp::StartHandler(const TUserInputParams& params)
{
    // The record's category is the one searched.
    Handler()->Categories().Clear();
    Handler()->Categories().Add(IntToStr(params.CategoryID));
    Handler()->StartNewSnaeppSearch(params);
}
