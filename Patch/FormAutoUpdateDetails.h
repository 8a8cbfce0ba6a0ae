// The confirmation dialog of an update: what will be downloaded, with the choice to start now or
// later (or, for a forced update, to end the program).
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;
class TAutoUpdateTasks;

class TfrmAutoUpdateDetails : public QDialog {
public:
    // The toolkit's "no colour": the form keeps its own.
    static constexpr std::uint32_t clNone = 0x1FFFFFFF;

    // True when the user chose "Download &beginnen". Color is 0x00BBGGRR.
    static bool Execute(TAutoUpdateTasks& tasks, std::uint32_t color = clNone);

    explicit TfrmAutoUpdateDetails(QWidget* parent = nullptr);

    void btnDetailsClick();
    int ClientHeight() const { return height(); }

    QWidget* pnlButtons;
    QLabel* lblDetailsText;
    QPushButton* btnStartDownload;
    QPushButton* btnCancel;
    QPushButton* btnDetails;
    QWidget* pnlDetails;
    QTreeWidget* lstvwDetails;
    QLabel* lblTotalSize;
    QWidget* pnlDetailsNotAvailable;
    QLabel* lblDetailsNotAvailable;
    TAutoUpdateTasks* Tasks = nullptr;  // not owned

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetClientHeight(int height);
};
