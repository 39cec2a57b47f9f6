/*
 * Edits one reseller's row in FileFormatMapping: a field number for each box and the count of
 * lines to skip. Box i, kMappingLabels[i] and kMappingColumns[i] belong together by index alone,
 * so the three must keep the same order. OpenModal loads the shared window for a reseller and runs
 * it; OK goes through Ok to SaveFileFormatMapping and closes the window only when that returns 0.
 * Loading has to come first, since it sets the m_resellerID that Ok saves under and creates the
 * row that the save updates.
 */
#include "import/frmMapResellerFile.h"

#include "common/Controls.h"
#include "common/Prompter.h"
#include "data/Database.h"
#include "data/FieldReaders.h"
#include "import/ImportRun.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// Boxes first..last of the window under their labels, in a bold-captioned frame.
QGroupBox* Frame(const char* title,
                 const std::array<QLineEdit*, frmMapResellerFile::kBoxCount>& boxes,
                 int first,
                 int last,
                 bool bold)
{
    auto* frame = new QGroupBox(QLatin1String(title));
    if (bold) {
        // Child widgets inherit the frame's font, which is why the labels and boxes below get a
        // plain one of their own.
        QFont font = frame->font();
        font.setBold(true);
        frame->setFont(font);
    }
    auto* grid = new QGridLayout(frame);
    for (int i = first; i <= last; ++i) {
        QLabel* label = PlainLabel(QLatin1String(kMappingLabels[i]));
        // The caption's bold stays on the caption.
        QFont plain = label->font();
        plain.setBold(false);
        label->setFont(plain);
        boxes[i]->setFont(plain);
        label->setBuddy(boxes[i]);
        // Counting from `first` starts each frame at grid row 0: in the frame of boxes 10 to 13,
        // box 12 sits in row 2.
        grid->addWidget(label, i - first, 0);
        grid->addWidget(boxes[i], i - first, 1);
    }
    return frame;
}

} // namespace

