/*
 * Shows order figures as a stacked bar chart above a table, with switches for grouping and measure
 * and boxes for the range of months. The constructor builds and connects the widgets; Load then
 * restores the stored choices and runs the first query. From there control runs one way: Redraw
 * fetches m_figures, and Draw turns them into the chart, its tooltips and the table. A change of
 * grouping or range enters at Redraw, a change of measure at Draw, so the latter costs no query.
 * Closing the dialog goes through done, which stores the choices.
 */
#include "stats/frmStatistics.h"

#include "common/CsvExport.h"
#include "common/Grid.h"
#include "common/GridHelpers.h"
#include "common/ListingProgress.h"
#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "data/Database.h"
#include "data/Maintenance.h"
#include "data/Preferences.h"

#include <QBarSet>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Load compares the values under the first two keys with the exact words SavePreferences writes,
// so a word changed in one must change in the other. An unknown word reads as Product or Orders.
const char* const kGroupingKey = "stats_groupBy";
const char* const kMeasureKey = "stats_measure";
const char* const kMonthsKey = "stats_months";
constexpr int kDefaultMonths = 24;
// Bounds both the spin box and the stored count that Load accepts.
constexpr int kMostMonths = 240;

// The table has a few hundred rows at most: its export needs no progress.
class NoProgress : public ListingProgress
{
public:
    void Start(int) override { }
    void Step(int, int) override { }
    void Finish(int) override { }
};

QRadioButton* Option(const char* name, const char* caption, QWidget* parent)
{
    auto* option = new QRadioButton(QString::fromLatin1(caption), parent);
    option->setObjectName(QLatin1String(name));
    return option;
}

// The layout moves both buttons from their first parent into the box. The button group, owned by
// the box, lets one of the two be checked at a time.
QGroupBox* Switch(const char* caption, QRadioButton* first, QRadioButton* second, QWidget* parent)
{
    auto* box = new QGroupBox(QString::fromLatin1(caption), parent);
    auto* layout = new QHBoxLayout(box);
    layout->addWidget(first);
    layout->addWidget(second);
    auto* group = new QButtonGroup(box);
    group->addButton(first);
    group->addButton(second);
    return box;
}

QPushButton* Button(const char* name, const char* caption, QWidget* parent)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QLatin1String(name));
    // In a dialog, push buttons are auto-default, so Enter in the months or date box would also
    // press one of them.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The filter is kept as a function, not as a text, so that each query asks for the condition then
