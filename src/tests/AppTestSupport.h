// What the widget tests of the program share: waiting in the Qt event loop, and a fixture with one
// fake marketplace for the whole suite, the Qt dispatcher for every test, a directory of the test's
// own, and the process-wide services freed again after each test.
#pragma once

#include "Parser/UnitMarketPlaceParams.h"
#include "Parser/UnitZandrovikDat.h"
#include "Shared/UnitEnvironment.h"
#include "Shared/UnitLogging.h"
#include "Shared/UnitPreferences.h"
#include "Shared/Qt/QtGuiDispatcher.h"
#include "grid/QZvGrid.h"
#include "testsupport/FakeMarketplace.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zv::test {

// Where the product data of the tests sends article links.
inline const std::string Tracker = "http://tracker.example/go?u=";

// Lets the event loop run until the condition holds or the time is up; whether it holds.
inline bool SpinUntil(const std::function<bool()>& pred, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

// A money text as written out in a test, its decimal comma read as the decimal separator of the
// locale the tests run under.
inline std::string Money(std::string text)
{
    std::replace(text.begin(), text.end(), ',', *std::localeconv()->decimal_point);
    return text;
}

inline std::string Text(const QLabel* label)
{
    return label->text().toStdString();
}

// A window with the result grid of a page as the main window lays it out: the grid in the page's
// panel, with its column headers and an image list of seven icons, each filled with its own colour.
struct GridWindow {
    QWidget window;
    QWidget* panel;
    TZvStringGrid* grid;
    TImageList* images;

    GridWindow(int width, int height, int panelHeight, const std::vector<std::string>& headers,
               QColor (*iconColor)(int))
    {
        window.resize(width, height);
        panel = new QWidget(&window);
        panel->setGeometry(0, 0, width, panelHeight);
        grid = new TZvStringGrid(panel);
        grid->setGeometry(0, 0, 736, 560);
        grid->SetColCount(int(headers.size()));
        grid->SetColumnHeaders(headers);
        images = new TImageList(16, 16, &window);
        for (int i = 0; i < 7; ++i) {
            QPixmap icon(16, 16);
            icon.fill(iconColor(i));
            images->Add(icon);
        }
        grid->SetGridImages(images);
        grid->EnableGraphics = true;
        grid->SortShow = true;
    }

    void ShowWindow()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QPoint Inside(int col, int row) const
    {
        const TRect r = grid->CellRect(col, row);
        return QPoint(r.Left + 6, r.Top + 6);
    }
    void Click(int col, int row) { QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, Inside(col, row)); }

    // The image-list icon of a cell, -1 when it has none.
    int Icon(int col, int row) const
    {
        const TCellGraphic* g = grid->GetCellGraphic(col, row);
        return g && g->Kind == ctImageList ? g->Value : -1;
    }
};

class AppTest : public ScratchDirTest {
protected:
    static void SetUpTestSuite() { server = new FakeMarketplace; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // Whatever a test made of environment, preferences, logging, parameters and product data.
    void TearDown() override
    {
        FreeZandrovikDat();
        if (MarketPlaceParamsExist())
            FreeMarketPlaceParams();
        FreePreferences();
        FreeLogging();
        FreeEnvironment();
    }

    // The environment of the build's program directory with the home directory given, and its data
    // directory made.
    static void UseHome(const std::filesystem::path& appDir, const std::filesystem::path& home)
    {
        Environment() = TEnvironmentParameter(appDir.string(), home.string());
        std::filesystem::create_directories(Environment().GetDataDir());
    }

    // The fake marketplace's parameters from a file in the test's directory, with texts of the file
    // replaced.
    void LoadParams(const std::vector<std::pair<std::string, std::string>>& replacements = {})
    {
        if (MarketPlaceParamsExist())
            FreeMarketPlaceParams();
        const std::string fileName = server->WriteParameterFile(Path("params.xml"), replacements);
        ASSERT_TRUE(CreateMarketPlaceParams(fileName, nullptr, nullptr, "").ParamsLoaded());
    }

    // Product data whose only content is the tracker for each of the marketplaces.
    void LoadTrackers(const std::vector<int>& marketplaces)
    {
        std::string xml = "<Z><Trackers>";
        for (int id : marketplaces)
            xml += "<Tracker id=\"" + std::to_string(id) + "\">" + Tracker + "</Tracker>";
        CreateZandrovikDat(WriteFile("product.xml", xml + "</Trackers></Z>"), "");
    }

    static inline FakeMarketplace* server = nullptr;
    TQtGuiDispatcherScope dispatcher;
};

} // namespace zv::test
