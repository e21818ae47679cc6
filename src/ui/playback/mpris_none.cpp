// Without Qt D-Bus there is no session bus to tell: the window has no media-controls service.
#include "ui/playback/mpris_service.h"

namespace sonvale {

MprisService* install_mpris(const ControllerContext&, PlaybackController&) { return nullptr; }

}  // namespace sonvale
