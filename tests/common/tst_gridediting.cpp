/*
 * Edits and deletes cells in a Grid and reads the results back. The grid counts columns and rows
 * from 1 and names the column first, while the Qt model behind its view counts from 0 and names
 * the row first.
 */
#include "common/Grid.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTableView>

class TestGridEditing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onlyEditableColumnsTakeEdits();
    void deleteRowMovesTheRowsBelowUp();
};

void TestGridEditing::onlyEditableColumnsTakeEdits()
{
    Grid grid;
    grid.SetMaxCols(2);
    grid.SetMaxRows(1);
    grid.SetColEditable(2, true);
    QSignalSpy edited(&grid, &Grid::CellEdited);
    QAbstractItemModel* model = grid.View()->model();

    QVERIFY(!model->setData(model->index(0, 0), QStringLiteral("1 OR 1=1")));
    QVERIFY(model->setData(model->index(0, 1), QStringLiteral("O'Brien")));
    // Model index (0, 1) is grid column 2, row 1, and the signal carries that grid pair.
    QCOMPARE(grid.CellText(1, 1), QString());
    QCOMPARE(grid.CellText(2, 1), QStringLiteral("O'Brien"));
    QCOMPARE(edited.size(), 1);
    QCOMPARE(edited[0], (QList<QVariant>{2, 1}));
    QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsEditable));
}

void TestGridEditing::deleteRowMovesTheRowsBelowUp()
{
    Grid grid;
    grid.SetMaxCols(1);
    grid.SetMaxRows(3);
    for (int row = 1; row <= 3; ++row)
        grid.SetCellText(1, row, QString::number(row * 10));
    grid.DeleteRow(2);
    // Only two rows are left here, so deleting row 5 must change nothing.
    grid.DeleteRow(5);
    QCOMPARE(grid.MaxRows(), 2);
    QCOMPARE(grid.CellText(1, 1), QStringLiteral("10"));
    QCOMPARE(grid.CellText(1, 2), QStringLiteral("30"));
}

VELMORA_TEST(TestGridEditing)
#include "tst_gridediting.moc"
