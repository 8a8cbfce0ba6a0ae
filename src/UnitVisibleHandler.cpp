/*
 * Keeps controls and their tab lists in two parallel lists and recomputes visibility whenever the
 * tab or the mode changes. Each recomputation also updates the button that leads to extended mode.
 */
#include "src/UnitVisibleHandler.h"

#include "Shared/SysUtils.h"
#include "Shared/UnitPreferences.h"

#include <QWidget>

void TVisibleHandler::Register(QWidget* control, std::initializer_list<int> tabs, bool hideInSimpleMode)
{
    auto list = std::make_unique<TIntegerList>();
    for (int tab : tabs)
        list->Add(tab);
    // Both lists must grow together, as ShowForTab pairs them by index.
    controls_.AddObject(BoolToStr(hideInSimpleMode, true), control);
    tabs_.push_back(std::move(list));
}

void TVisibleHandler::ShowForTab(int tab)
{
    currentTab_ = tab;
    for (int i = 0; i < controls_.Count(); ++i) {
        auto* control = static_cast<QWidget*>(controls_.Objects(i));
        const bool onTab = tabs_[static_cast<std::size_t>(i)]->IndexOf(tab) >= 0;
        const bool hideInSimple = StrToBoolDef(controls_.Strings(i), false);
        // The mode matters only on the simple-mode tab; elsewhere the tab list alone decides.
        control->setVisible(onTab && (advSearch_ || tab != simpleModeTab_ || !hideInSimple));
    }
    UpdateButton();
}

void TVisibleHandler::SetAdvSearch(bool flag)
{
    advSearch_ = flag;
    ShowForTab(currentTab_);
}

void TVisibleHandler::SetAdvSearchButton(QWidget* button)
{
    advSearchButton_ = button;
    UpdateButton();
}

void TVisibleHandler::AdvSearchButtonClick()
{
    // The display changes first, so it has already switched if writing the settings fails.
    SetAdvSearch(true);
    Preferences().SetAdvSearch(true);
    Preferences().UpdateFile();
}

void TVisibleHandler::UpdateButton()
{
    if (advSearchButton_)
        advSearchButton_->setVisible(!advSearch_ && currentTab_ == simpleModeTab_);
}
