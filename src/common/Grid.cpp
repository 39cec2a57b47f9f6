#include "common/Grid.h"

#include "common/GridModel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

namespace {
constexpr double kDefaultWidth = 9;
// A column fitted to its texts grows no wider than this; the user may widen it further.
constexpr double kMaxFittedWidth = 40;
// Keeps any width a hand-edited list may hold within what a header section can be.
constexpr double kMaxWidth = 10000;
// The row header sizes itself until a width is set for it.
constexpr double kAutomaticWidth = -1;

quint64 CellKey(int col, int row)
{
    return (quint64(quint32(col)) << 32) | quint32(row);
}

// Puts the corners in order with -1 standing for every data row or column, and cuts the block to the grid.
bool ClampBlock(int& col1, int& row1, int& col2, int& row2, int maxCols, int maxRows)
{
    if (col1 == -1 || col2 == -1)
        col1 = 1, col2 = maxCols;
    if (row1 == -1 || row2 == -1)
        row1 = 1, row2 = maxRows;
    if (col1 > col2)
        std::swap(col1, col2);
    if (row1 > row2)
        std::swap(row1, row2);
    col1 = std::max(col1, 0);
    row1 = std::max(row1, 0);
    col2 = std::min(col2, maxCols);
    row2 = std::min(row2, maxRows);
    return col1 <= col2 && row1 <= row2;
}
} // namespace

struct Grid::Impl
{
    struct Column
    {
        double width = kDefaultWidth;
        bool hidden = false;
        int userData = 0;
    };

    GridModel* model = nullptr;
    QTableView* view = nullptr;
    std::vector<Column> columns = std::vector<Column>(1, Column{kAutomaticWidth});
    QHash<quint64, int> cellSettings;
    int col = 1;
    int row = 1;
    bool redraw = true;
    bool applyingWidths = false;
    bool widthsKept = false;

    // A character is a digit's width, so that a column of n characters shows a date or number of n.
    double CharWidth() const
    {
        const QFontMetricsF metrics(view->font());
        double width = metrics.horizontalAdvance(QLatin1Char('0'));
        if (width <= 0)
            width = metrics.averageCharWidth();
        return width > 0 ? width : 8;
    }

    // The room a cell keeps free on each side of its text comes on top of the characters.
    int CellMargins() const
    {
        return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    }
    int Pixels(double chars) const { return chars > 0 ? int(std::lround(chars * CharWidth())) + CellMargins() : 0; }
    double Chars(int pixels) const { return std::round(std::max(pixels - CellMargins(), 0) / CharWidth() * 100) / 100; }

    void ApplyColumn(int c)
    {
        const Column& column = columns[c];
        if (c == 0) {
            QHeaderView* rowHeader = view->verticalHeader();
            rowHeader->setVisible(!column.hidden && column.width != 0);
            if (column.width > 0)
                rowHeader->setFixedWidth(Pixels(column.width));
            return;
        }
        const int pixels = Pixels(column.width);
        applyingWidths = true;
        view->horizontalHeader()->setSectionHidden(c - 1, column.hidden || pixels == 0);
        if (pixels > 0)
            view->horizontalHeader()->resizeSection(c - 1, pixels);
        applyingWidths = false;
    }

    void ApplyAll()
    {
        QHeaderView* rowHeader = view->verticalHeader();
        const int rowHeight = QFontMetricsF(view->font()).height() + 6;
        rowHeader->setMinimumSectionSize(std::min(rowHeader->minimumSectionSize(), rowHeight));
        rowHeader->setDefaultSectionSize(rowHeight);
        for (int c = 0; c < int(columns.size()); ++c)
            ApplyColumn(c);
    }

    // The user dragged a column edge: keep the new width in characters, to a hundredth.
    void TakeUserWidth(int section, int pixels)
    {
        if (applyingWidths || pixels == 0 || section + 1 >= int(columns.size()) || section == LastShownSection())
            return;
        columns[section + 1].width = Chars(pixels);
        widthsKept = true;
    }

    // The last shown column stretches over the room the others leave: its width there is not the user's.
    int LastShownSection() const
    {
        const QHeaderView* header = view->horizontalHeader();
        for (int visual = header->count() - 1; visual >= 0; --visual)
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                return header->logicalIndex(visual);
        return -1;
    }

    // Characters of the grid's font that `text` takes.
    double TextChars(const QFontMetricsF& metrics, const QString& text) const
    {
        return metrics.horizontalAdvance(text) / CharWidth();
    }

    bool InColumns(int c) const { return c >= 0 && c < int(columns.size()); }

