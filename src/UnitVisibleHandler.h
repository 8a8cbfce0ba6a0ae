// Shows and hides the controls of the search mask by tab and by search mode. In simple mode the
// auctions tab shows only the basic fields and offers a button that switches to extended mode.
#pragma once

#include "Shared/StringList.h"
#include "Shared/UnitIntegerList.h"

#include <initializer_list>
#include <memory>
#include <vector>

class QWidget;

class TVisibleHandler {
public:
    TVisibleHandler() = default;
    TVisibleHandler(const TVisibleHandler&) = delete;
    TVisibleHandler& operator=(const TVisibleHandler&) = delete;

    // The control is shown on the given tabs; with hideInSimpleMode not on the thinned-out tab in
    // simple mode.
    void Register(QWidget* control, std::initializer_list<int> tabs, bool hideInSimpleMode);
    void ShowForTab(int tab);
    void SetAdvSearch(bool flag);
    bool AdvSearch() const { return advSearch_; }
    void SetAdvSearchButton(QWidget* button);
    int CurrentTab() const { return currentTab_; }

    // What a click on the extended-search button does: extended mode, stored in the settings,
    // which are written at once.
    void AdvSearchButtonClick();

private:
    void UpdateButton();

    TStringList controls_;  // objects: the controls; strings: hide in simple mode, as boolean text
    std::vector<std::unique_ptr<TIntegerList>> tabs_;
    bool advSearch_ = false;
    QWidget* advSearchButton_ = nullptr;
    int currentTab_ = 0;
    int simpleModeTab_ = 0;
};
