#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

// The small pieces the catalogue's dialogs (and the mapping window) are built of.

template <typename Control>
Control* Make(QWidget* parent, const char* name)
{
    auto* control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    return control;
}

// A button that answers Enter only when it is the dialog's default.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption);
// A label that shows its text as typed, never as rich text.
QLabel* PlainLabel(const QString& text, QWidget* parent = nullptr);

// A fixed dialog frame without minimise and maximise buttons, not in the task bar.
inline constexpr Qt::WindowFlags kFixedDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// Puts the dialog over `owner` (its parent from now on) and centres it there; on the screen without one.
void PlaceOver(QDialog& dialog, QWidget* owner);
