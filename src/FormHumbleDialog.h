// The small reminder box: it appears at the screen's lower right above every window, tells when the
// watched auction ends and offers to visit it. It does not wait: several boxes may stand at once.
#pragma once

#include "src/FormSetReminder.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class TSearchResultAuctionDetails;

class TfrmHumbleDialog : public QDialog {
public:
    // Shows a box for the article and returns at once; the box frees itself when it closes. It keeps
    // a copy of the article, so the entry may go meanwhile. Returns the box, or nullptr when it could
    // not be prepared.
    static TfrmHumbleDialog* ShowFor(const TSearchResultAuctionDetails& article, TVisitArticleEvent onVisit);

    TfrmHumbleDialog();
    ~TfrmHumbleDialog() override;

    void btnYesClick();
    void btnNoClick();

    QLabel* lblMessage;
    QPushButton* btnYes;
    QPushButton* btnNo;

private:
    void Prepare(const TSearchResultAuctionDetails& article, TVisitArticleEvent onVisit);

    std::unique_ptr<TSearchResultAuctionDetails> article_;
    TVisitArticleEvent onVisit_;
};
