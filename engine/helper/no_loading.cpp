// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-raw is linked statically and runs as root, possibly beside another glibc than the one
// it was built with. libcrypto, which it uses for SHA-256 only, has paths that would load a module
// (dlopen) or look a host name up through NSS (getaddrinfo, gethostbyname); none is ever taken,
// and each would load shared code of whatever glibc the machine has into a root process. The link
// wraps them (-Wl,--wrap=...) so that they fail here instead.
#include <dlfcn.h>
#include <netdb.h>

extern "C" {

void* __wrap_dlopen(const char*, int) {
  return nullptr;
}

int __wrap_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** result) {
  if (result != nullptr) *result = nullptr;
  return EAI_FAIL;
}

hostent* __wrap_gethostbyname(const char*) {
  h_errno = NO_RECOVERY;
  return nullptr;
}

}  // extern "C"
