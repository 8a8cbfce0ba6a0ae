/*
 * Lets the user set a reminder for one auction, either a span from now or a lead time before its
 * end, and writes the choice into the article. Execute runs the whole course: the constructor
 * builds and wires the controls, Load fills them from the article and the preferences, and Store
 * writes back after OK. Times are counted in days, so a minute is 1/1440. Load keeps the time left
 * as the limit for the spin fields, and clamping_ stops their change signals from re-entering
 * Reclamp.
 */
#include "src/FormSetReminder.h"
#include "src/UnitQtText.h"

#include "ObjectList/UnitSearchResult.h"
#include "Shared/SysUtils.h"
#include "Shared/UnitConvert.h"
#include "Shared/UnitPreferences.h"
#include "grid/QZvButtons.h"
#include "src/UnitJustify.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLinearGradient>
#include <QPalette>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace {

constexpr int FormWidth = 374;
constexpr int FormHeight = 206;
// The spin edits take a byte each.
constexpr int FieldLimit = 255;

// Runs parallel to BeforeTimeMinutes, so both must change together: index 7 is "2 Std" here and
// 120 there. This list has one entry more than the table, and that index gets the fallback of
// BeforeEndMinutes.
const char* const BeforeTimeItems[] = {"1 Min",  "2 Min",  "5 Min",  "10 Min", "20 Min", "30 Min", "60 Min", "2 Std",
                                       "3 Std",  "4 Std",  "5 Std",  "6 Std",  "12 Std", "24 Std", ""};
constexpr int BeforeTimeMinutes[] = {1, 2, 5, 10, 20, 30, 60, 120, 180, 240, 300, 360, 720, 1440};

// The order matters beyond display: the position plus one is stored as RemindType, so
// "Rettungsring" at index 1 is kept as 2.
const char* const AlertTypeItems[] = {"Nebelhorn (nur Sound)", "Rettungsring", "Fregatte", "Galeone"};

using zv::Q;
using zv::NamedLabel;

QSpinBox* MakeSpin(QWidget* parent, const char* name)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(0, FieldLimit);
    spin->resize(52, 24);
    return spin;
}

// Days, hours and minutes of a span of days; all 0 for a span that is over.
void SplitSpan(TDateTime span, int& days, int& hours, int& minutes)
{
    // Zeroed first so that the early return leaves defined values; the negated comparison also
    // catches a NaN span.
    days = hours = minutes = 0;
    if (!(span > 0))
        return;
    // The small addend keeps a span that rounding left just below a full minute from losing that
    // minute in floor.
    const double totalMinutes = std::floor(span * 1440 + 1e-7);
    const double limit = double(FieldLimit) * 1440;
    // Capped before the cast, so a huge span cannot overflow int. The largest result is 255 days,
    // 23 hours and 59 minutes; a span of 1.5 gives 2160 minutes, hence 1 day, 12 hours, 0 minutes.
    const int whole = int(std::min(totalMinutes, limit + 1439));
    days = whole / 1440;
    hours = whole % 1440 / 60;
    minutes = whole % 60;
}

} // namespace

// Works on all nested labels, check boxes and combo boxes of the form. Widths stay as they are, so
// a caller that wants labels fitted to their text must measure after this call.
void zv::ApplyDialogFonts(QWidget* form)
{
    const QFont font = WindowTextFont();
    for (QLabel* label : form->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            continue;  // a picture, not a text
        label->setFont(font);
        label->setAutoFillBackground(false);
        label->setAttribute(Qt::WA_TranslucentBackground);
        const bool severalLines = label->wordWrap() || label->text().contains('\n');
        // The font has to be set before this, since the height of wrapped text depends on it.
        // Single-line labels get 15 pixels, which is also the minimum for taller ones.
        label->resize(label->width(), severalLines ? std::max(15, label->heightForWidth(label->width())) : 15);
    }
    for (QCheckBox* box : form->findChildren<QCheckBox*>()) {
        box->setFont(font);
        box->resize(box->width(), 15);
    }
    for (QComboBox* combo : form->findChildren<QComboBox*>())
        combo->setFont(font);
}

