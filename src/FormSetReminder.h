// The dialog in which the user sets when and how the reminder of a watched article fires: a time
// after now, or a choice of times before the auction's end, and the kind of alert.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class TSearchResultAuctionDetails;
class TZvSpeedButton;

// The visit action of the reminder dialogs: opens the article's page.
using TVisitArticleEvent = std::function<void(const TSearchResultAuctionDetails& article)>;

namespace zv {

// The font rule of the dialogs: labels and check boxes 15 pixels high (labels of several lines keep
// the height of their text) in the font of the window-text rule, labels transparent; combo boxes
// the same font.
void ApplyDialogFonts(QWidget* form);

// Minutes before the end for an entry of the before-the-end list; the empty last entry, and any
// index outside the list, mean 2.
int BeforeEndMinutes(int index);

} // namespace zv

class TfrmSetReminder : public QDialog {
public:
    // Alert types in the order of the alert list; the type is the index + 1.
    enum : int { atSoundOnly = 1, atSmallBox = 2, atSmallPicture = 3, atLargePicture = 4 };

    // True when the user confirmed and the new reminder time lies ahead. The before-the-end choice is
    // remembered for next time whatever the answer.
    static bool Execute(TSearchResultAuctionDetails& article);

    explicit TfrmSetReminder(TSearchResultAuctionDetails& article, QWidget* parent = nullptr);

    // Fields from the article's time left (and its reminder when one is set) and the settings.
    void Load();
    // The article's reminder from the fields.
    void Store();

    QRadioButton* rdbtnAfter;
    QRadioButton* rdbtnBefore;
    QSpinBox* spndtDays;
    QSpinBox* spndtHours;
    QSpinBox* spnedtMinutes;
    QLabel* lblDays;
    QLabel* lblHours;
    QLabel* lblMinutes;
    QComboBox* cmbxBeforeTime;
    QLabel* lblBeforeTime;
    QComboBox* cmbxAlertType;
    QLabel* lblAlertType;
    TZvSpeedButton* spdbtnOK;
    TZvSpeedButton* spdbtnCancel;

private:
    // Enables the fields of the chosen option.
    void ModeChanged();
    // Lowers the fields' maxima (and values) to what the time left allows for the values entered.
    void Reclamp();
    void PlaceControls();

    TSearchResultAuctionDetails& article_;
    int daysLeft_ = 0;
    int hoursLeft_ = 0;
    int minutesLeft_ = 0;
    bool daysEnabled_ = false;
    bool hoursEnabled_ = false;
    bool minutesEnabled_ = false;
    bool clamping_ = false;
};
