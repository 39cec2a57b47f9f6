#pragma once

#include "app/DatabaseLocation.h"

#include <QDialog>

// The first start of an installed program: no database in the data folder yet. It offers an empty database,
// the sample database or to quit; Enter takes the empty database, Escape quits.
class dlgFirstStart : public QDialog
{
    Q_OBJECT
public:
    explicit dlgFirstStart(const QString& dataDir, QWidget* parent = nullptr);
    // The button pressed; Quit until one is, and after Escape or closing the window.
    FirstStartChoice Choice() const { return m_choice; }

private:
    void Choose(FirstStartChoice choice);

    FirstStartChoice m_choice = FirstStartChoice::Quit;
};

// Shows the dialog and answers with the user's choice.
FirstStartChoice AskFirstStart(const QString& dataDir);
