/* Test aid, preloaded into cfgpull by test_hardening_output.py: the chmod
   of a ".env.tmp." file, the step between the creation of the temporary
   file and its rename, first creates the file named by STALL_CHMOD_MARK
   and then sleeps until a signal ends the process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int chmod(const char* path, mode_t mode) {
  const char* mark = getenv("STALL_CHMOD_MARK");
  if (mark != NULL && strstr(path, "/.env.tmp.") != NULL) {
    int fd = open(mark, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    for (;;) sleep(1);
  }
  int (*real)(const char*, mode_t) = (int (*)(const char*, mode_t))dlsym(RTLD_NEXT, "chmod");
  return real(path, mode);
}
