// The reminder dialog of the larger alerts: the watched article's description, end, last update,
// time left and price with a picture, and the choice to visit the auction. The large variant covers
// the whole screen.
#pragma once

#include "src/FormSetReminder.h"

#include <QDialog>

class QLabel;
class QPushButton;
class TSearchResultAuctionDetails;

class TfrmNormalDialog : public QDialog {
public:
    // Shows the dialog modally.
    static void Execute(const TSearchResultAuctionDetails& article, bool large, TVisitArticleEvent onVisit);

    TfrmNormalDialog(const TSearchResultAuctionDetails& article, bool large, TVisitArticleEvent onVisit);

    void btnVisitClick();
    void btnCloseClick();

    QLabel* imgSmall;
    QLabel* imgLarge;
    QLabel* imgExclamation;
    QLabel* lblDescription;
    QLabel* lblEndTime;
    QLabel* lblLastUpdate;
    QLabel* lblTimeLeft;
    QLabel* lblPrice;
    QPushButton* btnVisit;
    QPushButton* btnClose;

private:
    void Prepare(bool large);

    const TSearchResultAuctionDetails& article_;
    TVisitArticleEvent onVisit_;
};
