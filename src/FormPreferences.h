// The preferences dialog "Einstellungen": edits the settings file on six pages (search options,
// watch list, proxy, program, browser, root rights) and writes it at once on "ok".
#pragma once

#include <QDialog>
#include <QGroupBox>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TTimeFile;
class TZvSpeedButton;

// A group box of radio buttons with one index: the chosen item, -1 when none.
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& caption, const std::vector<QString>& items, QWidget* parent);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const { return buttons_.at(std::size_t(index)); }
    // Raised when the user picks an item.
    std::function<void()> OnClick;

private:
    std::vector<QRadioButton*> buttons_;
};

class TfrmPreferences : public QDialog {
public:
    using TNotifyEvent = std::function<void(TfrmPreferences* sender)>;

    // Shows the dialog; true when the user left it with "ok" (the settings are then written).
    static bool Execute(TNotifyEvent onClearKeywords, TNotifyEvent onClearExcludeKeywords);

    // Reading the time-span table may raise; the dialog then does not open.
    TfrmPreferences();
    ~TfrmPreferences() override;

    void LoadSettings();
    void SaveSettings();
    // The hints of changes that take effect only after a restart; empty when there are none.
    std::string RestartHints() const;
    void ShowRestartHints();
    void SetTimeSpan(int hours);
    int GetTimeSpan() const;

    TNotifyEvent OnClearKeywords;
    TNotifyEvent OnClearExcludeKeywords;

    QTabWidget* pgcntrlPreferences;
    // Suchoptionen
    TRadioGroup* rdgrpAdvSearch;
    QComboBox* cmbxGridSize;
    QCheckBox* chckPriceCompare;
    QComboBox* cmbxSearchlistMaxCount;
    QComboBox* cmbxSearchlistExcludeMaxCount;
    TZvSpeedButton* spdbtnDeleteSearchKeywords;
    TZvSpeedButton* spdbtnDeleteSearchExludeKeywords;
    QComboBox* cmbxSnaeppTimeSpan;
    // Auktionen beobachten
    QCheckBox* chckbxAutoUpdateAuctionWatchTime;
    QComboBox* cmbxAutoUpdateAuctionWatchTime;
    QCheckBox* chckbxAutoUpdateAuctionWatch;
    QCheckBox* chckbxIgnoreFinishedAuctions;
    QCheckBox* chckbxShowRemainingTimeInGrid;
    QCheckBox* chckbxAutoChangeToWatchList;
    // Proxy
    TRadioGroup* rdgrpUseProxyServer;
    QGroupBox* grpbxProxySettings;
    QLineEdit* edtProxyServer;
    QLineEdit* edtProxyPort;
    QCheckBox* chckbxProxyNeedsAuthentication;
    QLabel* lblProxyUser;
    QLineEdit* edtProxyUser;
    QLabel* lblProxyPass;
    QLineEdit* edtProxyPass;
    // Programm
    QCheckBox* chckbxAutoCheckForUpdates;
    QComboBox* cmbxAutoCheckUpdInterval;
    QCheckBox* CHCKBXVisitOnSingleClick;
    QCheckBox* chckbxOwnWav;
    QLineEdit* edtWavPath;
    TZvSpeedButton* spdbtnSearchWav;
    // Browser
    QLineEdit* edtBrowser;
    // Root
    QComboBox* cmbxSuCommands;

    QPushButton* btnOK;
    QPushButton* btnCancel;

private:
    void BuildSearchPage(QWidget* page);
    void BuildWatchPage(QWidget* page);
    void BuildProxyPage(QWidget* page);
    void BuildProgramPage(QWidget* page);
    void BuildBrowserPage(QWidget* page);
    void BuildRootPage(QWidget* page);
    void DeleteHistory(bool exclude);
    void UpdateProxyControls();
    void UpdateAuthenticationControls();

    std::unique_ptr<TTimeFile> timeFile_;
    int rowCountAtLoad_ = 0;
};