// Any index outside the table, including the -1 of a combo box without a selection, yields 2
// minutes.
int zv::BeforeEndMinutes(int index)
{
    constexpr int count = int(sizeof(BeforeTimeMinutes) / sizeof(BeforeTimeMinutes[0]));
    return index >= 0 && index < count ? BeforeTimeMinutes[index] : 2;
}

// ---- TfrmSetReminder ---------------------------------------------------------------------------

TfrmSetReminder::TfrmSetReminder(TSearchResultAuctionDetails& article, QWidget* parent)
    : QDialog(parent), article_(article)
{
    setObjectName("frmSetReminder");
    setWindowTitle(QStringLiteral("Zandrovik Reminder"));
    // The background picture: a quiet gradient.
    QLinearGradient gradient(0, 0, 0, FormHeight);
    gradient.setColorAt(0, QColor(0xE8, 0xEE, 0xF6));
    gradient.setColorAt(1, QColor(0xB9, 0xC9, 0xDE));
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, gradient);
    setPalette(palette);
    setAutoFillBackground(true);

    rdbtnAfter = new QRadioButton(QStringLiteral("Nach Ablauf von"), this);
    rdbtnAfter->setObjectName("rdbtnAfter");
    spndtDays = MakeSpin(this, "spndtDays");
    lblDays = NamedLabel(this, "Tagen", "lblDays");
    spndtHours = MakeSpin(this, "spndtHours");
    lblHours = NamedLabel(this, "Stunden", "lblHours");
    spnedtMinutes = MakeSpin(this, "spnedtMinutes");
    lblMinutes = NamedLabel(this, "Minuten", "lblMinutes");
    rdbtnBefore = new QRadioButton(this);
    rdbtnBefore->setObjectName("rdbtnBefore");
    cmbxBeforeTime = new QComboBox(this);
    cmbxBeforeTime->setObjectName("cmbxBeforeTime");
    for (const char* item : BeforeTimeItems)
        cmbxBeforeTime->addItem(QString::fromUtf8(item));
    lblBeforeTime = NamedLabel(this, "vor Ende der Auktion", "lblBeforeTime");
    lblAlertType = NamedLabel(this, "Alamierungsart", "lblAlertType");
    cmbxAlertType = new QComboBox(this);
    cmbxAlertType->setObjectName("cmbxAlertType");
    for (const char* item : AlertTypeItems)
        cmbxAlertType->addItem(QString::fromUtf8(item));
    cmbxAlertType->setCurrentIndex(0);

    spdbtnOK = new TZvSpeedButton(this);
    spdbtnOK->setObjectName("spdbtnOK");
    spdbtnOK->SetCaption("OK");
    spdbtnOK->resize(80, 25);
    spdbtnOK->OnClick = [this](TZvSpeedButton*) { accept(); };
    spdbtnCancel = new TZvSpeedButton(this);
    spdbtnCancel->setObjectName("spdbtnCancel");
    spdbtnCancel->SetCaption("Abbrechen");
    spdbtnCancel->resize(80, 25);
    spdbtnCancel->OnClick = [this](TZvSpeedButton*) { reject(); };

    // Watching one button is enough: both radio buttons share a parent and exclude each other, so
    // picking the other one toggles this one too.
    connect(rdbtnAfter, &QRadioButton::toggled, this, [this] { ModeChanged(); });
    // valueChanged also fires when code sets a value or a lowered maximum cuts it, which is why
    // Reclamp needs its guard.
    for (QSpinBox* spin : {spndtDays, spndtHours, spnedtMinutes})
        connect(spin, &QSpinBox::valueChanged, this, [this] { Reclamp(); });

    resize(FormWidth, FormHeight);
    setFixedSize(size());
}

