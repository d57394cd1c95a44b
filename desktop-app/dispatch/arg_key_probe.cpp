// Built by the argument-key test only, once with a key of the table and once
// with a misspelled one: the second must not build.
#include "desktop-app/dispatch/command_args.h"

std::string probe(const qm::desktop::Args& args) { return args.text(QM_PROBE_KEY); }
