#pragma once

// Hands the subsystems' windows what their buttons do in another subsystem's windows: app/ is the one folder
// that knows every window. Runs once, before the first window opens.
void LinkSubsystemWindows();
