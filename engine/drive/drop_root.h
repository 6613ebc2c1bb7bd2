// SPDX-License-Identifier: GPL-3.0-or-later
// Giving up root for good, in a child that is to act with its caller's rights only.
#pragma once

#include <sys/types.h>

namespace korvane {

// Takes on `uid` and `gid` alone (no other group) as real, effective and saved ids, and makes
// sure root cannot be taken back. 0, or an errno: EINVAL for uid 0 (nothing would be given up),
// EPERM where the way back to root stayed open. On failure the process may be half changed:
// the caller ends it.
int DropRootFor(uid_t uid, gid_t gid);

}  // namespace korvane
