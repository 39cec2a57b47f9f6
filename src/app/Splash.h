#pragma once

#include <QWidget>
#include <memory>

class frmMain;
struct DbError;

// The splash window shown while the program starts: no caption bar, centred, the busy pointer over it.
// A key press or a click closes it at once.
class frmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The start-up over the database in `directory`: the splash window, then the main window's load, after which
// the splash window closes, the main window shows and lists the product chosen last. A database failure takes
// the failure course.
std::unique_ptr<frmMain> StartVelmora(const QString& directory);

// The program's entry point: the failure course that ends the program, the start-up, then the event loop.
int RunVelmora(int argc, char** argv);