// Expects the fonts and label heights to be final. The row is built from left to right, each
// control placed against a neighbour that already has its position, so the order of the calls
// counts.
void TfrmSetReminder::PlaceControls()
{
    // Labels as wide as their text, at the height of the font rule.
    for (QLabel* label : {lblDays, lblHours, lblMinutes, lblBeforeTime, lblAlertType})
        label->resize(label->fontMetrics().horizontalAdvance(label->text()) + 2, label->height());
    rdbtnAfter->setGeometry(12, 12, 160, 20);
    spndtDays->move(30, 40);
    rdbtnBefore->setGeometry(12, 82, 20, 20);
    cmbxBeforeTime->setGeometry(30, 80, 90, 24);
    lblAlertType->move(12, 0);
    cmbxAlertType->setGeometry(0, 122, 180, 24);
    PlaceRightOf(cmbxAlertType, lblAlertType, 5);
    PlaceRightOf(lblDays, spndtDays, 5);
    PlaceRightOf(spndtHours, lblDays, 10);
    PlaceRightOf(lblHours, spndtHours, 5);
    PlaceRightOf(spnedtMinutes, lblHours, 10);
    PlaceRightOf(lblMinutes, spnedtMinutes, 5);
    PlaceRightOf(lblBeforeTime, cmbxBeforeTime, 5);
    for (QSpinBox* spin : {spndtHours, spnedtMinutes})
        spin->move(spin->x(), spndtDays->y());
    // Each label level with the middle of its field.
    const std::pair<QLabel*, QWidget*> pairs[] = {{lblDays, spndtDays},        {lblHours, spndtHours},
                                                  {lblMinutes, spnedtMinutes}, {lblBeforeTime, cmbxBeforeTime},
                                                  {lblAlertType, cmbxAlertType}};
    // A field at y 80 with height 24 and a label 15 high give 80 + 9 / 2, so the label goes to 84.
    for (const auto& [label, field] : pairs)
        label->move(label->x(), field->y() + (field->height() - label->height()) / 2);
    // Anchored to the lower right corner with a margin of 8: in the 374 by 206 form the button
    // lands at 286, 173.
    spdbtnCancel->move(width() - 8 - spdbtnCancel->width(), height() - 8 - spdbtnCancel->height());
    PlaceLeftOf(spdbtnOK, spdbtnCancel, 5);
    spdbtnOK->move(spdbtnOK->x(), spdbtnCancel->y());
}

void TfrmSetReminder::Load()
{
    // Read once, so that the limits and the offered values below refer to the same moment.
    const TDateTime now = ExactTime().Now();
    SplitSpan(article_.GetEndTimeLocal() - now, daysLeft_, hoursLeft_, minutesLeft_);

    // A larger unit that is left also frees the smaller ones: 1 day exactly enables all three
    // fields, 40 minutes just the last. The flags are kept because ModeChanged combines them with
    // the chosen mode.
    daysEnabled_ = daysLeft_ > 0;
    hoursEnabled_ = daysLeft_ > 0 || hoursLeft_ > 0;
    minutesEnabled_ = daysLeft_ > 0 || hoursLeft_ > 0 || minutesLeft_ > 0;
    spndtDays->setEnabled(daysEnabled_);
    spndtHours->setEnabled(hoursEnabled_);
    spnedtMinutes->setEnabled(minutesEnabled_);
    lblDays->setEnabled(daysEnabled_);
    lblHours->setEnabled(hoursEnabled_);
    lblMinutes->setEnabled(minutesEnabled_);

    setWindowTitle(Q(Format("Auktion endet in %s", {article_.GetTimeLeftText(true)})));

    // Offered: two minutes before the end; an armed reminder keeps its own time and kind.
    int days = 0;
    int hours = 0;
    int minutes = 0;
    // With exactly one day left this offers 0 days, 23 hours, 58 minutes; with less than two
    // minutes left all three are 0.
    SplitSpan(article_.GetEndTimeLocal() - now - 2.0 / 1440, days, hours, minutes);
    if (article_.Reminded) {
        SplitSpan(article_.RemindTime - now, days, hours, minutes);
        // RemindType counts from 1, the list from 0. A value outside the list leaves the first
        // kind selected.
        if (article_.RemindType >= 1 && article_.RemindType <= cmbxAlertType->count())
            cmbxAlertType->setCurrentIndex(article_.RemindType - 1);
    }
    // Holds back Reclamp until all three values are in, so the limits are worked out once from the
    // complete set.
    clamping_ = true;
    spndtDays->setValue(days);
    spndtHours->setValue(hours);
    spnedtMinutes->setValue(minutes);
    clamping_ = false;
    Reclamp();

    const bool after = Preferences().RemindDefaultAfter();
    rdbtnAfter->setChecked(after);
    rdbtnBefore->setChecked(!after);
    // Called directly because toggled stays silent when the button already had the wanted state.
    ModeChanged();
    const int index = Preferences().RemindDefaultIndex();
    if (index >= 0 && index < cmbxBeforeTime->count())
        cmbxBeforeTime->setCurrentIndex(index);
}

