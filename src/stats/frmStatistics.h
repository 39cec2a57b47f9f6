#pragma once

#include "stats/SalesChart.h"

#include <QDialog>
#include <functional>

class Grid;
class QChartView;
class QDateEdit;
class QRadioButton;
class QSpinBox;

// "Statistics": orders per month as stacked bars by product or reseller, with the table of the same figures
// under the chart. The figures are queried once per change of grouping, range or filter; switching between
// orders and revenue redraws from them.
class frmStatistics : public QDialog
{
    Q_OBJECT
public:
    // `filterCondition` gives the orders filter's condition in force, empty while the filter is off.
    frmStatistics(std::function<QString()> filterCondition, QWidget* parent = nullptr);
    ~frmStatistics() override;

    // Restores the window's choices and draws the chart.
    void Load();
    // Queries the figures afresh and draws them.
    void Redraw();
    const SalesFigures& Figures() const { return m_figures; }

    void SaveImage();
    void ExportList();

    StatsGrouping Grouping() const;
    StatsMeasure Measure() const;

protected:
    void done(int result) override;

private:
    void Draw();
    void SavePreferences() const;

    std::function<QString()> m_filterCondition;
    SalesFigures m_figures;
    QRadioButton* optByProduct;
    QRadioButton* optByReseller;
    QRadioButton* optOrders;
    QRadioButton* optRevenue;
    QSpinBox* txtMonths;
    QDateEdit* txtLastMonth;
    QChartView* chartView;
    Grid* grid;
};
