// Real child processes: streams, environment, working directory, exit codes and the deadline.
#include "base/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <sstream>

#include "base/fs.h"
#include "base/testing.h"

namespace fq {
namespace {

// The shebang line plus mode 0755 let posix_spawn execute the file directly.
std::string Script(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string p = dir.path() + "/" + name;
  WriteTestFile(p, "#!/bin/sh\n" + body);
  chmod(p.c_str(), 0755);
  return p;
}

TEST(ExecuteCommandTest, StreamsEnvironmentDirectoryAndExitCode) {
  TempDir dir;
  const std::string prog = Script(dir, "child",
                                  "echo \"out:$1:$FQ_TEST:$(pwd)\"\n"
                                  "echo err >&2\n"
                                  "cat\n"  // standard input is the null device: ends at once
                                  "exit 3\n");
  std::ostringstream out, err;
  // The environment is exactly these two entries; PATH is given so that the script's `cat` can be
  // found.
  ProcessCommand cmd{prog, {"arg one"}, dir.path(), {"FQ_TEST=yes", "PATH=/usr/bin:/bin"}};
  ProcessResult r = RealRunner().Run(Deadline::After(std::chrono::seconds(20)), &out, &err, cmd);
  EXPECT_TRUE(r.status.ok());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(out.str(), "out:arg one:yes:" + dir.path() + "\n");
  EXPECT_EQ(err.str(), "err\n");

  // Discarded streams and a clean exit.
  cmd.program = Script(dir, "quiet", "echo hidden\nexit 0\n");
  // With both sinks null and no deadline, no pipes are made and only the waitpid loop runs.
  r = RealRunner().Run(Deadline::None(), nullptr, nullptr, cmd);
  EXPECT_TRUE(r.status.ok());
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ExecuteCommandTest, StartFailures) {
  TempDir dir;
  // The message text is expected to use the "fork/exec <program>: ..." form.
  ProcessCommand cmd{dir.path() + "/missing", {}, dir.path(), {}};
  ProcessResult r = RealRunner().Run(Deadline::None(), nullptr, nullptr, cmd);
  EXPECT_EQ(r.exit_code, -1);
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.error().message(),
            "fork/exec " + dir.path() + "/missing: no such file or directory");

  // A zero-length deadline has already expired, so Run returns before spawning; the absence of
  // "ran" shows the script never started.
  Deadline expired = Deadline::After(std::chrono::milliseconds(0));
  cmd.program = Script(dir, "never", "touch ran\n");
  r = RealRunner().Run(expired, nullptr, nullptr, cmd);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_TRUE(r.status.error().Is(ErrorKind::kDeadlineExceeded));
  EXPECT_FALSE(*PathExists(RealFS(), dir.path() + "/ran"));
}

TEST(ExecuteCommandTest, DeadlineKillsAndReapsTheChild) {
  TempDir dir;
  // Writes its process ID, then outlives the deadline: first holding its output open,
  // then with its output closed.
  for (const char* body :
       {"echo $$ > pid\nexec sleep 30\n", "echo $$ > pid\nexec >/dev/null 2>&1\nexec sleep 30\n"}) {
    const std::string prog = Script(dir, "slow", body);
    std::ostringstream out;
    const auto start = std::chrono::steady_clock::now();
    ProcessResult r = RealRunner().Run(Deadline::After(std::chrono::milliseconds(300)), &out,
                                       nullptr, {prog, {}, dir.path(), {}});
    const auto took = std::chrono::steady_clock::now() - start;
    // A bound far below the 30-second sleep shows that the deadline ended the child.
    EXPECT_LT(took, std::chrono::seconds(5)) << body;
    EXPECT_TRUE(r.status.ok()) << body;
    EXPECT_EQ(r.exit_code, -1) << body;
    const pid_t pid = std::stoi(*ReadFile(RealFS(), dir.path() + "/pid"));
    // Reaped: the process ID no longer names a process (not even a zombie).
    EXPECT_EQ(kill(pid, 0), -1) << body;
    EXPECT_EQ(errno, ESRCH) << body;
  }
}

TEST(LookPathTest, SearchPathWithoutCurrentDirectory) {
  TempDir dir;
  Script(dir, "fq-tool", "exit 0\n");
  WriteTestFile(dir.path() + "/fq-plain", "not executable");
  const auto old_path = getenv("PATH") ? std::string(getenv("PATH")) : std::string();
  // PATH and the working directory are saved so the test can restore them for later tests.
  const auto old_cwd = get_current_dir_name();
  // The "/nonexistent" entry fails stat and is passed over.
  setenv("PATH", ("/nonexistent:" + dir.path()).c_str(), 1);
  EXPECT_EQ(*LookPath("fq-tool"), dir.path() + "/fq-tool");
  EXPECT_FALSE(LookPath("fq-plain").ok());
  // Found only through the current directory: refused.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // The leading empty entry stands for "."; the tool is found there, so the lookup is refused.
  setenv("PATH", ":/nonexistent", 1);
  EXPECT_FALSE(LookPath("fq-tool").ok());
  // An empty PATH tries no directory at all.
  setenv("PATH", "", 1);
  EXPECT_FALSE(LookPath("fq-tool").ok());
  ASSERT_EQ(chdir(old_cwd), 0);
  free(old_cwd);
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace fq
