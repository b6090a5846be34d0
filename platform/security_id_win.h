#pragma once

#include <cstdint>

// Windows names users and groups by security identifiers (SIDs) of varying
// length; the layers above compare owners as 32-bit numbers, as the user ids
// of Linux. The number is a hash of the whole SID, so two SIDs that differ in
// their domain part differ here too.
namespace Platform {

// The number of the SID at `sid` (a PSID); 0 for none.
uint32_t SecurityIdNumber(void* sid);

// This process's own number: that of the owner its token gives new files
// (for an elevated administrator the Administrators group, not the user).
uint32_t ProcessOwnerNumber();

// The SID (a PSID) this process's token gives new files as their owner; null
// when the token cannot be read. Valid while the process runs.
void* ProcessOwnerId();

// The number of a file's owner SID. A file of this process's user counts as
// this process's own whichever of the two SIDs owns it: an updater started
// elevated must still recognise what the same user wrote before.
uint32_t FileOwnerNumber(void* sid);

}  // namespace Platform
