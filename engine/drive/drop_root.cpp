// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drive/drop_root.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {

int DropRootFor(uid_t uid, gid_t gid) {
  if (uid == 0) return EINVAL;
  const gid_t groups[] = {gid};
  // The groups first: once the uid is given up, they can no longer be.
  if (::setgroups(1, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return errno;
  uid_t ruid = 0, euid = 0, suid = 0;
  gid_t rgid = 0, egid = 0, sgid = 0;
  if (::getresuid(&ruid, &euid, &suid) != 0 || ::getresgid(&rgid, &egid, &sgid) != 0) return errno;
  if (ruid != uid || euid != uid || suid != uid || rgid != gid || egid != gid || sgid != gid)
    return EPERM;
  // A capability kept across the change would still let us back.
  if (::setuid(0) == 0 || (gid != 0 && ::setgid(0) == 0)) return EPERM;
  return 0;
}

}  // namespace korvane
