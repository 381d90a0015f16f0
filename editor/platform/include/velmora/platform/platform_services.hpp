#pragma once

// The platform unit: what the application asks of the window system, as interfaces
// (`PlatformServices`, this header: window shell, clipboard, textures, launcher, clock, repaint)
// with the pure window options and repaint scheduling (window_options.hpp, repaint_scheduler.hpp),
// and the `xdg-open` launcher (launcher.hpp).

#include "velmora/platform/clipboard.hpp"
#include "velmora/platform/clock.hpp"
#include "velmora/platform/launcher.hpp"
#include "velmora/platform/repaint.hpp"
#include "velmora/platform/texture_factory.hpp"
#include "velmora/platform/window_shell.hpp"

namespace velmora::platform {

// The services the application uses instead of the window system; the window
// runner supplies real ones, tests fakes.
struct PlatformServices {
    WindowShell& window;
    Clipboard& clipboard;
    TextureFactory& textures;
    Launcher& launcher;
    Clock& clock;
    Repaint& repaint;
};

}  // namespace velmora::platform
