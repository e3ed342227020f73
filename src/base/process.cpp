/*
 * Starts a child program with posix_spawn and relays its output into the caller's streams. Run
 * makes close-on-exec pipes only for the streams that are wanted. Its spawn actions put standard
 * input and any unwanted stream on /dev/null and duplicate the pipe write ends onto stdout and
 * stderr. After spawning, it closes its own write ends, polls the read ends and copies each chunk
 * into its ostream until both pipes report end of file. It then polls waitpid without blocking.
 * The deadline is checked before the start, while output flows and while waiting, and once it
 * passes the child is killed and reaped. Fd gives each descriptor one owner, so every early return
 * closes what was opened. LookPath searches $PATH for an executable regular file.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/os.h"
#include "base/path.h"
#include "base/text.h"

namespace fq {

namespace {

/// Owns a file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Hands out the raw slot for a call to fill; a descriptor already held there would be
  // overwritten without being closed.
  int* out() { return &fd_; }

 private:
  int fd_ = -1;
};

// The pointers point into `items`, so `items` must outlive the result and must not be resized. The
// trailing nullptr ends the list, as argv and envp require.
std::vector<char*> CStrings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A child ended by a signal has no exit status, so it reports -1.
int ExitCodeOf(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  return -1;
}

/// Kills and reaps the child: a process the deadline ended never outlives the command.
int KillAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so the blocking wait ends; it is retried on EINTR so that the zombie
  // is always collected.
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return ExitCodeOf(wstatus);
}

}  // namespace

ProcessResult RealCommandRunner::Run(const Deadline& deadline, std::ostream* out, std::ostream* err,
                                     const ProcessCommand& cmd) {
  ProcessResult result;
  // The deadline passed before the start: nothing is spawned and exit_code stays -1.
  if (deadline.Expired()) {
    result.status = Error(Deadline::kExceededMessage, ErrorKind::kDeadlineExceeded);
    return result;
  }
  // Pipes for the streams that are wanted; the null device for the rest.
  Fd out_pipe[2], err_pipe[2];
  std::ostream* sinks[2] = {out, err};
  Fd* pipes[2] = {out_pipe, err_pipe};
  for (int i = 0; i < 2; ++i) {
    if (sinks[i] == nullptr) continue;
    int fds[2];
    // O_CLOEXEC keeps these descriptors out of the exec'd program. The copies made by dup2 onto
    // stdout and stderr do not carry the flag, so only those survive in the child.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      result.status = ErrnoError("pipe", errno);
      // Returning here lets the Fd destructors close any pipe already made.
      return result;
    }
    *pipes[i][0].out() = fds[0];
    *pipes[i][1].out() = fds[1];
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With standard input on the null device, a child that reads input sees end of input at once.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  for (int i = 0; i < 2; ++i) {
    const int target = i == 0 ? STDOUT_FILENO : STDERR_FILENO;
    if (sinks[i] == nullptr) {
      posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, pipes[i][1].get(), target);
    }
  }
  // The child changes to cmd.dir before exec; this call is a glibc extension.
  posix_spawn_file_actions_addchdir_np(&actions, cmd.dir.c_str());

  std::vector<std::string> argv_items = {cmd.program};
  argv_items.insert(argv_items.end(), cmd.args.begin(), cmd.args.end());
  // Copies are needed because CStrings takes non-const character pointers.
  std::vector<std::string> env_items = cmd.env;
  std::vector<char*> argv = CStrings(argv_items);
  std::vector<char*> envp = CStrings(env_items);

  // What this process already wrote must come before the child's output.
  if (out != nullptr) out->flush();
  if (err != nullptr) err->flush();

  pid_t pid = -1;
  // No $PATH search is done, so the program must be a path, and the environment is exactly
  // cmd.env. rc is an errno value, and a failure to exec (such as a missing file) is reported
  // here.
  int rc = ::posix_spawn(&pid, cmd.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends. Otherwise the reads never see end of file and the loop
  // below lasts until the deadline.
  out_pipe[1].Reset();
  err_pipe[1].Reset();
  if (rc != 0) {
    result.status = SysError("fork/exec", cmd.program, rc);
    return result;
  }

  // Forward the child's output until both pipes are closed or the deadline passes.
  char buf[16384];
  while (out_pipe[0].get() >= 0 || err_pipe[0].get() >= 0) {
    struct pollfd fds[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (pipes[i][0].get() < 0) continue;
      fds[n] = {pipes[i][0].get(), POLLIN, 0};
      which[n++] = i;
    }
    const auto left = deadline.Remaining().count();
    // Each poll is capped at one second, so the deadline is rechecked at least that often.
    const int timeout = static_cast<int>(std::min<long long>(left, 1000));
    // Streams are still open but time is up, so the child is killed and reaped. status stays ok
    // and exit_code becomes -1.
    if (deadline.Expired()) {
      result.exit_code = KillAndReap(pid);
      return result;
    }
    int ready = ::poll(fds, n, timeout);
    if (ready < 0) {
      // An interrupted poll rebuilds the descriptor set and retries.
      if (errno == EINTR) continue;
      result.status = ErrnoError("poll", errno);
      result.exit_code = KillAndReap(pid);
      return result;
    }
    for (nfds_t k = 0; k < n; ++k) {
      // A closed writer shows up as POLLHUP; the read then returns 0.
      if (fds[k].revents == 0) continue;
      ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      // End of file or a read error closes this read end, which removes it from the next poll set
      // and eventually ends the loop.
      if (got <= 0) {
        pipes[which[k]][0].Reset();
        continue;
      }
      sinks[which[k]]->write(buf, got);
      // Flushing each chunk makes the child's output appear in the sink as it arrives.
      sinks[which[k]]->flush();
    }
  }

  // Both streams are closed (or were never wanted): wait for the exit, within the deadline.
  while (true) {
    int wstatus = 0;
    // WNOHANG lets the deadline be checked between attempts, because a child may close its streams
    // and keep running.
    pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) {
      result.exit_code = ExitCodeOf(wstatus);
      return result;
    }
    if (done < 0 && errno != EINTR) {
      result.status = ErrnoError("wait", errno);
      return result;
    }
    if (deadline.Expired()) {
      result.exit_code = KillAndReap(pid);
      return result;
    }
    // Sleeps between 1 and 10 ms, never much past the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(
        std::min<long long>(10, std::max<long long>(1, deadline.Remaining().count()))));
  }
}

// A function-local static, built once on first use.
CommandRunner& RealRunner() {
  static RealCommandRunner runner;
  return runner;
}

Result<std::string> LookPath(const std::string& name) {
  const std::string dirs = os::Getenv("PATH").value_or("");
  // An empty PATH starts past its end, so no directory is tried and "not found" is returned.
  // Otherwise every ':'-separated entry is tried, including empty ones at the start, the end or
  // between "::".
  size_t start = dirs.empty() ? 1 : 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // After the last entry, end equals the size, so start becomes size + 1 and the loop ends.
    start = end + 1;
    if (dir.empty()) dir.push_back('.');  // not = ".": GCC 12 -O2 warns falsely
    const std::string candidate = path::Join(dir, name);
    struct stat st;
    // Any one of the owner, group or other execute bits is enough.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) {
      // A match in a relative directory ends the search with an error instead of going on to later
      // entries.
      if (!path::IsAbs(candidate)) {
        return Error("exec: " + Quote(name) +
                     ": cannot run executable found relative to current directory");
      }
      return candidate;
    }
  }
  return Error("exec: " + Quote(name) + ": executable file not found in $PATH");
}

}  // namespace fq
