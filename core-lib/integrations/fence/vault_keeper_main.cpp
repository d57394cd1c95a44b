// quillmoor_vault_keeper: the file system every agent's vault writes pass
// through (vault_keeper_mount.h says what it serves and how).
//
//   quillmoor_vault_keeper [--foreground] [--outside-vault] [--log FILE] ROOT MOUNT
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core-lib/integrations/fence/vault_keeper_mount.h"

int main(int argc, char** argv) {
  qm::agents::keeping::KeeperStart start;
  std::vector<const char*> given;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--foreground") == 0)
      start.foreground = true;
    else if (strcmp(argv[i], "--outside-vault") == 0)
      start.outside_vault = true;
    else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc)
      start.log_file = argv[++i];
    else
      given.push_back(argv[i]);
  }
  if (given.size() != 2) {
    fprintf(stderr, "usage: quillmoor_vault_keeper [--foreground] [--outside-vault] [--log FILE] ROOT MOUNT\n");
    return 2;
  }
  start.root = given[0];
  start.mount = given[1];
  return qm::agents::keeping::serve_vault_keeper(start);
}
