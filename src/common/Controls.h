#pragma once

#include <QPushButton>
#include <QWidget>
#include <initializer_list>

class QDialog;
class QLabel;

// Controls carry the names the windows give them, so that tests and the screenshots reach them by name.
template <typename Control>
Control* MakeNamed(QWidget* parent, const char* name)
{
    auto* control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    return control;
}

// A push button that Enter presses when it has the focus, and otherwise only when it is made the dialog's default.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption);
// A label that shows its text as typed, never as rich text.
QLabel* PlainLabel(const QString& text, QWidget* parent = nullptr);

// A fixed dialog frame without minimise and maximise buttons, not in the task bar. Without the customize hint
// the window manager is told nothing of the buttons and shows a maximise button that does nothing.
inline constexpr Qt::WindowFlags kFixedDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint
    | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// From now on a shortcut of a window's own commands (its menu items) wins over the same keys' built-in meaning
// in the box that has the focus: Ctrl+U in a line edit opens the users list instead of erasing the line.
void GiveCommandShortcutsPrecedence();

// Puts the dialog over `owner` (its parent from now on) and centres it there; on the screen without one.
void PlaceOver(QDialog& dialog, QWidget* owner);
// Centres the window on its screen, at the size it has now.
void CentreOnScreen(QWidget& window);
// Puts a modeless window beside `owner` (right of it, else left of it) so that it covers as little of it as
// the screen allows; centred on the screen without an owner.
void PlaceBeside(QWidget& window, const QWidget* owner);

class QComboBox;
class QGroupBox;
class QHBoxLayout;

// A drop-down list that stands `chars` characters wide, whatever its entries.
QComboBox* MakeList(QWidget* parent, const char* name, int chars);
// An editable combo box whose text is typed freely: a typed text is never completed to an entry, which would
// change what the user wrote, nor added to the list.
QComboBox* MakeTypedCombo(QWidget* parent, const char* name);
// Keeps *key on the entry last chosen: choosing an entry picks its key, emptying the text drops it (0),
// typing anything else leaves it.
void TrackPickedKey(QComboBox* combo, int* key);

// One labelled control of a form, and a frame holding forms side by side (one per column).
struct FormRow
{
    const char* label;
    QWidget* control;
};
// Tab goes through the controls in this order (controls that moved into frames after others were made would
// otherwise come last).
void SetTabOrder(std::initializer_list<QWidget*> controls);

// A row of buttons: `left` at its left end, `right` at its right end.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right);

QGroupBox* FormFrame(const char* title, std::initializer_list<std::initializer_list<FormRow>> columns);
