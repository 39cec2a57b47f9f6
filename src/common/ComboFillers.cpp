/*
 * Fills combo boxes from database rows. Each public filler hands its own SELECT to one shared
 * loop, which takes the key from the first column and the entry text from the second, and stores
 * the key as the entry's item data. The running index belongs to the caller and carries the
 * position from one filler to the next. The queries run on gDatabase, so it has to be open before
 * a filler is called.
 */
#include "common/ComboFillers.h"

#include "data/DBUtil.h"
#include "data/Database.h"
#include "data/FieldReaders.h"

#include <QComboBox>

namespace {

// AllDecoded turns a null name into an empty entry; NamedVerbatim reads the name as stored and
// skips the row when it is null.
enum class Entries { AllDecoded, NamedVerbatim };

// `sql` selects the key first and the entry text second.
void FillCombo(QComboBox& combo, int& index, const QString& sql, Entries entries)
{
    RecordSet rs = gDatabase->OpenRecordset(sql);
    for (; !rs.Eof(); rs.MoveNext()) {
        const Field name = rs.Fields(1);
        if (entries == Entries::NamedVerbatim && name.IsNull())
            continue;
        combo.addItem(entries == Entries::AllDecoded ? GetDecodedFieldString(name, QString())
                                                     : GetFieldString(name, QString()));
        // The key is set by position, so `index` must equal the combo's count before the addItem()
        // above; starting at 0 on a list that already holds two entries would put the keys on the
        // wrong ones.
        combo.setItemData(index, GetFieldLong(rs.Fields(0), 0));
        ++index;
    }
    rs.Close();
}

} // namespace

void FillProductsCombo(QComboBox& combo, int& index)
{
    FillCombo(combo, index, ProductsByNameSql(QStringLiteral("ProductID, ProductName")), Entries::AllDecoded);
}

void FillOrderStatusesCombo(QComboBox& combo, int& index)
{
    FillCombo(combo,
              index,
              QStringLiteral("SELECT StatusID, name FROM OrderStatuses ORDER BY StatusID"),
              Entries::NamedVerbatim);
}

void FillUserStatusesCombo(QComboBox& combo, int& index)
{
    FillCombo(combo,
              index,
              QStringLiteral("SELECT StatusID, name FROM UserStatuses ORDER BY StatusID"),
              Entries::NamedVerbatim);
}

void FillDeviceTypesCombo(QComboBox& combo, int& index)
{
    FillCombo(
        combo, index, QStringLiteral("SELECT ID, DeviceType FROM DeviceType ORDER BY ID"), Entries::NamedVerbatim);
}

void FillMailAccountsCombo(QComboBox& combo, int& index)
{
    FillCombo(combo, index, QStringLiteral("SELECT ID, name FROM MailAccounts ORDER BY ID"), Entries::NamedVerbatim);
}

void FillResellersCombo(QComboBox& combo, int& index)
{
    FillCombo(combo,
              index,
              QStringLiteral("SELECT resellerID, name FROM Resellers ORDER BY resellerID"),
              Entries::NamedVerbatim);
}

void RefillCombo(QComboBox& combo, void (*fill)(QComboBox&, int&))
{
    combo.clear();
    int index = 0;
    fill(combo, index);
    combo.setCurrentIndex(-1);
}