    // Cells that leave the grid take their setting with them.
    void DropCellSettingsBeyond(int maxCols, int maxRows)
    {
        cellSettings.removeIf([maxCols, maxRows](QHash<quint64, int>::iterator it) {
            return int(it.key() >> 32) > maxCols || int(it.key() & 0xFFFFFFFF) > maxRows;
        });
    }
};

Grid::Grid(QWidget* parent)
    : QWidget(parent)
    , d(new Impl)
{
    d->model = new GridModel(this);
    d->view = new QTableView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);

    QTableView* view = d->view;
    view->setModel(d->model);
    view->setWordWrap(false);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Tab goes on to the window's next control instead of from cell to cell.
    view->setTabKeyNavigation(false);
    // One fixed height for every row, so that no row is ever measured.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Widening the window (maximising it) widens the last column.
    view->horizontalHeader()->setStretchLastSection(true);
    // A caption wider than its column goes on to a second line rather than being cut off.
    view->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    view->horizontalHeader()->setMinimumHeight(view->fontMetrics().lineSpacing() * 2 + 6);
    // The indicator only shows the last sort; the view itself never sorts.
    view->horizontalHeader()->setSortIndicatorShown(true);
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view->installEventFilter(this);
    d->ApplyAll();

    connect(d->model, &GridModel::CellEdited, this, &Grid::CellEdited);
    connect(view->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int pixels) {
        d->TakeUserWidth(section, pixels);
    });
    // The current row is the one the user sees highlighted, however the highlight moved (keys, mouse, Find).
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            d->row = current.row() + 1;
    });
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        Q_EMIT Clicked(index.column() + 1, index.row() + 1);
    });
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        Q_EMIT DoubleClicked(index.column() + 1, index.row() + 1);
    });
    connect(view->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        Q_EMIT Clicked(section + 1, 0);
    });
    connect(view->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int section) {
        Q_EMIT DoubleClicked(section + 1, 0);
    });
    connect(view->verticalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        Q_EMIT Clicked(0, section + 1);
    });
    connect(view->verticalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int section) {
        Q_EMIT DoubleClicked(0, section + 1);
    });
}

Grid::~Grid()
{
    delete d;
}

int Grid::Col() const
{
    return d->col;
}

void Grid::SetCol(int col)
{
    d->col = col;
}

int Grid::Row() const
{
    return d->row;
}

void Grid::SetRow(int row)
{
    d->row = row;
}

QString Grid::Text() const
{
    return CellText(d->col, d->row);
}

QString Grid::CellText(int col, int row) const
{
    return d->model->Cell(col, row);
}

void Grid::SetRowTexts(int row, std::span<const QString> texts)
{
    d->model->SetRowCells(row, texts);
}

void Grid::SetCellText(int col, int row, const QString& text)
{
    d->model->SetCell(col, row, text);
}

int Grid::MaxCols() const
{
    return d->model->ColumnCount();
}

void Grid::SetMaxCols(int count)
{
    d->model->SetColumnCount(count);
    const int old = int(d->columns.size());
    d->columns.resize(d->model->ColumnCount() + 1);
    d->DropCellSettingsBeyond(MaxCols(), MaxRows());
    for (int c = old; c < int(d->columns.size()); ++c)
        d->ApplyColumn(c);
}

int Grid::MaxRows() const
{
    return d->model->RowCount();
}

void Grid::SetMaxRows(int count)
{
    const bool fewer = count < MaxRows();
    d->model->SetRowCount(count);
    if (fewer)
        d->DropCellSettingsBeyond(MaxCols(), MaxRows());
}

double Grid::ColWidth(int col) const
{
    if (!d->InColumns(col))
        return 0;
    if (d->columns[col].width == kAutomaticWidth)
        return d->Chars(d->view->verticalHeader()->sizeHint().width());
    return d->columns[col].width;
}

void Grid::SetColWidth(int col, double chars)
{
    if (!d->InColumns(col) || !std::isfinite(chars))
        return;
    d->columns[col].width = std::clamp(chars, 0.0, kMaxWidth);
    d->ApplyColumn(col);
}

