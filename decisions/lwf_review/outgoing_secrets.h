// What must never leave the vault in a growth-map record, whatever its review
// says: a private key, a token or password of the kinds the permission
// cards mask, a path into one of the person's credential folders, or a
// listing of a home folder. A round writes these records itself, so a record
// that holds one of them is refused before any reviewer reads it and is
// never ready to send.
//
//   if (auto why = secret_in_record(text, "/home/ada")) return blocked(*why);
//
// Pure: the caller passes the whole record text and the person's home
// folder (empty when unknown; the usual home forms are recognised anyway).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::decisions::review {

// Paths of a home folder (~/..., $HOME/..., /home/<user>/..., /root/...,
// /Users/<user>/... or `home`/...) that a record may name before a run of
// them reads as a listing of the person's files.
inline constexpr int kHomePathsAllowed = 4;
// Lines in the form of `ls -l` output naming a home folder's entries before
// they read as a listing.
inline constexpr int kListingLinesAllowed = 2;

// The reason the record may never be sent, or none.
std::optional<std::string> secret_in_record(std::string_view record, std::string_view home);

}  // namespace qm::decisions::review
