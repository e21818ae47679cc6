#pragma once
// The local music controller for the main window.

#include "ui/ui_shell/controller_context.h"

class QObject;

namespace sonvale {

class MusicLibraryApp;

QObject* install_local_music(MusicLibraryApp& app, const ControllerContext& context);

}  // namespace sonvale