// Checks every character before converting, because toInt by itself would also take " 5" or "+5".
// *number is written only on success.
bool ReadFieldNumber(const QString& text, qint32* number)
{
    const qsizetype digitsFrom = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Catches the empty text (0 = 0) and a lone minus sign (1 = 1), neither of which has a digit.
    if (text.size() == digitsFrom)
        return false;
    for (qsizetype i = digitsFrom; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    // Digits alone can still be too large: 2147483647 fits, 2147483648 does not.
    bool fits = false;
    const qint32 value = text.toInt(&fits);
    if (fits)
        *number = value;
    return fits;
}

frmMapResellerFile& frmMapResellerFile::Instance()
{
    // The window has no parent to delete it; should it be deleted all the same, QPointer turns
    // null and the next call makes a new one.
    static QPointer<frmMapResellerFile> instance;
    if (!instance)
        instance = new frmMapResellerFile;
    return *instance;
}

bool frmMapResellerFile::OpenModal(int resellerID, QWidget* owner)
{
    frmMapResellerFile& window = Instance();
    // The window is shared, so without a fresh load it would show the last reseller's numbers, or
    // what was typed before a Cancel.
    window.LoadFileFormatMapping(resellerID);
    PlaceOver(window, owner);
    return window.exec() == QDialog::Accepted;
}

frmMapResellerFile::frmMapResellerFile(QWidget* parent)
    : QDialog(parent, kFixedDialogFlags)
{
    setObjectName(QStringLiteral("frmMapResellerFile"));
    setWindowTitle(QStringLiteral("Map reseller's order file to database fields"));
    // Room for a sign and five digits; this sets the width only and does not limit what can be
    // typed.
    const int boxWidth = fontMetrics().horizontalAdvance(QStringLiteral("-00000")) + 12;
    for (int i = 0; i < kBoxCount; ++i) {
        m_boxes[i] = MakeNamed<QLineEdit>(this, QStringLiteral("Text%1").arg(i).toLatin1().constData());
        m_boxes[i]->setFixedWidth(boxWidth);
    }

    // The ranges 0 to 9, 10 to 13 and 14 to 25 must together cover each box once, as Frame is what
    // puts a box into the layout.
    QGroupBox* order = Frame("Order Related Fields", m_boxes, 0, 9, true);
    QGroupBox* reseller = Frame("Reseller Defined Fields", m_boxes, 10, 13, false);
    // The order frame's own boxes fill grid rows 0 to 9, so the inner frame goes into row 10
    // across both columns. The cast holds because Frame gives its group box a QGridLayout.
    static_cast<QGridLayout*>(order->layout())->addWidget(reseller, 10, 0, 1, 2);
    QGroupBox* user = Frame("User Related Fields", m_boxes, 14, 25, true);
    auto* frames = new QHBoxLayout;
    frames->addWidget(order, 0, Qt::AlignTop);
    frames->addWidget(user, 0, Qt::AlignTop);

    // Column headers and the like at the top of a reseller's files.
    m_skipLines = MakeNamed<QLineEdit>(this, "txtSkipLines");
    m_skipLines->setFixedWidth(boxWidth);
    auto* skipRow = new QHBoxLayout;
    QLabel* skipLabel = PlainLabel(QStringLiteral("Lines to skip at the top:"));
    skipLabel->setBuddy(m_skipLines);
    skipRow->addWidget(skipLabel);
    skipRow->addWidget(m_skipLines);
    skipRow->addStretch();

    QPushButton* cancel = MakeButton(this, "CancelButton", QStringLiteral("Cancel"));
    QPushButton* ok = MakeButton(this, "OKButton", QStringLiteral("OK"));
    ok->setDefault(true);
    auto* buttons = ButtonRow({}, {cancel, ok});

    auto* status = MakeNamed<QStatusBar>(this, "statusBar");
    status->setSizeGripEnabled(false);
    status->addWidget(
        PlainLabel(QStringLiteral("Tip: For every field in the database assign a field number in the reseller's order "
                                  "file")));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(frames);
    layout->addLayout(skipRow);
    layout->addLayout(buttons);
    layout->addWidget(status);
    // Keeps the window at the size its layout asks for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &frmMapResellerFile::Ok);
}

void frmMapResellerFile::LoadFileFormatMapping(int resellerID)
{
    m_resellerID = resellerID;
    const QString query = QStringLiteral("SELECT * FROM FileFormatMapping WHERE ResellerID=%1").arg(resellerID);
    RecordSet rs = gDatabase->OpenRecordset(query);
    if (rs.Eof()) {
        rs.Close();
        // Another user may have opened the same reseller's layout meanwhile: their row stands.
        gDatabase->Execute(
            QStringLiteral("INSERT INTO FileFormatMapping (ResellerID) VALUES (%1) ON CONFLICT (ResellerID) DO NOTHING")
                .arg(resellerID));
        // Read again so that the boxes show what the row really holds, be it the one just inserted
        // or another user's.
        rs = gDatabase->OpenRecordset(query);
    }
    // A box left empty here must be filled before OK, since an empty text is no field number.
    for (int i = 0; i < kBoxCount; ++i)
        m_boxes[i]->setText(GetFieldString(rs.Fields(QLatin1String(kMappingColumns[i])), QString()));
    m_skipLines->setText(GetFieldString(rs.Fields(QStringLiteral("skipLines")), QStringLiteral("0")));
    rs.Close();
    m_boxes[0]->setFocus();
}

int frmMapResellerFile::SaveFileFormatMapping(int resellerID)
{
    // All boxes are read before the database is touched, so one bad box leaves the whole row
    // unchanged.
    QStringList settings;
    for (int i = 0; i < kBoxCount; ++i) {
        qint32 number = 0;
        if (!ReadFieldNumber(m_boxes[i]->text(), &number))
            return 13;
        // The parsed number goes into the statement, not the typed text: "007" is stored as 7.
        settings << QStringLiteral("%1=%2").arg(QLatin1String(kMappingColumns[i])).arg(number);
    }
    qint32 skipLines = 0;
    // A field number may be negative, a count of lines may not.
    if (!ReadFieldNumber(m_skipLines->text(), &skipLines) || skipLines < 0)
        return 13;
    settings << QStringLiteral("skipLines=%1").arg(skipLines);
    DbError error;
    const QString sql = QStringLiteral("UPDATE FileFormatMapping SET %1 WHERE ResellerID=%2")
                            .arg(settings.join(QStringLiteral(", ")), QString::number(resellerID));
    return gDatabase->TryExecute(sql, &error) ? 0 : error.number;
}

void frmMapResellerFile::Ok()
{
    // On any code but 0 the window stays open with the boxes as typed, so the user can correct
    // them and press OK again.
    if (SaveFileFormatMapping(m_resellerID) != 0) {
        prompter().Message(
            QStringLiteral("Please make sure that values contain numbers only and that they are complete"));
        return;
    }
    accept();
}
