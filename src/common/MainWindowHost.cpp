/*
 * Keeps one host pointer that is never null, so callers need no check.
 */
#include "common/MainWindowHost.h"

namespace {

MainWindowHost gNoMainWindow;
MainWindowHost* gHost = &gNoMainWindow;

} // namespace

MainWindowHost& mainWindowHost()
{
    return *gHost;
}

void SetMainWindowHost(MainWindowHost* host)
{
    gHost = host ? host : &gNoMainWindow;
}
