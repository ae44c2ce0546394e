// Runs a program and writes what wait4 says it used, for run_bench.py:
//   core_rusage OUT PROGRAM [ARGS...]
// OUT gets "maxrss_kib=N cpu_s=F" and this exits with the program's status
// (128 + N after signal N). A child's ru_maxrss is never below the memory
// of the process that exec'd it (exec carries the old image's high-water
// mark over), so a program started from the Python benchmark would report
// at least the interpreter's ~15 MiB; forked from this small process, the
// figure is the program's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: core_rusage OUT PROGRAM [ARGS...]\n");
    return 2;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("core_rusage: fork");
    return 2;
  }
  if (pid == 0) {
    ::execv(argv[2], argv + 2);
    std::perror("core_rusage: exec");
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) {
    std::perror("core_rusage: wait4");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror("core_rusage: open OUT");
    return 2;
  }
  double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::fprintf(out, "maxrss_kib=%ld cpu_s=%.6f\n", usage.ru_maxrss, cpu);
  if (std::fclose(out) != 0) return 2;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
