#include "KXStartup.h"

#include "KXPackFiles.h"

#include <cstring>

void KXStartup(int count, const char** arguments) {
  for (int i = 1; i < count; ++i) {
    if (std::strcmp(arguments[i], "-p") == 0) {
      MountPackFiles();
      break;
    }
  }
}
