#pragma once

#include <QDialog>

// The about box ("About MyApp"): title, version, OK and "&System Info...".
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);
};