// in force. No radio button is checked here: until Load, Grouping and Measure fall back to Product
// and Orders.
frmStatistics::frmStatistics(std::function<QString()> filterCondition, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                  | Qt::WindowMaximizeButtonHint)
    , m_filterCondition(std::move(filterCondition))
    , optByProduct(Option("optByProduct", "&Product", this))
    , optByReseller(Option("optByReseller", "&Reseller", this))
    , optOrders(Option("optOrders", "&Orders", this))
    , optRevenue(Option("optRevenue", "Re&venue", this))
    , txtMonths(new QSpinBox(this))
    , txtLastMonth(new QDateEdit(this))
    , chartView(new QChartView(this))
    , grid(new Grid(this))
{
    setObjectName(QStringLiteral("frmStatistics"));
    setWindowTitle(QStringLiteral("Statistics"));
    txtMonths->setObjectName(QStringLiteral("txtMonths"));
    // A spin box cuts values to its range, 0 to 99 by default, so a stored 120 could not be
    // restored without this.
    txtMonths->setRange(1, kMostMonths);
    txtMonths->setValue(kDefaultMonths);
    txtLastMonth->setObjectName(QStringLiteral("txtLastMonth"));
    txtLastMonth->setDisplayFormat(QStringLiteral("yyyy-MM"));
    txtLastMonth->setDate(QDate::currentDate());
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumHeight(300);
    grid->setObjectName(QStringLiteral("grid"));
    connect(grid, &Grid::Clicked, this, [this](int col, int row) { SortGridByColumn(*grid, col, row); });

    auto* monthsLabel = new QLabel(QStringLiteral("&Months:"), this);
    // The buddy receives the focus when the label's underlined letter is pressed with Alt.
    monthsLabel->setBuddy(txtMonths);
    auto* lastLabel = new QLabel(QStringLiteral("&Up to:"), this);
    lastLabel->setBuddy(txtLastMonth);
    auto* choices = new QHBoxLayout;
    choices->addWidget(Switch("Stacked by", optByProduct, optByReseller, this));
    choices->addWidget(Switch("Bars show", optOrders, optRevenue, this));
    choices->addWidget(monthsLabel);
    choices->addWidget(txtMonths);
    choices->addWidget(lastLabel);
    choices->addWidget(txtLastMonth);
    choices->addStretch(1);

    auto* exportButton = Button("btnExport", "&Export List...", this);
    auto* imageButton = Button("btnSaveImage", "Save &Image...", this);
    auto* closeButton = Button("btnClose", "&Close", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(exportButton);
    buttons->addWidget(imageButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(chartView);
    split->addWidget(grid);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(960, 680);

    connect(exportButton, &QPushButton::clicked, this, &frmStatistics::ExportList);
    connect(imageButton, &QPushButton::clicked, this, &frmStatistics::SaveImage);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // One button of each pair is enough: the two exclude each other, so a switch in either
    // direction toggles this one exactly once. Connecting both would do the work twice.
    connect(optByProduct, &QRadioButton::toggled, this, &frmStatistics::Redraw);
    connect(optOrders, &QRadioButton::toggled, this, &frmStatistics::Draw);
    // Sent on Enter or when the box loses the focus, not per keystroke: typing 24 does not first
    // query 2 months. Setting the value in code does not send it either.
    connect(txtMonths, &QSpinBox::editingFinished, this, &frmStatistics::Redraw);
    connect(txtLastMonth, &QDateEdit::editingFinished, this, &frmStatistics::Redraw);
}

frmStatistics::~frmStatistics() = default;

StatsGrouping frmStatistics::Grouping() const
{
    return optByReseller->isChecked() ? StatsGrouping::Reseller : StatsGrouping::Product;
}

StatsMeasure frmStatistics::Measure() const
{
    return optRevenue->isChecked() ? StatsMeasure::Revenue : StatsMeasure::Orders;
}

// Puts all the choices in place first and queries once, at the end.
void frmStatistics::Load()
{
    // With the signals on, checking a button could start Redraw or Draw while the other choices
    // are still unrestored. The buttons still exclude each other while blocked.
    const QSignalBlocker quietProduct(optByProduct), quietReseller(optByReseller), quietOrders(optOrders),
        quietRevenue(optRevenue);
    const bool byReseller
        = GetPrefValueFromDatabase(QLatin1String(kGroupingKey), QStringLiteral("Product")) == QLatin1String("Reseller");
    (byReseller ? optByReseller : optByProduct)->setChecked(true);
    const bool revenue
        = GetPrefValueFromDatabase(QLatin1String(kMeasureKey), QStringLiteral("Orders")) == QLatin1String("Revenue");
    (revenue ? optRevenue : optOrders)->setChecked(true);
    // A hand-edited count out of range falls back to the default; the window opens all the same.
    const int months = GetPrefValueFromDatabase(QLatin1String(kMonthsKey), QString::number(kDefaultMonths)).toInt();
    // Text that is no number converts to 0 and so takes the default as well: 0 and 241 give 24,
    // while 240 is kept.
    txtMonths->setValue(months >= 1 && months <= kMostMonths ? months : kDefaultMonths);
    {
        // The index comes before the first query, which reads its range through it.
        WaitCursor wait;
        EnsureOrderDateIndex(*gDatabase);
    }
    Redraw();
}

// Replaces m_figures as a whole, then draws. The inner block ends the wait cursor before the
// drawing, and an unset filter function counts as no condition, since calling it would throw.
void frmStatistics::Redraw()
{
    {
        WaitCursor wait;
        m_figures = LoadSalesFigures(*gDatabase,
                                     Grouping(),
                                     MonthRange(txtLastMonth->date(), txtMonths->value()),
                                     m_filterCondition ? m_filterCondition() : QString());
    }
    Draw();
}

// Builds a new chart from m_figures without a query, so it can run whenever the measure changes.
void frmStatistics::Draw()
{
    QChart* chart = BuildSalesChart(m_figures, Measure());
    const auto series = chart->series();
    // Without a series, or with one of another kind, there are no bars to connect and the chart is
    // shown without tooltips.
    if (auto* bars = series.isEmpty() ? nullptr : qobject_cast<QStackedBarSeries*>(series.first())) {
        const auto sets = bars->barSets();
        // The position of a bar set serves as the index of its group, so the sets must stand in
        // the order of m_figures.groups. The lambda looks the figures up at hover time; that fits
        // because Redraw replaces figures and chart together.
        for (int group = 0; group < sets.size(); ++group)
            connect(sets[group], &QBarSet::hovered, this, [this, group](bool inside, int month) {
                if (!inside) {
                    QToolTip::hideText();
                    return;
                }
                // Names are plain text: escaped inside a tooltip that is always read as rich text.
                QToolTip::showText(QCursor::pos(),
                                   QStringLiteral("<p style='white-space:pre'>%1</p>")
                                       .arg(BarFiguresText(m_figures, group, month).toHtmlEscaped()),
                                   chartView);
            });
    }
    // The view hands the old chart back to the caller when a new one is set, so it is deleted
    // here, after the swap. Its bar sets and their hover connections go with it.
    QChart* previous = chartView->chart();
    chartView->setChart(chart);
    delete previous;
    FillFiguresGrid(*grid, m_figures, Measure());
}

// An empty path ends without a message. Otherwise both kinds of failure, the refused target and
// the failed write, meet at the one warning below.
void frmStatistics::SaveImage()
{
    const QString path
        = prompter().SaveFileName(QStringLiteral("Save Image"), QStringLiteral("Png (*.png)|*.png|Svg (*.svg)|*.svg"));
    if (path.isEmpty())
        return;
    QString failure;
    // Checked before anything is written, since saving would replace the contents of the database
    // file in use.
    if (gDatabase && IsDatabaseFile(*gDatabase, path))
        failure = QStringLiteral("The image cannot be written over the open database %1").arg(path);
    else if (SaveChartImage(*chartView->chart(), path, &failure))
        return;
    prompter().Message(failure, Prompter::Buttons::Ok, Prompter::Icon::Warning);
}

void frmStatistics::ExportList()
{
    NoProgress progress;
    ExportGridToChosenFile(*grid, progress);
}

// The last month is not stored: a new window starts at the current month.
void frmStatistics::SavePreferences() const
{
    SetPrefValueInDatabase(QLatin1String(kGroupingKey),
                           Grouping() == StatsGrouping::Reseller ? QStringLiteral("Reseller")
                                                                 : QStringLiteral("Product"));
    SetPrefValueInDatabase(QLatin1String(kMeasureKey),
                           Measure() == StatsMeasure::Revenue ? QStringLiteral("Revenue") : QStringLiteral("Orders"));
    SetPrefValueInDatabase(QLatin1String(kMonthsKey), QString::number(txtMonths->value()));
}

// Both the Close button and the window's own close box reach this through reject, so the choices
// are stored either way, before the dialog hides.
void frmStatistics::done(int result)
{
    SavePreferences();
    QDialog::done(result);
}