void TfrmSetReminder::ModeChanged()
{
    const bool after = rdbtnAfter->isChecked();
    spndtDays->setEnabled(after && daysEnabled_);
    spndtHours->setEnabled(after && hoursEnabled_);
    spnedtMinutes->setEnabled(after && minutesEnabled_);
    cmbxBeforeTime->setEnabled(!after);
}

// Keeps the chosen span within the time left. It goes from days to minutes because each limit
// depends on the value above it after clamping. With 1 day, 3 hours, 20 minutes left, choosing 1
// day limits hours to 3, and 3 hours limit minutes to 20; choosing 0 days opens the full 23 and
// 59.
void TfrmSetReminder::Reclamp()
{
    if (clamping_)
        return;
    // Lowering a maximum may change the value and signal again; the flag turns that nested call
    // into a no-op.
    clamping_ = true;
    spndtDays->setMaximum(std::min(daysLeft_, FieldLimit));
    const bool fewerDays = spndtDays->value() < daysLeft_;
    spndtHours->setMaximum(fewerDays ? 23 : hoursLeft_);
    const bool fewerHours = fewerDays || spndtHours->value() < hoursLeft_;
    spnedtMinutes->setMaximum(fewerHours ? 59 : minutesLeft_);
    clamping_ = false;
}

// The span counts from the moment of OK, not from when the dialog opened. The other mode subtracts
// from the auction end, so "2 Std" takes off 120 / 1440 of a day.
void TfrmSetReminder::Store()
{
    article_.SetReminded(true);
    if (rdbtnAfter->isChecked())
        article_.SetRemindTime(ExactTime().Now() + spndtDays->value() + spndtHours->value() / 24.0 +
                               spnedtMinutes->value() / 1440.0);
    else
        article_.SetRemindTime(article_.GetEndTimeLocal() - zv::BeforeEndMinutes(cmbxBeforeTime->currentIndex()) / 1440.0);
    article_.RemindType = std::uint8_t(cmbxAlertType->currentIndex() + 1);
    Preferences().SetRemindDefaultAfter(rdbtnAfter->isChecked());
}

// True when the user confirmed and the reminder time still lies ahead; cancelling, or a time
// already reached, gives false.
bool TfrmSetReminder::Execute(TSearchResultAuctionDetails& article)
{
    TfrmSetReminder form(article);
    try {
        form.Load();
    } catch (...) {
        // The fields keep what they could take; the user can still choose.
    }
    // Must precede PlaceControls, which measures the label texts in the font set here.
    zv::ApplyDialogFonts(&form);
    form.PlaceControls();
    bool result = false;
    if (form.exec() == QDialog::Accepted) {
        form.Store();
        result = ExactTime().Now() < article.RemindTime;
    }
    // The lead time is remembered after cancelling too, unlike the mode, which Store saves on OK.
    Preferences().SetRemindDefaultIndex(form.cmbxBeforeTime->currentIndex());
    return result;
}
