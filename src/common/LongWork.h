#pragma once

#include "data/WorkControl.h"

#include <QString>
#include <functional>

// Runs `work` on a thread of its own and returns when it has ended. Meanwhile the window's thread shows the busy
// cursor at once and, after a second, a dialog with `label`, the work's progress and Cancel, which tells the work
// through its control; the program's other windows take no input until the work has ended.
void RunLongWork(const QString& label, const std::function<void(WorkControl&)>& work);
