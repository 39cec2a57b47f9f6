#pragma once

#include <QDialog>

// The about box ("About MyApp"): title, version, OK and "&System Info...".
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);
};

// "Version " and the program's major, minor and revision numbers, as in Version 1.0.3 (shared with the splash).
QString VersionText();
// The platform's system information tool found on the search path, or "" when the platform has none.
QString FindSystemInfoTool();
// Starts the system information tool, or says that there is none.
void ShowSystemInfo();
