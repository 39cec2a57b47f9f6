#pragma once

class QComboBox;

// Fillers: append one entry per row, set its item data to the row's key at position `index`, and advance
// `index` by the number of entries added. Rows whose name holds no value are skipped (products never are).
void FillProductsCombo(QComboBox& combo, int& index);
void FillOrderStatusesCombo(QComboBox& combo, int& index);
void FillUserStatusesCombo(QComboBox& combo, int& index);
void FillDeviceTypesCombo(QComboBox& combo, int& index);
void FillMailAccountsCombo(QComboBox& combo, int& index);
void FillResellersCombo(QComboBox& combo, int& index);
// Empties the list and fills it again with `fill`, with no entry chosen (filling chooses the first).
void RefillCombo(QComboBox& combo, void (*fill)(QComboBox&, int&));
