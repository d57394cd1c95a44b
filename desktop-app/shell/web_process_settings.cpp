// A module WebKit loads into each web process of the window (a web process
// extension, from a folder of its own beside the program): the settings of
// that process no API of the window reaches.
#include "desktop-app/shell/allocator_scavenge.h"

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void* /*extension*/) {
  qm::desktop::slow_allocator_scavenger();
}
