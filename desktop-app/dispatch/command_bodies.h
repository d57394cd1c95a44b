// Where the command bodies live: each screen family keeps its bodies in its
// own file and lists them there, sorted by name; find_row (dispatcher.h)
// looks a name up across every list. Every name of the table has its body
// in one list (the dispatcher's table test holds it).
#pragma once

#include <span>
#include <string_view>

#include "desktop-app/dispatch/dispatcher.h"

namespace qm::desktop {

using BodyList = std::span<const NamedBody>;

// One list per family file.
BodyList dispatcher_bodies();     // answered in the dispatcher, the shell's basics
BodyList page_bodies();           // consent, acceptance, review media, shared page state
BodyList daemon_link_bodies();    // the daemon link, its banner, vault settings, models
BodyList account_bodies();        // sign-in, data session, problem reports, demo, setup files
BodyList native_shell_bodies();   // windows, single copy, tray, watchdog, update
BodyList first_screens_bodies();  // first run and setup
BodyList life_bodies();           // the life archive, trails, questions screen, review views
BodyList session_bodies();        // the sessions overview, the own session, engines, permissions
BodyList terminal_bodies();       // the terminal pane, the console terminal, set-up step sessions
BodyList spoken_bodies();         // history, listen window, clips, microphone, queue, timeline
BodyList money_bodies();          // household money
BodyList inbox_bodies();          // the question inbox
BodyList books_bodies();          // books, period close, letters
BodyList review_bodies();         // documents under review
BodyList maps_bodies();           // growth maps and studios
BodyList areas_bodies();          // areas, a help list's lines, the week
BodyList service_bodies();        // the small services: help lists

// Every list, in one place, for lookup and for the table test.
std::span<const BodyList> all_body_lists();

}  // namespace qm::desktop
