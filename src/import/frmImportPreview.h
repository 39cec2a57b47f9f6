#pragma once

#include "import/Import.h"

#include <QDialog>

class Grid;
class QLabel;

// What an import of the chosen file would do ("Import Preview"): the counts, the products the file names,
// the lines that would fail or show a message, and the first lines cut into their values.
class frmImportPreview : public QDialog
{
    Q_OBJECT
public:
    explicit frmImportPreview(QWidget* owner);
    // Shows the preview's findings modal over `owner`.
    static void OpenModal(QWidget* owner, const ImportResult& result);
    void Fill(const ImportResult& result);

private:
    QLabel* lblCounts;
    Grid* gridProducts;
    Grid* gridProblems;
    Grid* gridLines;
};

// The counts of a preview in words, with the questions an import would ask apart.
QString PreviewCountsText(const ImportCounts& counts);
