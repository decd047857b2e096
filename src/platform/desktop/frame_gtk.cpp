#include "platform/frame.h"
namespace plat::desktop {
void FrameInstall() {}
}  // namespace plat::desktop