void Grid::FitColumnsToContent(int sampleRows)
{
    if (d->widthsKept || MaxRows() < 1)
        return;
    const QFontMetricsF cells(d->view->font());
    const QFontMetricsF captions(d->view->horizontalHeader()->font());
    const int rows = std::min(MaxRows(), sampleRows);
    bool anyText = false;
    for (int col = 1; col <= MaxCols(); ++col) {
        if (d->columns[col].hidden || d->columns[col].width == 0)
            continue;
        // The caption wraps at its blanks; the sort indicator takes about two characters beside it.
        double chars = 0;
        for (const QString& word : CellText(col, 0).split(QLatin1Char(' ')))
            chars = std::max(chars, d->TextChars(captions, word) + 2);
        double widest = 0;
        for (int row = 1; row <= rows; ++row)
            widest = std::max(widest, d->TextChars(cells, CellText(col, row)));
        anyText = anyText || widest > 0;
        const double fitted = std::min(std::ceil(std::max(chars, widest + 1)), kMaxFittedWidth);
        SetColWidth(col, std::max(d->columns[col].width, fitted));
    }
    d->widthsKept = anyText;
}

bool Grid::WidthsKept() const
{
    return d->widthsKept;
}

void Grid::KeepWidths()
{
    d->widthsKept = true;
}

bool Grid::ColHidden(int col) const
{
    return d->InColumns(col) && d->columns[col].hidden;
}

void Grid::SetColHidden(int col, bool hidden)
{
    if (!d->InColumns(col))
        return;
    d->columns[col].hidden = hidden;
    d->ApplyColumn(col);
}

void Grid::ClearBlock(int col1, int row1, int col2, int row2)
{
    if (!ClampBlock(col1, row1, col2, row2, MaxCols(), MaxRows()))
        return;
    d->model->ClearBlock(col1, row1, col2, row2);
    // With every data cell emptied nothing stands sorted any more.
    if (col1 <= 1 && col2 >= MaxCols() && row1 <= 1 && row2 >= MaxRows())
        d->view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void Grid::SortBlock(int col1, int row1, int col2, int row2, int keyCol, SortDirection direction)
{
    if (!ClampBlock(col1, row1, col2, row2, MaxCols(), MaxRows()))
        return;
    d->model->SortBlock(col1, std::max(row1, 1), col2, row2, keyCol, direction == Descending);
    d->view->horizontalHeader()->setSortIndicator(keyCol - 1,
                                                  direction == Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

int Grid::SortedColumn() const
{
    return d->view->horizontalHeader()->sortIndicatorSection() + 1;
}

Grid::SortDirection Grid::SortedDirection() const
{
    return d->view->horizontalHeader()->sortIndicatorOrder() == Qt::DescendingOrder ? Descending : Ascending;
}

void Grid::Activate()
{
    if (d->row < 1 || d->row > MaxRows() || d->col < 1 || d->col > MaxCols())
        return;
    const QModelIndex cell = d->model->index(d->row - 1, d->col - 1);
    d->view->setCurrentIndex(cell);
    // A hidden column cannot be scrolled to: bring its row into view where the view stands.
    const int shownColumn = d->view->isColumnHidden(cell.column()) ? d->view->columnAt(0) : cell.column();
    if (shownColumn >= 0)
        d->view->scrollTo(d->model->index(cell.row(), shownColumn));
}

void Grid::SetRedraw(bool on)
{
    if (on == d->redraw)
        return;
    d->redraw = on;
    if (on) {
        d->model->SetBatching(false);
        d->view->setUpdatesEnabled(true);
    } else {
        d->view->setUpdatesEnabled(false);
        d->model->SetBatching(true);
    }
}

int Grid::ColUserData(int col) const
{
    return d->InColumns(col) ? d->columns[col].userData : 0;
}

void Grid::SetColUserData(int col, int value)
{
    if (d->InColumns(col))
        d->columns[col].userData = value;
}

void Grid::SetCellSetting(int col, int row, int value)
{
    if (col >= 0 && col <= MaxCols() && row >= 0 && row <= MaxRows())
        d->cellSettings.insert(CellKey(col, row), value);
}

void Grid::SetUserResize(bool allowed)
{
    d->view->horizontalHeader()->setSectionResizeMode(allowed ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void Grid::SetColEditable(int col, bool editable)
{
    d->model->SetColumnEditable(col, editable);
    d->view->setEditTriggers(d->model->AnyColumnEditable() ? QAbstractItemView::DoubleClicked
                                     | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                                                           : QAbstractItemView::NoEditTriggers);
}

void Grid::DeleteRow(int row)
{
    if (row < 1 || row > MaxRows())
        return;
    d->model->RemoveRow(row);
    d->DropCellSettingsBeyond(MaxCols(), MaxRows());
}

QTableView* Grid::View() const
{
    return d->view;
}

bool Grid::eventFilter(QObject* watched, QEvent* event)
{
    // Widths are kept in characters: a new font gives them new pixels.
    if (watched == d->view && event->type() == QEvent::FontChange)
        d->ApplyAll();
    return QWidget::eventFilter(watched, event);
}
