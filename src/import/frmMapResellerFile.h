#pragma once

#include <QDialog>
#include <array>

class QLineEdit;

// The reseller file format mapping ("Map reseller's order file to database fields"): for one reseller, the
// field number in a line of its order files of each of the 26 values the import reads.
class frmMapResellerFile : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kBoxCount = 26;

    // The one mapping window, created when first used.
    static frmMapResellerFile& Instance();
    // Opens the window modal over `owner` for a reseller's key (not 0); true when the mapping was saved.
    static bool OpenModal(int resellerID, QWidget* owner);

    // Fills the boxes (and the lines to skip at the top of a file) from the reseller's row, creating the row
    // when there is none.
    void LoadFileFormatMapping(int resellerID);
    // Writes the boxes into the reseller's row: 0 on success, otherwise the failure's code (13 for a box that
    // holds no whole number of 32 bits, or lines to skip below 0, else the engine's number). On failure the
    // boxes stay as typed.
    int SaveFileFormatMapping(int resellerID);

private:
    explicit frmMapResellerFile(QWidget* parent = nullptr);
    void Ok();

    std::array<QLineEdit*, kBoxCount> m_boxes{};
    QLineEdit* m_skipLines = nullptr;
    int m_resellerID = 0;
};

// A box's field number: digits, optionally led by a minus sign, that fit in 32 bits.
bool ReadFieldNumber(const QString& text, qint32* number);
